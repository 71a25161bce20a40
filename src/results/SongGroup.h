#pragma once

// The songs and artists the finds screens list. Plain values; equal when all
// fields are equal, hashed over all fields.

#include "core/Rows.h"
#include "results/FindList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <iterator>
#include <optional>

namespace sonark {

// The finds of one song: positions in the one list of finds a grouping was
// made from, each with its row's date. A list of all finds would otherwise
// copy every find into its songs (about half a kilobyte each); this shares the
// list instead. Reads give each find dated by its row, as a copy. A change
// (`append`, a non-const `operator[]`) turns the slice into its own copies of
// its finds first, as a QList detaches.
class ClipSlice {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Clip;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = Clip;

        const_iterator() = default;
        const_iterator(const ClipSlice* slice, qsizetype i) : slice_(slice), i_(i) {}
        Clip operator*() const { return slice_->at(i_); }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++i_; return old; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator& operator+=(qsizetype n) { i_ += n; return *this; }
        const_iterator operator+(qsizetype n) const { return {slice_, i_ + n}; }
        qsizetype operator-(const const_iterator& o) const { return i_ - o.i_; }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        auto operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }

    private:
        const ClipSlice* slice_ = nullptr;
        qsizetype i_ = 0;
    };
    using value_type = Clip;
    using iterator = const_iterator;

    ClipSlice() = default;
    // Its own copies of `clips`, as they are.
    ClipSlice(const QList<Clip>& clips) : own_(clips), owned_(true) {}  // NOLINT: as a QList<Clip>
    ClipSlice(std::initializer_list<Clip> clips) : own_(clips), owned_(true) {}
    // The finds of `all` at `positions`, each dated `dates[i]`.
    ClipSlice(const FindList& all, QList<qint32> positions, QList<double> dates)
        : all_(all), positions_(std::move(positions)), dates_(std::move(dates)) {}

    qsizetype size() const { return owned_ ? own_.size() : positions_.size(); }
    bool isEmpty() const { return size() == 0; }
    // The find as the list holds it, without its row's date.
    const Clip& undated(qsizetype i) const { return owned_ ? own_[i] : all_[positions_[i]]; }
    // The date the slice gives the find at i.
    double dateAt(qsizetype i) const { return owned_ ? own_[i].createdAt : dates_[i]; }
    Clip at(qsizetype i) const;
    Clip operator[](qsizetype i) const { return at(i); }
    Clip& operator[](qsizetype i);
    Clip first() const { return at(0); }
    Clip last() const { return at(size() - 1); }
    Clip constFirst() const { return first(); }
    Clip constLast() const { return last(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Reads its positions from `all` from now on: a list holding the same
    // finds there (a later copy of the list the slice was made from).
    void rebase(const FindList& all) {
        if (!owned_) all_ = all;
    }
    void append(const Clip& clip);
    void reserve(qsizetype n);
    QList<Clip> toList() const;
    operator QList<Clip>() const { return toList(); }  // NOLINT: reads as a QList<Clip>

    // Equal when the dated finds are.
    bool operator==(const ClipSlice& other) const;
    bool operator==(const QList<Clip>& other) const { return *this == ClipSlice(other); }

private:
    void detach();

    FindList all_;     // the whole list of finds, when not owned
    QList<Clip> own_;  // owned: the finds themselves
    QList<qint32> positions_;
    QList<double> dates_;
    bool owned_ = false;
};

// One song: a song key with one find per shown video.
struct SongGroup {
    QString id;  // the song key
    QString artist;
    QString title;
    QStringList releases;
    QStringList trackIDs;
    // Each shown row's representative find, dated by the row's first find;
    // by band, then filmed latest first.
    ClipSlice clips;
    qint64 confirmed = 0;
    qint64 strong = 0;
    qint64 likely = 0;
    qint64 maybe = 0;
    std::optional<double> newest;  // the latest filmed date of the shown finds
    std::optional<QString> originalArtist;
    // Videos the song was found in among the finds the list covers, shown or not.
    qint64 foundIn = 0;

    bool operator==(const SongGroup&) const = default;

    // The open finds of a band above maybe.
    qint64 toReviewCount() const;
};

// One artist: the songs credited to it that have shown rows.
struct ArtistGroup {
    QString id;  // the credited artist in lower case
    QString name;
    QList<SongGroup> songs;
    qint64 clipCount = 0;
    QStringList releases;
    qint64 foundIn = 0;
    // The songs' open finds above maybe, counted once as the artist is
    // grouped: the sidebar shows it for every artist at each change.
    qint64 toReview = 0;

    bool operator==(const ArtistGroup&) const = default;
};

size_t qHash(const ClipSlice& slice, size_t seed = 0) noexcept;
size_t qHash(const SongGroup& song, size_t seed = 0) noexcept;
size_t qHash(const ArtistGroup& artist, size_t seed = 0) noexcept;

}  // namespace sonark
