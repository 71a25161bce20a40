/*
 * Keeps one song's finds sorted by working on indexes into the stored slice rather than on the
 * finds. show() matches the new list against the old one, carries over or remakes sort keys, and
 * then picks the cheapest answer: rows changed in place, rows removed, a new sort, or a full
 * rebuild. order_ and position_ are inverses of each other, and together with indexOf_ and the key
 * columns they all use the stored index, so they must change together whenever stored_ does. Keys
 * are read from stored_, which therefore has to be set before keys are made.
 */
#include "screens/finds/logic/ClipRowsOrder.h"

#include "core/Text.h"
#include "core/TextSortKeys.h"
#include "results/ClipSortFields.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace sonark::ClipRows {

namespace clip_rows_order {

// The address test is a shortcut for slices that share the same Clip object; otherwise both ids
// must agree.
bool sameIds(const Clip& a, const Clip& b) { return &a == &b || (a.videoID == b.videoID && a.trackID == b.trackID); }

}  // namespace clip_rows_order

// This also sets the sort counter back to 0, which rebuild() takes care to avoid.
void SortedClips::clear() { *this = SortedClips(); }

std::optional<int> SortedClips::rowOf(const QString& id) const {
    const auto found = indexOf_.constFind(id);
    if (found == indexOf_.constEnd()) return std::nullopt;
    return position_[std::size_t(*found)];
}

// Returns an index rather than a pointer, since push_back may move the columns. Columns are kept
// when the sort changes and show() keeps them up to date, so going back to an earlier field needs
// no new keys.
std::size_t SortedClips::column(ClipSort::Field field) {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].field == field) return i;
    KeyColumn c;
    c.field = field;
    c.text = clipSortFields::isText(field);
    fillColumn(c);
    columns_.push_back(std::move(c));
    return columns_.size() - 1;
}

void SortedClips::fillColumn(KeyColumn& c) const {
    const std::size_t n = std::size_t(stored_.size());
    if (!c.text) {
        c.numbers.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            c.numbers[i] = clipSortFields::numberOf(c.field, stored_.undated(qsizetype(i)), stored_.dateAt(qsizetype(i)));
        return;
    }
    const text::SortKeyMaker maker(clipSortFields::textOrder(c.field));
    c.collated = maker.usable();
    // Without a usable collator, bytes and spans stay empty, and every reader must test `collated`
    // before touching them.
    if (!c.collated) return;
    c.bytes.clear();
    c.bytes.reserve(n * 24);
    c.spans.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = c.bytes.size();
        maker.append(clipSortFields::textOf(c.field, stored_.undated(qsizetype(i))), c.bytes);
        c.spans[i] = {std::uint32_t(at), std::uint32_t(c.bytes.size() - at)};
    }
    c.builtBytes = c.bytes.size();
}

// Remakes the key of one find after stored_ has received its new version. The old text key stays
// in `bytes` as dead space, since only the span is pointed elsewhere.
void SortedClips::makeKey(KeyColumn& c, int index) {
    const std::size_t i = std::size_t(index);
    if (!c.text) {
        c.numbers[i] = clipSortFields::numberOf(c.field, stored_.undated(index), stored_.dateAt(index));
        return;
    }
    if (!c.collated) return;
    // A new key goes at the end; once the dead keys outweigh the live ones
    // the column is made again.
    if (c.bytes.size() > 2 * c.builtBytes + 4096) {
        // With 10000 bytes at the last fill, this happens once the column exceeds 24096. The
        // refill reads every find, so the key of `index` is made along with the others.
        fillColumn(c);
        return;
    }
    const text::SortKeyMaker maker(clipSortFields::textOrder(c.field));
    const std::size_t at = c.bytes.size();
    maker.append(clipSortFields::textOf(c.field, stored_.undated(index)), c.bytes);
    c.spans[i] = {std::uint32_t(at), std::uint32_t(c.bytes.size() - at)};
}

// Gives the ascending order as -1, 0 or 1; less() applies the direction of the key.
int SortedClips::compareAt(const KeyColumn& c, int a, int b) const {
    if (!c.text) {
        const double x = c.numbers[std::size_t(a)], y = c.numbers[std::size_t(b)];
        return x < y ? -1 : y < x ? 1 : 0;
    }
    const QString& ta = clipSortFields::textOf(c.field, stored_.undated(a));
    const QString& tb = clipSortFields::textOf(c.field, stored_.undated(b));
    if (!c.collated) return clipSortFields::compareTexts(c.field, ta, tb);
    const auto [offsetA, lengthA] = c.spans[std::size_t(a)];
    const auto [offsetB, lengthB] = c.spans[std::size_t(b)];
    // The views point into `bytes`, so comparing two keys copies nothing.
    const int r = std::string_view(c.bytes.data() + offsetA, lengthA).compare(std::string_view(c.bytes.data() + offsetB, lengthB));
    if (r != 0) return r < 0 ? -1 : 1;
    // Names equal but for case still have a fixed order among themselves.
    return c.field == ClipSort::Field::fileName ? text::comparePlain(ta, tb) : 0;
}

