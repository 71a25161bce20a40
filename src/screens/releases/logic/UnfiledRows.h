#pragma once

// The unfiled tracks list closing the suggestions sheet: its header, its
// buttons for the ticked rows and the rows themselves (the first 200).
#include "core/Rows.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sonark {

struct UnfiledRows {
    struct Row {
        QString id;
        QString title;     // tidied
        QString why;       // the planner's reason, or empty
        QString duration;  // "3:41"
        bool operator==(const Row&) const = default;
    };

    bool shown = false;          // nothing at all without ids
    QString eyebrow;             // "Unfiled 250": every id, listed or not
    std::optional<QString> makeTitle;  // "Make a Release of 2", while something is ticked
    bool notReleaseShown = false;      // "Not a Release", likewise
    QList<Row> rows;

    bool operator==(const UnfiledRows&) const = default;

    static constexpr int mostRows = 200;
    static QString note() {
        return QStringLiteral("No release found for these. They show under their artist everywhere and export under “No release”.");
    }
    static QString notReleaseTitle() { return QStringLiteral("Not a Release"); }

    static UnfiledRows of(const QStringList& trackIDs, const QHash<QString, TrackRow>& trackIndex,
                          const std::map<QString, QString>& why, const QSet<QString>& ticked);
    // The ticked ids still listed, in the list's order: what the buttons act on.
    static QStringList tickedInOrder(const QStringList& trackIDs, const QSet<QString>& ticked);
};

}  // namespace sonark
