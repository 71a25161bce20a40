/*
 * Holds the peaks of a sound in sorted order, packs them into a checksummed byte string, reads
 * such bytes back and cuts out shorter signatures. The constructor and the byte reader set up the
 * same rule by different means: peaks sorted and inside the sound's frames, the one dropping what
 * does not fit, the other throwing. Packing and slicing rely on that rule, since frames are stored
 * as steps from the peak before and slices are found by binary search. Ordinary and bass peaks run
 * on separate frame grids, so each list has its own frame count and its own run of steps.
 */
#include "signature/Signature.h"

#include "signature/Analysis.h"
#include "signature/BassBand.h"
#include "signature/SignatureFailure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sonark {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'S', 'N', 'K', 'S'};
// In order: magic, version, a zero byte, hop, sample rate, sample count and peak count, 20 bytes
// in all. The bass peak count is not part of it, as it follows the peaks.
constexpr std::size_t headerSize = 4 + 1 + 1 + 2 + 4 + 4 + 4;
constexpr std::size_t crcSize = 4;
// The fewest bytes a peak can take: a one-byte frame step, two of frequency, one of strength. The
// reader uses it to bound an announced count before reserving memory.
constexpr std::size_t minPeakSize = 1 + 2 + 1;
constexpr std::size_t minBassPeakSize = 1 + 1 + 1;
// The highest frequency a 16 kHz signal holds, in quarter hertz.
constexpr std::uint32_t maxQuarterHz = analysis::sampleRate / 2 * 4;

// The common reflected CRC-32, worked byte by byte from a table built on the first call. Changing
// the polynomial, the start value or the final inversion would make every stored signature read as
// damaged.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int j = 0; j < 8; ++j)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes into a buffer sized up front (GCC 12 warns falsely on byte vectors grown
// by push_back).
class Writer {
public:
    // The size must be exact: `u8` does not check for room, and `take` hands over the whole
    // buffer, so spare bytes would end up after the checksum.
    explicit Writer(std::size_t size) : out_(size) {}
    void u8(std::uint32_t v) { out_[pos_++] = std::uint8_t(v); }
    void u16(std::uint32_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            u8((v >> (8 * i)) & 0xFF);
    }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02. Zero still takes one byte, hence the do-while, and `varintSize` must count the same
    // way.
    void varint(std::uint32_t v) {
        do {
            std::uint32_t b = v & 0x7F;
            v >>= 7;
            u8(v ? (b | 0x80) : b);
        } while (v);
    }
    static std::size_t varintSize(std::uint32_t v) {
        std::size_t n = 1;
        while (v >>= 7)
            ++n;
        return n;
    }
    std::size_t position() const { return pos_; }
    std::vector<std::uint8_t> take() { return std::move(out_); }
    const std::uint8_t* data() const { return out_.data(); }

private:
    std::vector<std::uint8_t> out_;
    std::size_t pos_ = 0;
};

[[noreturn]] void bad(const char* why) {
    throw SignatureFailure(std::string("These fingerprint bytes cannot be read: ") + why + ".", "signature.unreadable");
}

