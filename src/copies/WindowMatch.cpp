/*
 * Reads stored windows as signatures, files the readable ones in a catalog under their list
 * position, and asks a probe against it through one session. The constructor fixes the references;
 * hits turns a probe's matches into window and offset pairs, and shifts turns those into seconds
 * between the videos.
 */
#include "copies/WindowMatch.h"

#include "signature/CustomCatalog.h"
#include "signature/Session.h"
#include "signature/SignatureFailure.h"

#include <cstdint>
#include <span>

namespace sonark::NearCopies {

namespace {

std::optional<Signature> readWindow(const QByteArray& bytes) {
    try {
        return Signature::fromData(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    } catch (const SignatureFailure&) {
        return std::nullopt;
    }
}

}  // namespace

WindowMatch::WindowMatch(const QList<QByteArray>& references, const std::optional<std::vector<int>>& indices)
    : catalog_(std::make_unique<CustomCatalog>()) {
    auto add = [&](int j) {
        if (j < 0 || j >= references.size())
            return;
        const std::optional<Signature> signature = readWindow(references[j]);
        if (!signature)
            return;
        try {
            // The key is the place in the full list, not a running count, so windows left out
            // don't move the start times of later ones.
            catalog_->addReference(*signature, MediaItem({{windowKey, std::int64_t(j)}}));
            ++added_;
        } catch (const SignatureFailure&) {
            // Too long or one too many for the catalog: left out as unreadable.
        }
    };
    if (indices) {
        for (const int j : *indices)
            add(j);
    } else {
        for (int j = 0; j < references.size(); ++j)
            add(j);
    }
    // Without a reference there is no session, and hits takes the null pointer as nothing to
    // match.
    if (added_ > 0)
        session_ = std::make_unique<Session>(*catalog_);
}

WindowMatch::~WindowMatch() = default;

std::optional<std::vector<WindowMatch::Hit>> WindowMatch::hits(const QByteArray& probe) {
    const std::optional<Signature> query = readWindow(probe);
    // Tested before the session, so an unreadable probe gives none even when the catalog is empty.
    if (!query)
        return std::nullopt;
    std::vector<Hit> out;
    if (!session_)
        return out;
    for (const MatchedMediaItem& item : session_->result(*query)) {
        const std::optional<std::int64_t> j = item.properties.integer(windowKey);
        if (!j)
            continue;
        out.push_back({int(*j), item.predictedCurrentMatchOffset});
    }
    return out;
}

std::optional<std::vector<double>> WindowMatch::shifts(int index, const QByteArray& probe) {
    const std::optional<std::vector<Hit>> found = hits(probe);
    if (!found)
        return std::nullopt;
    std::vector<double> out;
    out.reserve(found->size());
    // Probe window 2 matching window 5 at offset 1.5 gives 30 + 1.5 - 12 = 19.5 s.
    for (const Hit& hit : *found)
        out.push_back(double(hit.window) * windowStep + hit.offset - double(index) * windowStep);
    return out;
}

std::vector<int> spreadIndices(int n, int most) {
    std::vector<int> out;
    if (n <= 0 || most <= 0)
        return out;
    if (n <= most) {
        for (int i = 0; i < n; ++i)
            out.push_back(i);
        return out;
    }
    // The formula below divides by most - 1, which would be zero here.
    if (most == 1)
        return {0};
    for (int k = 0; k < most; ++k) {
        const int i = int(std::int64_t(n - 1) * k / (most - 1));
        if (out.empty() || out.back() != i)
            out.push_back(i);
    }
    return out;
}

}  // namespace sonark::NearCopies
