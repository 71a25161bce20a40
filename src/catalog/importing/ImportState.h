#pragma once

#include "catalog/import/LeftOut.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <utility>

namespace sonark::CatalogImporter {

// What the screens show of a run under way.
struct Progress {
    qint64 done = 0;     // files whose outcome is recorded
    qint64 total = 0;    // files of the plan
    qint64 added = 0;
    qint64 skipped = 0;  // skipped or failed
    QString current;     // the most recently started file still under way; empty when none

    bool operator==(const Progress&) const = default;
};

// A file's name and the sentence that says why it was not added.
struct NamedReason {
    QString name;
    QString reason;

    bool operator==(const NamedReason&) const = default;
};

// What a run returns.
struct Result {
    qint64 added = 0;
    qint64 excludedAsSets = 0;    // of those, tracks over 600 s written switched off
    QList<NamedReason> skipped;   // the plan's left-out files first, then those the lanes skipped
    QList<NamedReason> failed;
    double seconds = 0;           // the run's wall-clock duration
    qint64 epoch = 0;             // given to every track of the run
    QList<LeftOut> leftOut;       // the plan's left-out entries, then the lanes'
    QSet<QString> handled;        // relPaths whose outcome was recorded
    bool stopped = false;
    qint64 unreached = 0;         // files never handled
};

// What one file came to.
struct FileOutcome {
    enum class Kind { added, skipped, failed };

    Kind kind = Kind::failed;
    bool set = false;            // added: longer than 600 s, stored switched off
    std::optional<Why> why;      // skipped: absent when the file already is a catalog track
    QString text;                // skipped or failed: the sentence for the user

    static FileOutcome added(bool set) { return {Kind::added, set, std::nullopt, {}}; }
    static FileOutcome skipped(std::optional<Why> why, QString text) {
        return {Kind::skipped, false, why, std::move(text)};
    }
    static FileOutcome failed(QString text) { return {Kind::failed, false, std::nullopt, std::move(text)}; }

    bool operator==(const FileOutcome&) const = default;
};

// What the lanes of one run share. `lock` guards everything but knownPaths,
// and is held only for short updates and copies: no other lock is taken while
// it is held (files are compared, the index written, the journal and the
// progress callback called outside it).
struct ImportState {
    std::mutex lock;
    Progress p;
    Result r;
    // Content keys of the catalog's tracks and of the run's files under way or
    // added, each with the files that hold it: a key only covers a file's
    // head and tail, so a match is confirmed against these files' whole bytes.
    QHash<QString, QStringList> contents;
    // The source paths of the catalog's tracks when the run began; never
    // changes during the run and is read without the lock.
    QSet<QString> knownPaths;
    QStringList current;  // names of the files under way, in the order started
};

}  // namespace sonark::CatalogImporter
