#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// What the last change of the folder rule undid, so that the user can be told
// and can put it back. Kept as JSON in meta "releaseRuleUndone".
struct RuleUndone {
    // A release row without its how (a folder release by definition).
    struct Row {
        QString id;
        QString name;
        QString artist;
        QString catNo;
        std::optional<double> date;
        QString folder;
        double updatedAt = 0;

        bool operator==(const Row&) const = default;
    };
    // A forgotten folder decision.
    struct Forgot {
        QString key;  // content key
        QString releaseID;
        double at = 0;

        bool operator==(const Forgot&) const = default;
    };

    qint64 releases = 0;  // folder releases undone
    qint64 tracks = 0;    // decisions forgotten
    QStringList folders;
    std::optional<QList<Forgot>> forgotten;
    std::optional<QList<Row>> rows;

    bool operator==(const RuleUndone&) const = default;

    // The JSON object, UTF-8; "forgotten", "rows" and "date" left out when none.
    QByteArray toJSON() const;
    // Keys in any order, others ignored; none when the text is not such an
    // object or a required key is missing or of another type. Never fails.
    static std::optional<RuleUndone> fromJSON(const QByteArray& json);
};

}  // namespace sonark
