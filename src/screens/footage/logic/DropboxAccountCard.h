#pragma once

// The Dropbox account card's texts, tone and button, from the Dropbox
// connection as the screens see it, the model's facts and the kept-sound
// measurement. The status text and tone are the sidebar row's, so both tell
// the same story.
#include "core/Rows.h"
#include "scan/ScanProgress.h"
#include "screens/window/logic/DropboxSidebarRow.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace sonark {

class AppModel;

struct DropboxAccountCard {
    // What the card reads of the Dropbox connection.
    struct Connection {
        DropboxSidebarRow::Connection row;
        bool connecting = false;
        bool operator==(const Connection&) const = default;
    };
    // What the card reads of the model.
    struct Facts {
        QList<SourceRow> sources;
        std::optional<QString> lastScanLine;
        ScanProgress progress;
        bool operator==(const Facts&) const = default;
        static Facts of(const AppModel& model);
    };
    // The kept-sound folder's measurement.
    struct Kept {
        qint64 bytes = 0;
        qint64 files = 0;
        bool operator==(const Kept&) const = default;
    };
    struct ScanLine {
        QString text;
        bool faint = false;  // "Last scan …" is fainter than a running scan's lines
        bool operator==(const ScanLine&) const = default;
    };
    struct Button {
        QString title;
        bool primary = true;
        bool enabled = true;
        bool operator==(const Button&) const = default;
    };

    QString title;
    QString detail;
    int tone = 0;  // 0 good, 1 attention, 2 problem
    QList<ScanLine> scanLines;
    std::optional<QString> keptLine;
    std::optional<Button> button;

    bool operator==(const DropboxAccountCard&) const = default;

    static Connection connectionOf(const AppModel& model);
    static DropboxAccountCard from(const Connection& dropbox, const Facts& facts, const std::optional<Kept>& kept,
                                   const QLocale& locale = QLocale());
};

// "The sound of 1 video is kept on this computer (12 MB): read again, they ask Dropbox nothing."
QString keptSoundLine(qint64 files, qint64 bytes, const QLocale& locale = QLocale());

}  // namespace sonark
