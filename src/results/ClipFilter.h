#pragma once

// What the finds lists show: a free-text search, a lowest confidence rank, a
// choice of answers, one footage source or shared links only, and a creation
// date. A plain value the app model keeps and the filter menu and search box
// edit; also the key (with the scope) of the model's cache of lists, so it
// compares and hashes cheaply.

#include "core/Rows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace sonark {

struct ClipFilter {
    // Which answers pass; listed in the filter menu in this order under their
    // titles.
    enum class Answer { notRejected, open, confirmed, rejected, all };

    // The footage choice of the filter menu, read from and written to
    // sourceID and fromLinks.
    struct AllPlaces {
        bool operator==(const AllPlaces&) const = default;
    };
    struct Links {
        bool operator==(const Links&) const = default;
    };
    struct Source {
        QString id;
        bool operator==(const Source&) const = default;
    };
    using Place = std::variant<AllPlaces, Links, Source>;

    QString search;
    int minRank = 0;  // maybe 0, likely 1, strong 2, confirmed 3
    Answer answer = Answer::notRejected;
    std::optional<QString> sourceID;
    bool fromLinks = false;
    std::optional<double> since;  // seconds since 1970

    bool operator==(const ClipFilter&) const = default;

    Place place() const;
    void setPlace(const Place& place);

    // The search's lowercased terms, in order: trimmed of spaces and tabs,
    // split at plain spaces, empty pieces dropped. A caller testing many finds
    // takes them once.
    QStringList searchTerms() const;
    // Every test but the search; `date` is tested against `since` (a row is
    // tested by its earliest find's date).
    bool matches(const Clip& clip, double date) const;
    // Whether every term occurs in the find's names, paths, copies' names and
    // notes. Terms are compared canonically composed (NFC), so a precomposed
    // and a combining accent match each other; accents and case count.
    static bool matchesSearch(const Clip& clip, const QStringList& terms);
};

// "All but Not it", "To review", "Confirmed", "Not it", "Everything".
QString toText(ClipFilter::Answer answer);
// Exactly one of those titles; any other text gives none.
std::optional<ClipFilter::Answer> answerFromText(const QString& text);
// Every answer, in the filter menu's order.
QList<ClipFilter::Answer> allAnswers();

size_t qHash(const ClipFilter& filter, size_t seed = 0) noexcept;

}  // namespace sonark
