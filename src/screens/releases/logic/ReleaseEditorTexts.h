#pragma once

// The release editor's plain values: the header form (where the release comes
// from, whether the fields hold changes, whether they can be saved, what
// Return presses), the tracks pane and the add pane (ticked lists, counts,
// enabled states, titles), the Merge with… items and the not-a-release
// question. No widgets: the sheet applies these.
#include "releases/ReleaseEditLists.h"
#include "results/ReleaseGroups.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

struct ReleaseEditorForm {
    enum class Return { rename, done };

    bool gone = false;            // the release is not published (any more)
    QString eyebrow;              // "From its folder", "By its tags", "Decided"
    std::optional<QString> note;  // a folder release's note
    bool hasChanges = false;
    bool canSave = false;
    std::optional<QString> warning;  // the unreadable date's
    Return returnPresses = Return::done;
    QString tracksSegment;  // "Tracks (4)"
    // What Rename passes: the date the field reads (none: no date).
    std::optional<double> dateToSave;

    bool operator==(const ReleaseEditorForm&) const = default;

    // Done saves changes that can be saved, then closes; changes that cannot
    // be saved keep the sheet open and save nothing.
    bool doneSaves() const { return hasChanges && canSave; }
    bool doneCloses() const { return !hasChanges || canSave; }

    static QString goneText() { return QStringLiteral("This release is gone."); }
    static QString title() { return QStringLiteral("Edit release"); }
    static QString dateWarning() { return QStringLiteral("Not a date Sonark reads: try 4 Feb 2026 or 04.02.26."); }
    static QString renameHelp() {
        return QStringLiteral("Saves the name, catalog number and date. Nothing is renamed on disk.");
    }
    static QString addSegment() { return QStringLiteral("Add Tracks…"); }

    // The fields as typed against the published release. Changes are read
    // as saving would store them: the name trimmed, the catalog number
    // trimmed of spaces and tabs (empty: none), and the day the date field
    // reads (blank: none; unreadable: a change that cannot be saved). So
    // after a save the same fields hold no change, even when they keep a
    // trailing space or a date typed as "04.02.26".
    static ReleaseEditorForm of(const std::optional<ReleaseGroup>& release, const QString& name, const QString& catNo,
                                const QString& date);
};

// The rows' ids that are ticked, in the rows' order: ticks of ids no longer
// listed are neither counted nor acted on.
QStringList tickedInRowOrder(const QStringList& rowIDs, const QSet<QString>& ticked);

struct TracksPane {
    struct MoveItem {
        QString releaseID;
        QString title;  // ReleaseGroup::title, plain
        bool operator==(const MoveItem&) const = default;
    };

    QStringList tickedList;
    bool tickAllOn = false;
    QString status;
    bool statusFaint = true;  // the hint, rather than a count
    bool removeEnabled = false;
    bool moveEnabled = false;
    bool splitEnabled = false;
    QString popoverTitle;  // "A new release of 2 tracks"

    bool operator==(const TracksPane&) const = default;

    static QString tickAllHelp() { return QStringLiteral("Tick every track"); }
    static QString removeHelp() { return QStringLiteral("Take them off this release: left unfiled, you can add them back"); }
    static QString moveHelp() { return QStringLiteral("Move the ticked tracks to another release"); }

    static TracksPane of(const QList<ReleaseEditRow>& rows, const QSet<QString>& ticked, qsizetype releases);
    // What the tick-all box ticks when turned on or off.
    static QStringList tickAll(const QList<ReleaseEditRow>& rows, bool on);
    // Every published release but the edited one, in the published order.
    static QList<MoveItem> moveItems(const QList<ReleaseGroup>& releases, const QString& releaseID);
};

struct AddPane {
    QStringList tickedList;
    QString addTitle;  // "Add Tracks", "Add 1 Track", "Add 1,234 Tracks"
    bool addEnabled = false;
    std::optional<QString> emptyText;

    bool operator==(const AddPane&) const = default;

    static QString searchPlaceholder() { return QStringLiteral("Search unfiled tracks and other releases' tracks"); }

    // Any search text at all, spaces too, is a search.
    static AddPane of(const QList<AddCandidate>& candidates, const QSet<QString>& ticked, const QString& query);
};

struct MergeItem {
    QString releaseID;
    QString title;  // "CAT-1 Night Drive (1 track)", plain
    bool operator==(const MergeItem&) const = default;
};

struct MergeMenu {
    static QString help() { return QStringLiteral("Bring another release's tracks into this one; the other release goes"); }
    static bool enabled(const QList<ReleaseGroup>& releases) { return releases.size() >= 2; }
    static QList<MergeItem> items(const QList<ReleaseGroup>& releases, const QString& releaseID);
};

struct DissolveQuestion {
    QString title;    // "Night Drive isn't a release?"
    QString message;  // "Its 4 tracks stay in the catalog, unfiled. Undo puts it back."
    bool operator==(const DissolveQuestion&) const = default;

    static QString confirmTitle() { return QStringLiteral("Not a Release"); }
    static DissolveQuestion of(const ReleaseGroup& release);
};

}  // namespace sonark