// Because of the index at the end, two different finds never compare as equal. That makes the
// result of std::sort, which is not stable, the same each time, and it lets inOrderAround() rely
// on a strict order.
bool SortedClips::less(int a, int b) const {
    for (std::size_t k = 0; k < sortColumns_.size(); ++k)
        if (const int c = compareAt(columns_[sortColumns_[k]], a, b))
            return sort_.keys[qsizetype(k)].ascending ? c < 0 : c > 0;
    // Finds equal under every key keep their stored order.
    return a < b;
}

// Missing columns are filled from stored_ here, so stored_ must already hold the finds to be
// sorted. sortColumns_ runs parallel to sort_.keys, which less() depends on.
void SortedClips::useSort(const ClipSort& sort) {
    sort_ = sort;
    sortColumns_.clear();
    for (const ClipSort::Key& key : sort.keys) sortColumns_.push_back(column(key.field));
}

void SortedClips::sortAll() {
    const std::size_t n = std::size_t(stored_.size());
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0);
    ++sorts_;
    // The pointer stays valid through the sort because no column is added before placeRows().
    const KeyColumn* first = sortColumns_.empty() ? nullptr : &columns_[sortColumns_.front()];
    const bool ascending = !sort_.keys.isEmpty() && sort_.keys.constFirst().ascending;
    // The first key sits beside each find, so most comparisons read one
    // array; finds equal under it go through every key.
    if (first && !first->text) {
        std::vector<std::pair<double, int>> keyed(n);
        // Negating the number turns a descending key into an ascending one: counts 3 and 7 become
        // -3 and -7, so 7 comes first and the comparison needs no test of the direction.
        for (std::size_t i = 0; i < n; ++i) keyed[i] = {ascending ? first->numbers[i] : -first->numbers[i], int(i)};
        std::sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
            if (a.first < b.first) return true;
            if (b.first < a.first) return false;
            return less(a.second, b.second);
        });
        for (std::size_t p = 0; p < n; ++p) order_[p] = keyed[p].second;
    } else if (first && first->collated) {
        std::vector<std::pair<std::string_view, int>> keyed(n);
        // The views borrow from the column's bytes, which must not change until the sort is done.
        for (std::size_t i = 0; i < n; ++i)
            keyed[i] = {std::string_view(first->bytes.data() + first->spans[i].first, first->spans[i].second), int(i)};
        std::sort(keyed.begin(), keyed.end(), [this, ascending](const auto& a, const auto& b) {
            if (const int r = a.first.compare(b.first); r != 0) return ascending ? r < 0 : r > 0;
            return less(a.second, b.second);
        });
        for (std::size_t p = 0; p < n; ++p) order_[p] = keyed[p].second;
    } else {
        // Reached with no sort key, where less() falls back to the stored order, or with a first
        // text key that has no collation keys.
        std::sort(order_.begin(), order_.end(), [this](int a, int b) { return less(a, b); });
    }
    placeRows();
}

// Inverts order_: {2, 0, 1} gives position_ {1, 2, 0}, as find 2 stands in row 0, find 0 in row 1
// and find 1 in row 2.
void SortedClips::placeRows() {
    position_.assign(order_.size(), 0);
    for (std::size_t p = 0; p < order_.size(); ++p) position_[std::size_t(order_[p])] = int(p);
}

QList<Clip> SortedClips::rows() const {
    QList<Clip> rows;
    rows.reserve(qsizetype(order_.size()));
    for (const int index : order_) rows.append(stored_.at(index));
    return rows;
}

// Looking at the neighbours is enough. If each changed row fits between its two neighbours and the
// unchanged rows kept their order, every adjacent pair is in order and so is the whole list.
bool SortedClips::inOrderAround(int position) const {
    const int index = order_[std::size_t(position)];
    if (position > 0 && !less(order_[std::size_t(position - 1)], index)) return false;
    if (position + 1 < int(order_.size()) && !less(index, order_[std::size_t(position + 1)])) return false;
    return true;
}

// Starts from an empty object but carries the sort counter over. The arguments must not refer to
// this object's own members, such as stored(), because the reset empties those before they are
// read.
void SortedClips::rebuild(const QString& songID, const ClipSlice& clips, const ClipSort& sort) {
    const int sorts = sorts_;
    *this = SortedClips();
    sorts_ = sorts;
    shown_ = true;
    songID_ = songID;
    stored_ = clips;
    indexOf_.reserve(clips.size());
    for (qsizetype i = 0; i < clips.size(); ++i) indexOf_.insert(clips.undated(i).id(), int(i));
    useSort(sort);
    sortAll();
}

// `before` holds the row of each stored index prior to the sort. If it was {1, 2, 0} and order_ is
// now {0, 1, 2}, `from` becomes {1, 2, 0}: row 0 shows what row 1 showed. After removals the old
// rows no longer line up with what the caller has on screen, so `from` stays empty.
SortedClips::Update SortedClips::sortedAgain(const std::vector<int>& before, const QList<int>& changedIndexes,
                                             bool sameRows) {
    Update update{true, {}, {}, {}};
    if (!sameRows) return update;
    update.from.resize(qsizetype(order_.size()));
    for (std::size_t p = 0; p < order_.size(); ++p) update.from[qsizetype(p)] = before[std::size_t(order_[p])];
    for (const int i : changedIndexes) update.from[position_[std::size_t(i)]] = -1;
    return update;
}

