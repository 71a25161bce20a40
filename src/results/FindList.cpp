/*
 * Grows and compares lists whose finds sit in shared chunks. A write builds a new spine beside the
 * old one and swaps it in last, so copies of the list keep reading what they had; the comparisons
 * use that sharing to skip work.
 */
#include "results/FindList.h"

#include <algorithm>

namespace sonark {

void FindList::append(Clip clip) {
    // The chunk pointers and the last chunk are copied first when another
    // list holds them: what other lists read is never grown in place.
    auto spine = spine_ ? std::make_shared<Spine>(*spine_) : std::make_shared<Spine>();
    // A multiple of chunkSize, 0 included, leaves no partly filled chunk: find 1,024 opens chunk 1
    // at slot 0.
    if (size_ % chunkSize == 0) {
        auto fresh = std::make_shared<Chunk>();
        fresh->reserve(size_t(chunkSize));
        fresh->push_back(std::move(clip));
        spine->push_back(std::move(fresh));
    } else {
        auto last = std::make_shared<Chunk>();
        last->reserve(size_t(chunkSize));
        last->assign(spine->back()->begin(), spine->back()->end());
        last->push_back(std::move(clip));
        spine->back() = std::move(last);
    }
    spine_ = std::move(spine);
    ++size_;
}

FindList::Chunk* FindList::copyChunk(Spine& spine, size_t c) {
    auto copy = std::make_shared<Chunk>(*spine[c]);
    // Taken before the move, because the spine hands its chunks out only as const.
    Chunk* writable = copy.get();
    spine[c] = std::move(copy);
    return writable;
}

bool FindList::sameAs(const FindList& other) const {
    if (size_ != other.size_) return false;
    if (spine_ == other.spine_) return true;
    // Compares chunk pointers, not finds. Unequal spine pointers at equal sizes mean neither is
    // null, as empty lists have no spine.
    return *spine_ == *other.spine_;
}

bool FindList::operator==(const FindList& other) const {
    if (size_ != other.size_) return false;
    if (size_ == 0 || spine_ == other.spine_) return true;
    // Equal sizes give equal chunk counts, so c is valid in both.
    for (size_t c = 0; c < spine_->size(); ++c) {
        const auto& mine = (*spine_)[c];
        const auto& theirs = (*other.spine_)[c];
        if (mine != theirs && !(*mine == *theirs)) return false;
    }
    return true;
}

bool FindList::operator==(const QList<Clip>& other) const {
    return size_ == other.size() && std::equal(begin(), end(), other.cbegin());
}

}  // namespace sonark
