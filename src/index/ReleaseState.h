#pragma once

#include "core/TrackTags.h"
#include "index/RuleUndone.h"

#include <QHashFunctions>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace sonark {

// How a release or a release decision was made; stored as its text.
enum class ReleaseHow { folder, tags, user };

// "folder", "tags", "user".
QString toText(ReleaseHow how);
// Exact text; any other text gives none.
std::optional<ReleaseHow> releaseHowFromText(const QString& text);
// How the row readers take a stored how column: anything but "folder" or
// "tags" (the schema's default 'user' among them) reads as user.
ReleaseHow readReleaseHow(const QString& text);

inline size_t qHash(ReleaseHow how, size_t seed = 0) noexcept { return qHash(toText(how), seed); }

// One row of releases. Ids are made by the callers and opaque to the index.
struct ReleaseRow {
    QString id;
    QString name;
    QString artist;
    QString catNo;
    std::optional<double> date;  // seconds since 1970; none when NULL
    ReleaseHow how = ReleaseHow::user;
    QString folder;  // the folder the release came from; '' when none
    double updatedAt = 0;

    bool operator==(const ReleaseRow&) const = default;
};
size_t qHash(const ReleaseRow& row, size_t seed = 0) noexcept;

// The decision that stands for one content key (the key is the map's key).
struct ReleaseDecision {
    QString releaseID;  // '' : the content is on no release
    ReleaseHow how = ReleaseHow::user;
    double at = 0;

    bool operator==(const ReleaseDecision&) const = default;
};
size_t qHash(const ReleaseDecision& decision, size_t seed = 0) noexcept;

// Everything the release screens and the release suggester read at once.
// Callers compare a fresh state with the last to skip work when nothing changed.
struct ReleaseState {
    std::map<QString, ReleaseRow> rows;             // by release id
    std::map<QString, ReleaseDecision> decisions;   // by content key
    std::map<QString, TrackTags> tags;              // by track id
    std::map<QString, QString> aliases;             // track id to the track it is an alias of
    std::map<QString, QSet<QString>> versions;      // track id to its other versions, both directions
    QSet<QString> dismissed;                        // set hashes of dismissed suggestions
    std::optional<RuleUndone> ruleUndone;

    bool operator==(const ReleaseState&) const = default;
};

}  // namespace sonark
