#pragma once

// The one check of the plan and partial-read file fuzzing, shared by the
// libFuzzer target and its seeded GoogleTest twin. Whatever the bytes: the
// plan decoder answers, a file it accepts encodes back to the same bytes and
// its rebuild either plans or fails with a remote failure; the partial decoder
// answers with bodies of exactly their ranges' lengths, together never more
// than the input holds. Aborts on a broken rule, so libFuzzer reports it.

#include "dropbox/remote/DropboxPlans.h"
#include "dropbox/remote/RemoteAudio.h"

#include <QBuffer>

#include <cstdlib>

namespace sonark::test::fuzzcheck {

namespace Plans = dropbox::DropboxPlans;

// The wanted ranges: the input's own table as far as it reads as one (up to
// 16 plausible pairs), so that pieces match, plus one that never does.
inline std::vector<RemoteAudio::Range> wantedFrom(const QByteArray& bytes) {
    auto big = [&](qsizetype at) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | std::uint8_t(bytes[at + i]);
        return std::int64_t(v);
    };
    std::vector<RemoteAudio::Range> out;
    for (qsizetype at = 8; at + 16 <= bytes.size() && out.size() < 16; at += 16) {
        const RemoteAudio::Range r{big(at), big(at + 8)};
        if (r.lower >= 0 && r.lower < r.upper) out.push_back(r);
    }
    out.push_back({0, 1});
    return out;
}

// True when the plan decoder accepted the bytes.
inline bool checkPlanAndPartialBytes(const QByteArray& bytes) {
    QBuffer planInput;
    planInput.setData(bytes);
    planInput.open(QIODevice::ReadOnly);
    const std::optional<Plans::Kept> kept = Plans::decodeKept(planInput);
    if (kept) {
        if (Plans::encodeKept(*kept) != bytes) std::abort();
        try {
            const RemoteAudio::Prepared plan =
                RemoteAudio::planFromMoov(kept->length, kept->ftyp, kept->moov, kept->header, 536'870'912);
            if (plan.audioBytes < 1) std::abort();
        } catch (const RemoteAudio::Failure&) {
        }
    }

    const std::vector<RemoteAudio::Range> wanted = wantedFrom(bytes);
    QBuffer partialInput;
    partialInput.setData(bytes);
    partialInput.open(QIODevice::ReadOnly);
    qint64 total = 0;
    for (const auto& [index, body] : Plans::decodePartial(partialInput, wanted)) {
        if (index >= wanted.size() || body.size() != wanted[index].length()) std::abort();
        total += body.size();
    }
    if (total > bytes.size()) std::abort();
    return kept.has_value();
}

}  // namespace sonark::test::fuzzcheck
