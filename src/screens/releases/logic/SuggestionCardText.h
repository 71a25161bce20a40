#pragma once

// Every line, title and enabled state of one suggestion card, for the card's
// mode, its ticks and what is typed: the painted body and the action row read
// this value, and so do the table tests.
#include "core/Rows.h"
#include "core/TrackTags.h"
#include "releases/ReleasePlan.h"
#include "results/ReleaseGroups.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sonark {

struct SuggestionCardText {
    enum class Mode { normal, editing, splitting };

    // What a card reads besides its suggestion; all borrowed from the model.
    struct Inputs {
        const QHash<QString, TrackRow>* trackIndex = nullptr;
        const std::map<QString, TrackTags>* tags = nullptr;
        const std::map<QString, QStringList>* aliases = nullptr;
        const QList<ReleaseGroup>* releases = nullptr;
    };

    struct TrackLine {
        QString id;
        QString number;     // "B2", "07", the tag's number, or the position + 1
        QString title;
        std::optional<QString> alsoFiled;  // "also filed as “Night Shift (Edit)” and “Night Shift (Dub)”"
        std::optional<QString> artist;     // only when it is not the suggestion's
        QString file;
        QString duration;
        QString tickLabel;  // "Take Lowtide out"
        bool ticked = false;

        bool operator==(const TrackLine&) const = default;
    };

    Mode mode = Mode::normal;
    bool sure = false;       // the eyebrow's colour: sure, else caution
    QString eyebrow;         // "Sure · LP012 · 4 Feb 2026" (drawn upper-cased)
    QString folderName;
    QString folderHelp;
    QString reasons;
    QString title;
    QString subtitle;
    QList<TrackLine> tracks;
    QStringList notes;
    QString accessible;

    // The action row (normal mode).
    QString acceptTitle;     // "Accept" or "Add"
    QString acceptHelp;
    bool splitEnabled = false;
    bool mergeEnabled = false;
    bool renameShown = false;

    // The split row (splitting).
    QString splitLine;       // "Tick the tracks to take out." or "2 tracks out:"
    bool splitButtonsEnabled = false;
    QString splitRestTitle;  // "Leave Them Unfiled" or "Accept the Rest, Leave Them Unfiled"

    // The rename fields (editing).
    bool acceptWithNameEnabled = false;

    bool operator==(const SuggestionCardText&) const = default;

    static SuggestionCardText of(const ReleaseSuggestion& suggestion, const Inputs& inputs, Mode mode,
                                 const QSet<QString>& ticked = {}, const QString& typedName = {});

    // Only what decides a card's height in normal mode (its title, reasons,
    // notes and one track line per listed track, "also filed" marked): a long
    // list measures the cards it has not made with it at a fraction of `of`.
    static SuggestionCardText measured(const ReleaseSuggestion& suggestion, const Inputs& inputs);

    // What "Rename" puts in the fields: the name, the catalog number and the
    // date as "4 Feb 2026" (empty when there is none).
    struct Fields {
        QString name;
        QString catNo;
        QString date;
        bool operator==(const Fields&) const = default;
    };
    static Fields renameFields(const ReleaseSuggestion& suggestion);

    // The "Merge into…" menu: one item per release, in the model's order.
    struct MergeItem {
        QString releaseID;
        QString title;
        bool operator==(const MergeItem&) const = default;
    };
    static QList<MergeItem> mergeItems(const QList<ReleaseGroup>& releases);

    static QString splitHelp() {
        return QStringLiteral("Tick the tracks to take out: they become a release of their own or stay unfiled");
    }
    static QString mergeHelp() { return QStringLiteral("Adds these tracks to a release you have"); }
    static QString dismissHelp() { return QStringLiteral("Sonark stops suggesting this until its tracks change (⌫)"); }
};

}  // namespace sonark
