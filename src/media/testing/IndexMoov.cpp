/*
 * Turns an IndexMovie description into the bytes of one "moov" box, and can first work out chunk
 * offsets for a picture trak and a sound trak. indexMoov writes the movie header and then the
 * traks in order, all through one BoxWriter into one buffer. The tables are not compared with each
 * other, so counts and entries may disagree as the caller chooses. interleaveChunks changes the
 * traks it is given, so it has to run before they are written.
 */
#include "media/testing/IndexMoov.h"

#include "media/testing/BoxWriter.h"

#include <algorithm>
#include <string_view>

namespace sonark::test {

namespace {

// An override replaces just the count field; the entries written stay the same. With three entries
// and counts["stts"] = 5, the box claims five and holds three.
std::uint32_t countOf(const IndexTrak& t, const std::string& table, std::size_t written) {
    const auto it = t.counts.find(table);
    return it != t.counts.end() ? it->second : static_cast<std::uint32_t>(written);
}

// Serves both "mvhd" and "mdhd", whose fields agree up to the duration; `tail` zero bytes fill the
// rest, 80 and 4. Version 0 keeps only the low 32 bits of the duration.
void writeHeader(BoxWriter& w, std::string_view type, int version, std::uint32_t scale, std::uint64_t duration,
                 std::size_t tail) {
    const std::size_t at = w.openFull(type, version, 0);
    if (version == 1) {
        w.u64(0);
        w.u64(0);
        w.u32(scale);
        w.u64(duration);
    } else {
        w.u32(0);
        w.u32(0);
        w.u32(scale);
        w.u32(static_cast<std::uint32_t>(duration));
    }
    w.zeros(tail);
    w.close(at);
}

std::size_t samplesOf(const IndexTrak& t) {
    return t.sampleCount ? *t.sampleCount : t.sizes.size();
}

std::uint64_t sizeOf(const IndexTrak& t, std::size_t sample) {
    return t.sampleSize != 0 ? t.sampleSize : t.sizes[sample];
}

// Every sample's start time in the trak's timescale, and the end of the last.
std::vector<std::uint64_t> startsOf(const IndexTrak& t) {
    // One longer than the number of samples in "stts": (2, 100), (1, 50) gives 0, 100, 200, 250.
    std::vector<std::uint64_t> starts{0};
    for (const auto& [count, delta] : t.stts)
        for (std::uint32_t i = 0; i < count; ++i) starts.push_back(starts.back() + delta);
    return starts;
}

void writeTrak(BoxWriter& w, const IndexTrak& t) {
    const std::size_t trak = w.open("trak");
    // A count override for "elst" is enough to write the box, even with no edits to put in it.
    if (!t.edits.empty() || t.counts.count("elst")) {
        const std::size_t edts = w.open("edts");
        const std::size_t elst = w.openFull("elst", t.elstVersion, 0);
        w.u32(countOf(t, "elst", t.edits.size()));
        for (const auto& [segment, mediaTime] : t.edits) {
            if (t.elstVersion == 1) {
                w.u64(static_cast<std::uint64_t>(segment));
                w.u64(static_cast<std::uint64_t>(mediaTime));
            } else {
                w.u32(static_cast<std::uint32_t>(segment));
                // A media time of -1 becomes 0xFFFFFFFF here, the format's mark for an empty edit.
                w.u32(static_cast<std::uint32_t>(mediaTime));
            }
            w.u32(0x10000);
        }
        w.close(elst);
        w.close(edts);
    }
    const std::size_t mdia = w.open("mdia");
    writeHeader(w, "mdhd", t.mdhdVersion, t.scale, 0, 4);
    std::size_t at = w.openFull("hdlr", 0, 0);
    w.u32(0);
    // The field is exactly four bytes: "abc" gets a space, a longer name is cut.
    const std::string handler = (t.handler + "    ").substr(0, 4);
    w.raw(handler);
    w.zeros(12 + 1);
    w.close(at);
    const std::size_t minf = w.open("minf");
    const std::size_t stbl = w.open("stbl");
    at = w.openFull("stts", 0, 0);
    w.u32(countOf(t, "stts", t.stts.size()));
    for (const auto& [count, delta] : t.stts) {
        w.u32(count);
        w.u32(delta);
    }
    w.close(at);
    if (t.stss) {
        at = w.openFull("stss", 0, 0);
        w.u32(countOf(t, "stss", t.stss->size()));
        for (std::uint32_t n : *t.stss) w.u32(n);
        w.close(at);
    }
    if (t.ctts) {
        at = w.openFull("ctts", t.cttsVersion, 0);
        w.u32(countOf(t, "ctts", t.ctts->size()));
        for (const auto& [count, offset] : *t.ctts) {
            w.u32(count);
            w.u32(offset);
        }
        w.close(at);
    }
    if (t.withStsz) {
        at = w.openFull("stsz", 0, 0);
        w.u32(t.sampleSize);
        // `sampleCount` wins over counts["stsz"], which wins over the number of sizes. The count
        // is written even when a common sample size leaves out the table below.
        w.u32(t.sampleCount.value_or(countOf(t, "stsz", t.sizes.size())));
        if (t.sampleSize == 0)
            for (std::uint32_t s : t.sizes) w.u32(s);
        w.close(at);
    }
    if (t.withStz2) {
        at = w.openFull("stz2", 0, 0);
        w.u32(16);
        w.u32(0);
        w.close(at);
    }
    if (t.withStsc) w.stsc(t.stsc, countOf(t, "stsc", t.stsc.size()));
    if (t.stco) w.chunkOffsets("stco", *t.stco, countOf(t, "stco", t.stco->size()));
    if (t.co64) w.chunkOffsets("co64", *t.co64, countOf(t, "co64", t.co64->size()));
    w.close(stbl);
    w.close(minf);
    w.close(mdia);
    w.close(trak);
}

}  // namespace

std::vector<std::uint8_t> indexMoov(const IndexMovie& movie) {
    // Only a reservation: a low estimate costs a reallocation, not a wrong result.
    std::size_t expected = 1024;
    for (const IndexTrak& t : movie.traks) {
        expected += 512 + 4 * t.sizes.size() + 12 * t.stsc.size() + 8 * t.stts.size();
        if (t.stco) expected += 4 * t.stco->size();
        if (t.co64) expected += 8 * t.co64->size();
        if (t.stss) expected += 4 * t.stss->size();
        if (t.ctts) expected += 8 * t.ctts->size();
    }
    std::vector<std::uint8_t> out;
    out.reserve(expected);
    BoxWriter w(out);
    std::size_t at = 0;
    if (movie.header64) {
        // Size field 1 announces a 64-bit size after the type. Its placeholder takes bytes 8 to 15
        // and is filled once the children are written.
        w.u32(1);
        w.u32(0x6D6F6F76);  // "moov"
        w.u64(0);
    } else {
        at = w.open("moov");
    }
    writeHeader(w, "mvhd", movie.mvhdVersion, movie.scale, movie.duration, 80);
    if (movie.cmov) {
        const std::size_t c = w.open("cmov");
        w.zeros(8);
        w.close(c);
    }
    for (const IndexTrak& t : movie.traks) writeTrak(w, t);
    if (movie.header64) {
        const std::uint64_t size = out.size();
        // Most significant byte first. The box starts at byte 0 of `out`, so the buffer's length
        // is its size.
        for (int k = 0; k < 8; ++k) out[8 + k] = static_cast<std::uint8_t>(size >> (56 - 8 * k));
    } else {
        w.close(at);
    }
    return out;
}

std::uint64_t interleaveChunks(IndexTrak& video, IndexTrak& sound, std::uint64_t at) {
    const std::vector<std::uint64_t> pictureAt = startsOf(video);
    const std::vector<std::uint64_t> soundAt = startsOf(sound);
    std::vector<std::uint64_t> pictures(samplesOf(video)), sounds(samplesOf(sound));
    std::size_t s = 0;
    for (std::size_t f = 0; f < pictures.size(); ++f) {
        pictures[f] = at;
        at += sizeOf(video, f);
        // Compared across the two timescales: start * picture scale < end * sound scale.
        const std::uint64_t end = pictureAt[std::min(f + 1, pictureAt.size() - 1)];
        // `s` runs on across pictures, so a sound is placed at most once. With picture scale 30
        // and delta 1, sound scale 48000 and delta 1024, the first picture takes sounds 0 and 1:
        // 1024 * 30 < 48000, 2048 * 30 is not.
        for (; s < sounds.size() && s < soundAt.size() && soundAt[s] * video.scale < end * sound.scale; ++s) {
            sounds[s] = at;
            at += sizeOf(sound, s);
        }
    }
    // Sound starting at or after the last picture's end was not placed and keeps offset 0.
    video.stco.reset();
    video.co64 = std::move(pictures);
    sound.stco.reset();
    sound.co64 = std::move(sounds);
    return at;
}

}  // namespace sonark::test
