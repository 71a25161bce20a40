/*
 * Plans the sound of a movie behind a ByteSource from its index instead of the whole file. prepare
 * reads the head, lets topBoxes walk the top-level boxes, fetches the moov and a small ftyp, and
 * hands both to planFromMoov, which works without the source. Reads go through readCounted, whose
 * Counters prepare copies into the finished plan. prepare and planFromMoov turn a MovieFailure
 * into the remote reader's Failure, while topBoxes lets it out unchanged.
 */
#include "dropbox/remote/RemoteAudio.h"

#include "core/DropboxMomentFailure.h"
#include "media/movie/MovieBoxes.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

namespace sonark::RemoteAudio {

namespace {

// Nothing is checked here: from + count must not exceed the size of the bytes, which boxBytes
// ensures before it calls.
std::vector<std::uint8_t> copied(const QByteArray& bytes, std::int64_t from, std::int64_t count) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + from;
    return {data, data + count};
}

Bytes view(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// The bytes of `box` from the head when it holds them all, else one counted read.
std::vector<std::uint8_t> boxBytes(const Box& box, const QByteArray& head, ByteSource& source, Counters& counters,
                                   std::stop_token stop) {
    // A box that straddles the end of the head is fetched whole from its start; the part already
    // held is not reused.
    if (box.end() <= head.size()) return copied(head, box.start, box.size);
    const QByteArray bytes = readCounted({box.start, box.end()}, source, counters, std::move(stop));
    return copied(bytes, 0, bytes.size());
}

}  // namespace

// `layout` picks the failure kind for too many boxes and for a truncated header only; a wrong box
// size is corrupt and a moof is fragmented whatever it says.
std::vector<Box> topBoxes(std::int64_t length, const QByteArray& head, ByteSource& source, Counters& counters,
                          std::stop_token stop, MovieFailure::Case layout) {
    const auto layoutFailure = [layout](std::string what) {
        return layout == MovieFailure::Case::unsupported ? MovieFailure::unsupported(std::move(what))
                                                         : MovieFailure::corrupt(std::move(what));
    };
    std::vector<Box> top;
    for (std::int64_t pos = 0; pos < length;) {
        if (top.size() >= static_cast<std::size_t>(kMaxTopBoxes)) throw layoutFailure("too many boxes");
        QByteArray header;
        // Sixteen bytes cover both header forms. Near the end of the file fewer may remain: in a
        // 100-byte file, a box at 92 needs 108, so bytes 92 to 100 are read again even if the head
        // holds them.
        if (pos + 16 <= head.size()) header = head.mid(pos, 16);
        else header = readCounted({pos, std::min(length, pos + 16)}, source, counters, stop);
        if (header.size() < 8) throw layoutFailure("truncated box");
        const Bytes bytes = view(header);
        const std::int64_t size32 = uint32(0, bytes);
        const std::string type = fourCC(4, bytes);
        std::int64_t size = 0;
        std::int64_t headerLength = 8;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits; 0 means that
        // the box runs to the end of the file. With length 1000, a zero-sized box at 900 gets size
        // 100 and ends the walk.
        if (size32 == 1) {
            size = uint64(8, bytes);
            headerLength = 16;
        } else {
            size = size32 == 0 ? length - pos : size32;
        }
        // Comparing with length - pos avoids a sum that could overflow. The lower bound keeps pos
        // moving by at least 8, so the loop ends, and exactly at length.
        if (size < headerLength || size > length - pos) throw MovieFailure::corrupt("box " + type + " size");
        if (type == "moof") throw MovieFailure::fragmented();
        top.push_back({type, pos, headerLength, size});
        pos += size;
    }
    return top;
}

Failure toRemote(const MovieFailure& failure) {
    const QString detail = QString::fromStdString(failure.detail());
    switch (failure.kind()) {
    case Failure::Case::unsupported: return Failure::unsupported(detail);
    case Failure::Case::corrupt: return Failure::corrupt(detail);
    case Failure::Case::tooBig: return Failure::tooBig(failure.bytes());
    default: return Failure::of(failure.kind());
    }
}

// Returns a pointer because the results have two unrelated uses of type: four kinds become a
// moment failure, the rest stay a remote Failure.
std::exception_ptr toMoment(const MovieFailure& failure) {
    using Moment = DropboxMoment::Failure;
    switch (failure.kind()) {
    case Failure::Case::unsupported: return std::make_exception_ptr(Moment::unsupported(failure.detail()));
    case Failure::Case::tooBig: return std::make_exception_ptr(Moment::tooBig(failure.bytes()));
    case Failure::Case::fragmented: return std::make_exception_ptr(Moment::fragmented());
    case Failure::Case::notMovie: return std::make_exception_ptr(Moment::notMovie());
    default: return std::make_exception_ptr(toRemote(failure));
    }
}

QByteArray readCounted(Range range, ByteSource& source, Counters& counters, std::stop_token stop) {
    QByteArray bytes = source.read({range.lower, range.length()}, std::move(stop));
    // A short answer throws before the counters change, so they cover complete reads only.
    if (bytes.size() != range.length()) throw Failure::of(Failure::Case::truncated);
    counters.fetched += bytes.size();
    counters.requests += 1;
    return bytes;
}

// `moov` is the whole box with its own header, and `moovHeader` says where its children start: 8,
// or 16 for the 64-bit size form. The plan's fetched and requests are not set here; prepare fills
// them in.
Prepared planFromMoov(std::int64_t length, std::vector<std::uint8_t> ftyp, std::vector<std::uint8_t> moov,
                      std::int64_t moovHeader, std::int64_t limit) {
    try {
        Prepared plan;
        plan.kids = boxes(0, moovHeader, static_cast<std::int64_t>(moov.size()), moov);
        // A cmov holds the movie's index in compressed form, so its tracks cannot be read from
        // these bytes.
        if (firstBox(plan.kids, "cmov")) throw MovieFailure::unsupported("compressed index");
        std::vector<Box> traks;
        for (const Box& kid : plan.kids)
            if (kid.type == "trak") traks.push_back(kid);
        plan.track = soundTrack(moov, traks);
        plan.chunks = plan.track.chunks(moov, length);
        plan.audioBytes = soundBytes(plan.chunks, limit);
        plan.length = length;
        // The vectors are moved only now, because the track, the chunks and the child boxes above
        // are all worked out from `moov`.
        plan.ftyp = std::move(ftyp);
        plan.moov = std::move(moov);
        plan.moovHeader = moovHeader;
        return plan;
    } catch (const MovieFailure& failure) {
        throw toRemote(failure);
    }
}

Prepared prepare(ByteSource& source, std::int64_t limit, std::stop_token stop) {
    const std::int64_t length = source.length();
    if (length < 17) throw Failure::of(Failure::Case::notMovie);
    Counters counters;
    std::vector<std::uint8_t> ftyp;
    std::vector<std::uint8_t> moov;
    std::int64_t moovHeader = 8;
    try {
        // If the moov lies beyond the head and only its header is missed there, a moov of
        // 2,000,000 bytes costs three requests: the head, 16 bytes of header, then the whole box,
        // or 2,000,016 bytes past the head.
        const QByteArray head = readCounted({0, std::min(length, kHeadBytes)}, source, counters, stop);
        const std::vector<Box> top = topBoxes(length, head, source, counters, stop);
        const Box* moovBox = firstBox(top, "moov");
        if (!moovBox) throw MovieFailure::notMovie();
        // Checked on the declared size, before the index is fetched or allocated.
        if (moovBox->size > kMaxMoovBytes)
            throw MovieFailure::unsupported("index " + std::to_string(moovBox->size / 1'000'000) + " MB");
        moov = boxBytes(*moovBox, head, source, counters, stop);
        moovHeader = moovBox->header;
        // A missing or oversized ftyp is no failure; the plan then carries an empty one.
        if (const Box* ftypBox = firstBox(top, "ftyp"); ftypBox && ftypBox->size <= kMaxFtypBytes)
            ftyp = boxBytes(*ftypBox, head, source, counters, stop);
    } catch (const MovieFailure& failure) {
        throw toRemote(failure);
    }
    Prepared plan = planFromMoov(length, std::move(ftyp), std::move(moov), moovHeader, limit);
    plan.fetched = counters.fetched;
    plan.requests = counters.requests;
    return plan;
}

}  // namespace sonark::RemoteAudio
