#pragma once

// How the program stands with the user's Dropbox, as the sidebar's Dropbox row
// (and the Footage screen's card) shows it: a word, a help text and a tone.
#include "core/Rows.h"
#include "scan/ScanProgress.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace sonark {

namespace DropboxSidebarRow {

// What the row reads of the Dropbox connection (DropboxUI's fields).
struct Connection {
    bool connected = false;
    bool locked = false;
    bool stuck = false;
    std::optional<QString> accountName;
    std::map<QString, bool> synced;         // footage folders read through the local Dropbox folder
    std::map<QString, QString> problems;    // source id to its listing's problem
    struct Line {
        QString text;
        bool waiting = false;
        bool operator==(const Line&) const = default;
    };
    QList<Line> lines;

    bool operator==(const Connection&) const = default;
};

struct State {
    bool connected = false;
    QString word;
    QString help;
    std::uint8_t tone = 0;  // 0 all is well, 1 waiting or needs a look, 2 off

    bool operator==(const State&) const = default;
};

State state(const Connection& dropbox, const QList<SourceRow>& sources, const ScanProgress& progress);

}  // namespace DropboxSidebarRow

// The number of Dropbox folders among the sources.
qint64 dropboxSourceCount(const QList<SourceRow>& sources);
// The help text of a signed-out Dropbox that keeps `folders` folders.
QString dropboxSignedOutLine(qint64 folders);

}  // namespace sonark
