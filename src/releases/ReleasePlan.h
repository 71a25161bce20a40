#pragma once

// The release suggester's answer: the releases it proposes, the folders that
// hold several releases, the tracks it left unfiled and why, the tracks that
// are one recording and the ISRC clashes; and, for newly imported tracks, the
// existing releases they join. Plain values, built only by the suggester.
// Texts compare by their UTF-16 code units: two canonically equivalent but
// differently written texts count as different, which costs one more
// publication of the plan and nothing else.

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>

namespace sonark {

struct ReleaseSuggestion {
    // Make a new release from the tracks.
    struct Release {
        bool operator==(const Release&) const = default;
    };
    // Add the tracks to an existing release.
    struct Join {
        QString releaseID;
        bool operator==(const Join&) const = default;
    };
    using Kind = std::variant<Release, Join>;

    // The grouping that produced the suggestion; stored and shown as its text.
    enum class Shape { wholeFolder, tags, single, remix, join };

    // The suggestion's own confidence, not a find's: likely < sure.
    enum class Confidence { likely = 1, sure = 2 };

    QString id;  // the set hash of keys
    Kind kind = Release{};
    Shape shape = Shape::wholeFolder;
    QString name;
    QString artist;
    std::optional<QString> catNo;
    std::optional<double> date;  // seconds since 1970
    Confidence confidence = Confidence::likely;
    QStringList reasons;  // at most four
    QStringList trackIDs;
    QStringList keys;  // content keys a decision files: the tracks' and their aliases'
    QString folderKey;
    QString folderName;
    QStringList notes;

    bool operator==(const ReleaseSuggestion&) const = default;
};

// "wholeFolder", "tags", "single", "remix", "join".
QString toText(ReleaseSuggestion::Shape shape);
// Exactly those texts, case-sensitive; any other gives none.
std::optional<ReleaseSuggestion::Shape> shapeFromText(const QString& text);
int toRaw(ReleaseSuggestion::Confidence confidence);
// 1 and 2; any other number gives none.
std::optional<ReleaseSuggestion::Confidence> confidenceFromRaw(qint64 raw);

size_t qHash(const ReleaseSuggestion& s, size_t seed = 0) noexcept;

// A tracks folder whose tracks make more than one release. Its id is its
// folder key.
struct FolderSplit {
    QString folderKey;
    QString name;
    qint64 tracks = 0;
    qint64 artists = 0;
    QStringList why;
    QStringList suggestionIDs;
    QStringList unfiled;
    QString setHash;
    QString kinds;

    const QString& id() const { return folderKey; }
    bool operator==(const FolderSplit&) const = default;
};

size_t qHash(const FolderSplit& split, size_t seed = 0) noexcept;

struct ReleasePlan {
    QList<ReleaseSuggestion> suggestions;
    QList<FolderSplit> splits;
    QStringList unfiled;                          // track ids
    std::map<QString, QString> unfiledWhy;        // track id to its one-line reason
    std::map<QString, QString> suggestionOf;      // track id to the id of the suggestion holding it
    std::map<QString, QStringList> aliases;       // track id to the tracks filed as the same recording
    std::map<QString, QString> isrcClashes;       // track id to its warning

    bool operator==(const ReleasePlan&) const = default;

    qsizetype sureCount() const;
    // The first suggestion in list order with this id.
    static std::optional<ReleaseSuggestion> suggestion(const QList<ReleaseSuggestion>& suggestions,
                                                       const QString& id);
};

namespace ReleaseSuggester {

// A newly imported track that belongs to a release that already exists.
struct Join {
    QString trackID;
    QString key;
    QString releaseID;
    QString why;

    bool operator==(const Join&) const = default;
};

// Plan order: sure before likely, then more tracks first, then the name in
// the user's localized case-insensitive order. Stable.
void sortSuggestions(QList<ReleaseSuggestion>& suggestions);
// More tracks first, then the name in plain text order. Stable.
void sortSplits(QList<FolderSplit>& splits);
// Each alias list in plain text order of the track ids.
void sortAliases(std::map<QString, QStringList>& aliases);

}  // namespace ReleaseSuggester

}  // namespace sonark