// Bounds-checked reader over outside bytes.
class Reader {
public:
    // Only borrows the bytes, which must outlive the reader.
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t left() const { return size_ - pos_; }
    std::uint32_t u8() {
        need(1);
        return data_[pos_++];
    }
    std::uint32_t u16() {
        need(2);
        const std::uint32_t v = data_[pos_] | (std::uint32_t(data_[pos_ + 1]) << 8);
        pos_ += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    std::uint32_t varint() {
        // Five groups of seven bits make 35, so the sum is kept in 64 bits and a value past 32
        // bits is refused instead of being cut short.
        std::uint64_t v = 0;
        for (int i = 0; i < 5; ++i) {
            const std::uint32_t b = u8();
            v |= std::uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                if (v > std::numeric_limits<std::uint32_t>::max())
                    bad("a frame step is too large");
                return std::uint32_t(v);
            }
        }
        bad("a frame step runs on too long");
    }

private:
    // Called before every read, so `pos_` never passes `size_` and the subtraction in `left`
    // cannot wrap.
    void need(std::size_t n) {
        if (left() < n)
            bad("they end too early");
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

Signature::Signature(std::uint32_t samples, std::vector<Peak> peaks, std::vector<BassPeak> bassPeaks)
    : samples_(samples), peaks_(std::move(peaks)), bassPeaks_(std::move(bassPeaks)) {
    // The frame steps and the binary search in `slices` need this order. Removing peaks afterwards
    // keeps it; equal peaks all stay.
    std::sort(peaks_.begin(), peaks_.end());
    const std::uint32_t n = frames();
    peaks_.erase(std::remove_if(peaks_.begin(), peaks_.end(),
                                [n](const Peak& p) { return p.frame >= n || p.quarterHz > maxQuarterHz; }),
                 peaks_.end());
    std::sort(bassPeaks_.begin(), bassPeaks_.end());
    const std::uint32_t bassFrames = bassband::framesIn(samples_);
    std::erase_if(bassPeaks_, [bassFrames](const BassPeak& p) {
        return p.frame >= bassFrames || p.bin < bassband::lowBin || p.bin > bassband::highBin;
    });
}

std::uint32_t Signature::frames() const { return analysis::framesIn(samples_); }

// Taken from the sample count, not the last peak, so a sound without peaks keeps its length.
double Signature::duration() const { return double(samples_) / analysis::sampleRate; }

std::vector<std::uint8_t> Signature::dataRepresentation() const {
    // The extra 4 are the bass peak count. This first pass must mirror the writing below field by
    // field: a step plus 3 bytes for a peak, a step plus 2 for a bass peak.
    std::size_t size = headerSize + crcSize + 4;
    std::uint32_t previous = 0;
    for (const Peak& p : peaks_) {
        size += Writer::varintSize(p.frame - previous) + 3;
        previous = p.frame;
    }
    // Bass steps start again from frame 0; carried over from the last ordinary peak, the first
    // subtraction could wrap.
    previous = 0;
    for (const BassPeak& p : bassPeaks_) {
        size += Writer::varintSize(p.frame - previous) + 2;
        previous = p.frame;
    }
    Writer out(size);
    for (std::uint8_t b : magic)
        out.u8(b);
    out.u8(formatVersion);
    out.u8(0);
    out.u16(analysis::hop);
    out.u32(analysis::sampleRate);
    out.u32(samples_);
    out.u32(std::uint32_t(peaks_.size()));
    previous = 0;
    for (const Peak& p : peaks_) {
        out.varint(p.frame - previous);
        previous = p.frame;
        out.u16(p.quarterHz);
        out.u8(p.strength);
    }
    out.u32(std::uint32_t(bassPeaks_.size()));
    previous = 0;
    for (const BassPeak& p : bassPeaks_) {
        out.varint(p.frame - previous);
        previous = p.frame;
        out.u8(p.bin);
        out.u8(p.strength);
    }
    // The checksum covers everything written so far, magic and version included; position and sum
    // are taken before its own four bytes go in.
    out.u32(crc32(out.data(), out.position()));
    return out.take();
}

Signature Signature::fromData(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < headerSize + crcSize)
        bad("they are too short");
    if (!std::equal(magic.begin(), magic.end(), bytes.begin()))
        bad("they are not a Sonark fingerprint");
    // The version is judged before the checksum and the rest of the layout, so bytes of another
    // version get their own message. An older one also carries `outdatedCode`, by which a caller
    // can tell that the signature has to be made again.
    if (bytes[4] > formatVersion)
        bad("they were made by a newer version of Sonark");
    if (bytes[4] == 0)
        bad("their version is unknown");
    if (bytes[4] < formatVersion)
        throw SignatureFailure("These fingerprint bytes were made by an older version of Sonark and must be made again.",
                               outdatedCode);
    const std::size_t body = bytes.size() - crcSize;
    Reader tail(bytes.data() + body, crcSize);
    if (tail.u32() != crc32(bytes.data(), body))
        bad("they are damaged");
    // Skips the magic and version already checked, and stops short of the checksum.
    Reader in(bytes.data() + 5, body - 5);
    if (in.u8() != 0)
        bad("they use features this version does not know");
    if (in.u16() != std::uint32_t(analysis::hop) || in.u32() != std::uint32_t(analysis::sampleRate))
        bad("they use an analysis this version does not know");
    const std::uint32_t samples = in.u32();
    if (samples > maxSamples)
        bad("they cover too much sound");
    const std::uint32_t count = in.u32();
    // Dividing avoids the overflow that multiplying the count could bring: with 40 bytes left, at
    // most 10 peaks can follow. Without this bound a small input could make `reserve` ask for
    // gigabytes.
    if (count > in.left() / minPeakSize)
        bad("they announce more peaks than they hold");
    const std::uint32_t frames = analysis::framesIn(samples);
    std::vector<Peak> peaks;
    peaks.reserve(count);
    // In 64 bits, so that a huge step lands past the end and is refused rather than wrapping round
    // to a valid frame.
    std::uint64_t frame = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        frame += in.varint();
        if (frame >= frames)
            bad("a peak lies past the end of the sound");
        Peak p;
        p.frame = std::uint32_t(frame);
        const std::uint32_t q = in.u16();
        if (q > maxQuarterHz)
            bad("a peak lies above the highest frequency");
        p.quarterHz = std::uint16_t(q);
        p.strength = std::uint8_t(in.u8());
        // Steps cannot go backwards, so this catches peaks out of order within one frame. Equal
        // neighbours pass, as the constructor keeps them too.
        if (!peaks.empty() && p < peaks.back())
            bad("the peaks are out of order");
        peaks.push_back(p);
    }
    const std::uint32_t bassCount = in.u32();
    if (bassCount > in.left() / minBassPeakSize)
        bad("they announce more bass peaks than they hold");
    const std::uint32_t bassFrames = bassband::framesIn(samples);
    std::vector<BassPeak> bass;
    bass.reserve(bassCount);
    frame = 0;
    for (std::uint32_t i = 0; i < bassCount; ++i) {
        frame += in.varint();
        if (frame >= bassFrames)
            bad("a bass peak lies past the end of the sound");
        BassPeak p;
        p.frame = std::uint32_t(frame);
        p.bin = std::uint8_t(in.u8());
        if (p.bin < bassband::lowBin || p.bin > bassband::highBin)
            bad("a bass peak lies outside the bass band");
        p.strength = std::uint8_t(in.u8());
        if (!bass.empty() && p < bass.back())
            bad("the bass peaks are out of order");
        bass.push_back(p);
    }
    if (in.left() != 0)
        bad("they hold more than they announce");
    // Filled directly, without sorting or dropping, because the checks above have already proved
    // what the constructor would establish.
    Signature s;
    s.samples_ = samples;
    s.peaks_ = std::move(peaks);
    s.bassPeaks_ = std::move(bass);
    return s;
}

