#pragma once

// The columnar index of a list of finds that every list of the finds screens
// is built from: each find's song, video, track key and release as small
// numbers, and the rows (one song heard in one video) they form. Built once
// per list of finds; every later step compares 32-bit numbers instead of
// texts. Immutable values of implicitly shared lists, cheap to copy and safe
// to share between threads. Pure; any thread.

#include "core/Rows.h"
#include "results/FindList.h"
#include "results/GroupingCatalog.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace sonark::Grouping {

// Lists of numbers kept end to end in one list, with where each starts: one
// allocation for all the rows of 100,000 finds instead of one per row.
template <typename T>
struct Runs {
    QList<qint32> start{0};  // list i is items[start[i], start[i + 1])
    QList<T> items;

    qsizetype size() const { return start.size() - 1; }
    bool isEmpty() const { return size() == 0; }
    std::span<const T> operator[](qsizetype i) const {
        return {items.constData() + start[i], size_t(start[i + 1] - start[i])};
    }

    class const_iterator {
    public:
        const_iterator(const Runs* runs, qsizetype i) : runs_(runs), i_(i) {}
        std::span<const T> operator*() const { return (*runs_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const Runs* runs_;
        qsizetype i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const Runs&) const = default;
    bool operator==(const QList<QList<T>>& lists) const {
        if (lists.size() != size()) return false;
        for (qsizetype i = 0; i < size(); ++i)
            if (!std::ranges::equal((*this)[i], lists[i])) return false;
        return true;
    }

    // The runs of `count` lists: item(i) goes to list listOf[i], items kept
    // in their order within each list.
    template <typename Item>
    static Runs grouped(const std::vector<qint32>& listOf, Item item, qsizetype count) {
        Runs out;
        out.start.fill(0, count + 1);
        for (const qint32 l : listOf) ++out.start[l + 1];
        for (qsizetype i = 0; i < count; ++i) out.start[i + 1] += out.start[i];
        out.items.resize(qsizetype(listOf.size()));
        std::vector<qint32> next(out.start.cbegin(), out.start.cend());
        T* items = out.items.data();
        for (size_t i = 0; i < listOf.size(); ++i) items[next[size_t(listOf[i])]++] = item(i);
        return out;
    }
};

struct ClipKeys {
    // By position in the list of finds.
    QList<qint32> song;
    QList<qint32> video;
    QList<qint32> track;
    QList<qint32> release;  // -1: on no release
    // By song number.
    QStringList songKeys;
    // By track-key number: the position of its first find.
    QList<qint32> trackClip;
    QHash<QString, qint32> releaseNumber;
    // By row number.
    Runs<qint32> rows;  // positions, in list order
    QList<qint32> rowVideo;
    QList<double> rowFirst;  // the earliest createdAt of the row's finds
    // By song number: its rows in the order they were made.
    QList<QList<qint64>> songRows;
    // Every song once, in the order its first row was made.
    QList<qint32> songOrder;
    // By release-row number (one release, one song, one video): positions.
    Runs<qint32> releaseRows;
    // By release number: its finds' positions, ascending.
    QList<QList<qint32>> releasePositions;

    bool operator==(const ClipKeys&) const = default;

    // The positions of the finds of one release, ascending; empty for a
    // release no find belongs to.
    QList<qint32> clipsOfRelease(const QString& releaseID) const;
};

// The row layer of one group list: the rows of all finds or of some of them.
// Row numbers are the view's own.
struct RowView {
    QList<qint32> rowClip;  // the position of each row's representative find
    QList<double> rowFirst;
    QList<qint32> rowVideo;
    Runs<qint32> rows;
    QList<QList<qint64>> songRows;  // one entry per song number of the keys
    QList<qint32> songOrder;

    bool operator==(const RowView&) const = default;
};

// `releaseOfTrack`: catalog track id to the id of the release holding it.
// A find's video is its recording when set; else, for a folder source, its
// full path; else its video id. The finds of one video id come from one
// video row, so the video key is worked out once per video id.
ClipKeys clipKeys(const FindList& clips, const Catalog& catalog, const QHash<QString, QString>& releaseOfTrack);

// The rows of every find (no positions), or of the finds at `positions` in
// the order given. `clips` and `keys` must be the ones the keys were built from.
RowView rowView(const FindList& clips, const ClipKeys& keys,
                const std::optional<QList<qint32>>& positions = std::nullopt);

// The position of the find that represents the row of finds at `row`.
qint32 bestOfRow(const FindList& clips, std::span<const qint32> row);

// The view of every find made again for `clips`, where only the finds of
// `songs` (song numbers) differ from those `before` was made from.
RowView rowView(const RowView& before, const FindList& clips, const ClipKeys& keys, const QList<qint32>& songs);

// The positions where two lists of the same length hold different finds;
// none when their lengths differ.
std::optional<QList<qint32>> changedFinds(const FindList& before, const FindList& after);

// The songs of the finds at `positions`, each once, ascending.
QList<qint32> songsOf(const ClipKeys& keys, const QList<qint32>& positions);

// Whether find a should represent a row in place of find b: the answer
// weighs most, then the windows, then the played rate nearest 1, then the
// track id.
bool isBetter(const Clip& a, const Clip& b);

}  // namespace sonark::Grouping
