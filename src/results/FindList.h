#pragma once

// Every find of the library as one list, held in chunks of a fixed size that
// copies of the list share. The list is shared by the model, its groups and
// every song's slice; a QList would copy all of it (about half a kilobyte a
// find) when one find changes, as an answer does. Here a change copies only
// the chunk that holds the find (and the short list of chunk pointers), and
// a copy of the list is one shared pointer: every song's slice holds one.
// Chunks are never changed once shared, so a list can be read on any thread
// while another copy of it is changed on the main thread.

#include "core/Rows.h"

#include <QList>

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace sonark {

class FindList {
public:
    static constexpr int chunkShift = 10;
    static constexpr qsizetype chunkSize = qsizetype(1) << chunkShift;  // 1,024 finds
    using Chunk = std::vector<Clip>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = Clip;
        using difference_type = qsizetype;
        using pointer = const Clip*;
        using reference = const Clip&;

        const_iterator() = default;
        const_iterator(const FindList* list, qsizetype i) : list_(list), i_(i) {}
        const Clip& operator*() const { return (*list_)[i_]; }
        const Clip* operator->() const { return &(*list_)[i_]; }
        const Clip& operator[](qsizetype n) const { return (*list_)[i_ + n]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++i_; return old; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --i_; return old; }
        const_iterator& operator+=(qsizetype n) { i_ += n; return *this; }
        const_iterator& operator-=(qsizetype n) { i_ -= n; return *this; }
        const_iterator operator+(qsizetype n) const { return {list_, i_ + n}; }
        friend const_iterator operator+(qsizetype n, const const_iterator& it) { return it + n; }
        const_iterator operator-(qsizetype n) const { return {list_, i_ - n}; }
        qsizetype operator-(const const_iterator& o) const { return i_ - o.i_; }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        std::strong_ordering operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }
        // The position in the list.
        qsizetype position() const { return i_; }

    private:
        const FindList* list_ = nullptr;
        qsizetype i_ = 0;
    };
    using value_type = Clip;
    using size_type = qsizetype;
    using difference_type = qsizetype;
    using const_reference = const Clip&;
    using reference = const Clip&;
    using iterator = const_iterator;

    FindList() = default;
    // The finds of `clips`, copied into chunks once (at a load, or a small
    // list a test or a caller builds).
    FindList(const QList<Clip>& clips) : FindList(clips.cbegin(), clips.cend()) {}  // NOLINT: a QList<Clip> reads as one
    FindList(std::initializer_list<Clip> clips) : FindList(clips.begin(), clips.end()) {}
    template <typename It>
    FindList(It first, It last) {
        auto spine = std::make_shared<Spine>();
        std::shared_ptr<Chunk> filling;
        for (; first != last; ++first) {
            if (!filling) {
                filling = std::make_shared<Chunk>();
                filling->reserve(size_t(chunkSize));
            }
            filling->push_back(*first);
            ++size_;
            if (qsizetype(filling->size()) == chunkSize) spine->push_back(std::move(filling));
        }
        if (filling) spine->push_back(std::move(filling));
        if (!spine->empty()) spine_ = std::move(spine);
    }

    qsizetype size() const { return size_; }
    qsizetype count() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    bool empty() const { return size_ == 0; }
    const Clip& operator[](qsizetype i) const {
        return (*(*spine_)[size_t(i >> chunkShift)])[size_t(i & (chunkSize - 1))];
    }
    const Clip& at(qsizetype i) const { return (*this)[i]; }
    const Clip& first() const { return (*this)[0]; }
    const Clip& last() const { return (*this)[size_ - 1]; }
    const Clip& constFirst() const { return first(); }
    const Clip& constLast() const { return last(); }
    const Clip& front() const { return first(); }
    const Clip& back() const { return last(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Writes copy the chunks they touch, each once a call, and leave every
    // other chunk shared with the copies of the list. A chunk is never changed
    // in place: a copy of the list may be read on another thread.
    void set(qsizetype i, Clip clip) {
        modifyAt(std::initializer_list<qsizetype>{i}, [&](Clip& c) { c = std::move(clip); });
    }
    template <typename Fn>
    void modify(qsizetype i, Fn&& fn) {
        modifyAt(std::initializer_list<qsizetype>{i}, std::forward<Fn>(fn));
    }
    // `fn` on the find at each of `positions` (any order, repeats allowed).
    template <typename Positions, typename Fn>
    void modifyAt(const Positions& positions, Fn&& fn) {
        std::shared_ptr<Spine> spine;
        std::vector<Chunk*> copied;
        for (const auto i : positions) {
            if (!spine) {
                spine = std::make_shared<Spine>(*spine_);
                copied.resize(spine->size(), nullptr);
            }
            const size_t c = size_t(qsizetype(i) >> chunkShift);
            if (!copied[c]) copied[c] = copyChunk(*spine, c);
            fn((*copied[c])[size_t(qsizetype(i) & (chunkSize - 1))]);
        }
        if (spine) spine_ = std::move(spine);
    }
    // One find more: copies the chunk pointers and the last chunk, so it is
    // for a few finds; a long list is built with a constructor.
    void append(Clip clip);
    void clear() {
        spine_.reset();
        size_ = 0;
    }

    QList<Clip> toList() const { return QList<Clip>(begin(), end()); }

    // The chunks, for telling which of two lists' chunks are the same.
    qsizetype chunkCount() const { return spine_ ? qsizetype(spine_->size()) : 0; }
    const Chunk* chunk(qsizetype c) const { return (*spine_)[size_t(c)].get(); }
    // Whether both lists hold the very same chunks: a copy of the other with
    // nothing changed since.
    bool sameAs(const FindList& other) const;

    // Equal when the finds are; chunks both lists share are not compared.
    bool operator==(const FindList& other) const;
    bool operator==(const QList<Clip>& other) const;

private:
    using Spine = std::vector<std::shared_ptr<const Chunk>>;

    // Chunk c of `spine` replaced by a copy of its own.
    static Chunk* copyChunk(Spine& spine, size_t c);

    // Every chunk holds chunkSize finds but the last; none when empty.
    std::shared_ptr<const Spine> spine_;
    qsizetype size_ = 0;
};

static_assert(std::random_access_iterator<FindList::const_iterator>);

}  // namespace sonark