SortedClips::Update SortedClips::show(const QString& songID, const ClipSlice& clips, const ClipSort& sort) {
    if (!shown_ || songID != songID_) {
        rebuild(songID, clips, sort);
        return {true, {}, {}, {}};
    }
    // Each find of the new list is matched with the same find of the old
    // one, in order; finds left over are gone. A find the old list did not
    // hold, or finds in another order, make the rows anew.
    const qsizetype before = stored_.size();
    const qsizetype after = clips.size();
    // For old finds A B C D and new finds A C, oldOf becomes {0, 2}. For C A the search for A
    // starts behind C, reaches the end and leads to a rebuild. As j only moves forward, the whole
    // match is linear.
    std::vector<int> oldOf(static_cast<std::size_t>(after), -1);
    QList<int> changedIndexes;
    qsizetype j = 0;
    for (qsizetype i = 0; i < after; ++i) {
        const Clip& a = clips.undated(i);
        while (j < before && !clip_rows_order::sameIds(a, stored_.undated(j))) ++j;
        if (j == before) {
            rebuild(songID, clips, sort);
            return {true, {}, {}, {}};
        }
        const Clip& b = stored_.undated(j);
        // Cheap tests come first: the dates in the slices, then a shared object. If the undated
        // finds carry different createdAt values, a direct comparison would report a difference
        // that the slices' own dates overrule, so the dated copies are compared instead.
        const bool same = clips.dateAt(i) == stored_.dateAt(j) &&
                          (&a == &b || (a.createdAt == b.createdAt ? a == b : clips.at(i) == stored_.at(j)));
        if (!same) changedIndexes << int(i);
        oldOf[std::size_t(i)] = int(j++);
    }

    Update update;
    // Each new find was matched with an old one of its own, so equal sizes mean none has gone and
    // all indexes still hold.
    if (after < before) {
        // Rows of finds gone leave; the others keep their order.
        std::vector<int> newOf(static_cast<std::size_t>(before), -1);
        for (qsizetype i = 0; i < after; ++i) newOf[std::size_t(oldOf[std::size_t(i)])] = int(i);
        for (KeyColumn& c : columns_) {
            if (!c.text) {
                std::vector<double> numbers(static_cast<std::size_t>(after));
                for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = c.numbers[std::size_t(oldOf[i])];
                c.numbers = std::move(numbers);
            } else if (c.collated) {
                std::vector<std::pair<std::uint32_t, std::uint32_t>> spans(static_cast<std::size_t>(after));
                // Only the spans move. The bytes of finds gone stay behind as dead space until
                // makeKey() refills the column.
                for (std::size_t i = 0; i < spans.size(); ++i) spans[i] = c.spans[std::size_t(oldOf[i])];
                c.spans = std::move(spans);
            }
        }
        std::vector<int> order;
        order.reserve(std::size_t(after));
        // Going backwards lists the greatest position first: taking out row 7 leaves row 3 where
        // it was, so a caller can remove rows one by one.
        for (std::size_t p = order_.size(); p-- > 0;)
            if (newOf[std::size_t(order_[p])] < 0) update.removed << int(p);
        for (const int index : order_)
            if (const int now = newOf[std::size_t(index)]; now >= 0) order.push_back(now);
        order_ = std::move(order);
        for (auto it = indexOf_.begin(); it != indexOf_.end();) {
            const int now = newOf[std::size_t(*it)];
            if (now < 0) {
                it = indexOf_.erase(it);
            } else {
                *it = now;
                ++it;
            }
        }
        placeRows();
    }
    // Must come before makeKey(), which reads the changed finds from stored_. Columns outside the
    // current sort are updated too, as a later sort may use them again.
    stored_ = clips;
    for (KeyColumn& c : columns_)
        for (const int i : changedIndexes) makeKey(c, i);

    // Rows gone are not told apart from a new order: the rows come anew.
    const bool sameRows = update.removed.isEmpty();
    if (!(sort == sort_)) {
        // Copied after the removals, so its indexes match those of the new stored_.
        const std::vector<int> before = position_;
        useSort(sort);
        sortAll();
        return sortedAgain(before, changedIndexes, sameRows);
    }
    // The first changed find that is out of place leads to one sort of everything, which settles
    // the other changed finds as well.
    for (const int i : changedIndexes)
        if (!inOrderAround(position_[std::size_t(i)])) {
            const std::vector<int> before = position_;
            sortAll();
            return sortedAgain(before, changedIndexes, sameRows);
        }
    // Many rows gone are told as a new list rather than one by one.
    if (update.removed.size() > 64) return {true, {}, {}, {}};
    for (const int i : changedIndexes) update.changed << position_[std::size_t(i)];
    // The positions were collected in stored order, which need not be the order of the rows.
    std::sort(update.changed.begin(), update.changed.end());
    return update;
}

}  // namespace sonark::ClipRows
