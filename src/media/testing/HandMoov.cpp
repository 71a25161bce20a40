/*
 * Builds MP4 boxes in memory from a description of one trak, down to sample tables whose counts
 * may disagree with their entries. Boxes are appended to a single buffer through BoxWriter: open
 * reserves the size field and returns its position, and close fills it in from what has been
 * written since. A box must therefore be closed before its next sibling starts. The standalone
 * trak and the single-trak moov share one trak writer.
 */
#include "media/testing/HandMoov.h"

#include "media/testing/BoxWriter.h"

#include <cstring>

namespace sonark::test {

namespace {

void writeMvhd(BoxWriter& w) {
    const std::size_t at = w.openFull("mvhd", 0, 0);
    w.u32(0);     // created
    w.u32(0);     // modified
    w.u32(1000);  // timescale
    w.u32(0);     // duration
    // Playback rate 1.0 in 16.16 fixed point.
    w.u32(0x10000);
    // Volume, reserved bytes, matrix and predefined fields: 72 bytes, which bring the version 0
    // box to its standard 108.
    w.zeros(2 + 10 + 36 + 24);
    w.u32(2);  // next track id
    w.close(at);
}

void writeTrak(BoxWriter& w, const HandMoov::Trak& t) {
    const std::size_t trak = w.open("trak");
    if (t.withTkhd) {
        // Bit 0 is the enabled flag that soundTrack tests; bit 1 stays set either way.
        const std::size_t at = w.openFull("tkhd", 0, t.enabled ? 0x3 : 0x2);
        w.zeros(80);
        w.close(at);
    }
    if (t.withMdia) {
        const std::size_t mdia = w.open("mdia");
        std::size_t at = w.openFull("mdhd", 0, 0);
        w.u32(0);
        w.u32(0);
        w.u32(48000);
        w.u32(0);
        w.u32(0);
        w.close(at);
        at = w.openFull("hdlr", 0, 0);
        // This field puts the handler type 8 bytes into the payload, where soundTrack reads it.
        w.u32(0);
        w.raw(t.handler);
        w.zeros(12 + 1);
        w.close(at);
        const std::size_t minf = w.open("minf");
        at = w.openFull("smhd", 0, 0);
        w.u32(0);
        w.close(at);
        const std::size_t stbl = w.open("stbl");
        at = w.openFull("stsd", 0, 0);
        w.u32(1);
        const std::size_t entry = w.open(t.format);
        w.zeros(6);
        w.u32(1 << 16);  // data reference 1, then the sound description's fields
        w.zeros(16);
        w.close(entry);
        w.close(at);
        at = w.openFull("stts", 0, 0);
        w.u32(0);
        w.close(at);
        if (t.withStsz) {
            at = w.openFull("stsz", 0, 0);
            w.u32(t.sampleSize);
            // With a fixed sampleSize and empty sizes, sampleCount has to be set: the fallback
            // writes 0, and Track::chunks then rejects the first chunk as "samples past table".
            w.u32(t.sampleCount.value_or(static_cast<std::uint32_t>(t.sizes.size())));
            if (t.sampleSize == 0)
                for (std::uint32_t s : t.sizes) w.u32(s);
            w.close(at);
        }
        if (t.withStsc) w.stsc(t.stsc, static_cast<std::uint32_t>(t.stsc.size()));
        // chunkCount replaces only the stored count, not the entries: 3 offsets with chunkCount 5
        // give a table that claims more than it holds. With both tables present, soundTrack picks
        // this one.
        if (t.stco) w.chunkOffsets("stco", *t.stco, t.chunkCount.value_or(static_cast<std::uint32_t>(t.stco->size())));
        if (t.co64) w.chunkOffsets("co64", *t.co64, t.chunkCount.value_or(static_cast<std::uint32_t>(t.co64->size())));
        w.close(stbl);
        w.close(minf);
        w.close(mdia);
    }
    w.close(trak);
}

}  // namespace

HandMoov::Bytes HandMoov::box(std::string_view type, const Bytes& payload) {
    Bytes out;
    BoxWriter w(out);
    const std::size_t at = w.open(type);
    w.bytes(payload);
    w.close(at);
    return out;
}

HandMoov::Bytes HandMoov::box64(std::string_view type, const Bytes& payload) {
    Bytes out;
    BoxWriter w(out);
    // Size 1 says that the real size follows the type as 64 bits. It is known up front, header
    // included (a 108-byte payload gives 124); close would overwrite the marker.
    w.u32(1);
    w.raw(type);
    w.u64(16 + payload.size());
    w.bytes(payload);
    return out;
}

HandMoov::Bytes HandMoov::fullBox(std::string_view type, int version, std::uint32_t flags, const Bytes& payload) {
    Bytes out;
    BoxWriter w(out);
    const std::size_t at = w.openFull(type, version, flags);
    w.bytes(payload);
    w.close(at);
    return out;
}

HandMoov::Bytes HandMoov::be32(std::uint32_t v) {
    Bytes out;
    BoxWriter(out).u32(v);
    return out;
}

HandMoov::Bytes HandMoov::be64(std::uint64_t v) {
    Bytes out;
    BoxWriter(out).u64(v);
    return out;
}

HandMoov::Bytes HandMoov::text(std::string_view s) { return Bytes(s.begin(), s.end()); }

HandMoov::Bytes HandMoov::cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

HandMoov::Bytes HandMoov::trak(const Trak& t) {
    Bytes out;
    BoxWriter w(out);
    writeTrak(w, t);
    return out;
}

HandMoov::Bytes HandMoov::moov(const std::vector<Bytes>& children, bool header64) {
    Bytes payload;
    BoxWriter w(payload);
    writeMvhd(w);
    for (const Bytes& c : children) w.bytes(c);
    return header64 ? box64("moov", payload) : box("moov", payload);
}

HandMoov::Bytes HandMoov::moovOf(const Trak& t) {
    Bytes out;
    // Only a capacity estimate, so that large tables don't regrow the buffer; 4096 covers the
    // fixed boxes.
    std::size_t expected = 4096 + 12 * t.stsc.size();
    if (t.sampleSize == 0) expected += 4 * t.sizes.size();
    if (t.stco) expected += 4 * t.stco->size();
    if (t.co64) expected += 8 * t.co64->size();
    out.reserve(expected);
    BoxWriter w(out);
    const std::size_t at = w.open("moov");
    writeMvhd(w);
    writeTrak(w, t);
    w.close(at);
    return out;
}

}  // namespace sonark::test
