// libFuzzer entry: the input is a whole file, read by the sniffing reader and
// by each structure reader on its own. Any crash, overrun or undefined
// arithmetic is a finding; so is a cleaned record that breaks its own rules.
#include "catalog/tags/ChunkTags.h"
#include "catalog/tags/FlacTags.h"
#include "catalog/tags/Id3v2Tag.h"
#include "catalog/tags/Mp4Tags.h"
#include "catalog/tags/OggTags.h"
#include "catalog/tags/TagReader.h"

#include <cstdlib>

namespace {

void check(const sonark::TrackTags& raw) {
    const sonark::TrackTags t = raw.cleaned();
    if (!t.isrc.isEmpty() && t.isrc.size() != 12) std::abort();
    if (!t.artHash.isEmpty() && t.artHash.size() != 24) std::abort();
    for (const auto& n : {t.trackNo, t.trackCount, t.discNo})
        if (n && *n < 1) std::abort();
    if (!(t.cleaned() == t)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    using namespace sonark;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TagReader::File file(bytes);
    check(TagReader::readTags(file));
    check(Id3v2Tag::parse(bytes));
    check(FlacTags::vorbisComments(bytes));
    check(Mp4Tags::fromMovie(bytes));
    check(OggTags::read(file));
    check(ChunkTags::infoList(bytes));
    check(ChunkTags::broadcastExtension(bytes));
    return 0;
}