std::vector<Signature> Signature::slices(double from, double duration, double stride) const {
    const double frameSeconds = double(analysis::hop) / analysis::sampleRate;
    // A stride of at least one hop rounds to one or more, so the loop below always moves on; a
    // negative start could not become a frame number.
    if (!std::isfinite(from) || !std::isfinite(duration) || !std::isfinite(stride) || from < 0 ||
        duration < frameSeconds || stride < frameSeconds)
        throw SignatureFailure("A fingerprint cannot be sliced that way.", "signature.slice");
    std::vector<Signature> out;
    const double total = double(samples_);
    // Positions in whole hops, so every slice keeps the frames of the grid.
    const double hop = analysis::hop;
    const double startHops = std::round(from * analysis::sampleRate / hop);
    const double lengthHops = std::round(duration * analysis::sampleRate / hop);
    const double strideHops = std::round(stride * analysis::sampleRate / hop);
    // For a sound of 100 hops, a length of 40 and a stride of 30 give slices at 0, 30 and 60. With
    // 110 hops a fourth starts at 90 and is only 20 long. A start at or past the end gives none.
    for (double s = startHops; s * hop < total; s += strideHops) {
        const double start = s * hop;
        const double length = std::min(lengthHops * hop, total - start);
        const std::uint32_t first = std::uint32_t(s);
        const std::uint32_t sliceFrames = analysis::framesIn(std::uint64_t(length));
        std::vector<Peak> part;
        // The lowest peak the first frame could hold, so the search lands on the first peak at or
        // after the slice's start.
        auto it = std::lower_bound(peaks_.begin(), peaks_.end(), Peak{first, 0, 0});
        for (; it != peaks_.end() && it->frame < std::uint64_t(first) + sliceFrames; ++it) {
            Peak p = *it;
            p.frame -= first;
            part.push_back(p);
        }
        // The bass frames wholly inside the slice, timed from the bass frame
        // nearest its start.
        std::vector<BassPeak> bass;
        const double lowStart = start / bassband::decimation, lowEnd = (start + length) / bassband::decimation;
        // A slice's start need not fall on the bass grid, so bass times may move by up to half a
        // bass hop. Starting at bass frame 2.3, the shift is 2 and the first whole frame, 3,
        // becomes 1; starting at 2.6, the shift is 3 and it becomes 0.
        const auto shift = std::uint32_t(std::lround(lowStart / bassband::hop));
        for (const BassPeak& b : bassPeaks_) {
            const double from = double(b.frame) * bassband::hop;
            if (from >= lowStart && from + bassband::frameSize <= lowEnd && b.frame >= shift)
                bass.push_back({b.frame - shift, b.bin, b.strength});
        }
        out.emplace_back(std::uint32_t(length), std::move(part), std::move(bass));
        // Once a slice reaches the end, later starts would only repeat parts of its tail.
        if (start + length >= total)
            break;
    }
    return out;
}

}  // namespace sonark
