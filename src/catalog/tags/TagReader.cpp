#include "catalog/tags/TagReader.h"

#include "catalog/tags/ChunkTags.h"
#include "catalog/tags/FlacTags.h"
#include "catalog/tags/Id3v2Tag.h"
#include "catalog/tags/Mp4Tags.h"
#include "catalog/tags/OggTags.h"
#include "catalog/tags/TagText.h"
#include "core/FileNames.h"

#include <QFile>

#include <sys/stat.h>

namespace sonark::TagReader {

namespace {

// A file that begins with an ID3v2 tag: the tag, then any FLAC metadata right
// after it, which fills only what the tag lacks.
TrackTags leadingId3(const File& file) {
    const QByteArray header = file.read(0, 10);
    if (header.size() < 10) return {};
    quint64 total = quint64(tagtext::syncsafe(header, 6)) + 10;
    if (static_cast<quint8>(header[5]) & 0x10) total += 10;  // footer
    TrackTags tags = Id3v2Tag::parse(file.read(0, static_cast<qint64>(std::min<quint64>(total, maxTagBytes))));
    if (file.read(total, 4) == "fLaC") tags.fillEmpty(FlacTags::read(file, total));
    return tags;
}

// The content modification date in seconds since 1970, or none.
std::optional<double> modificationDate(const QString& path) {
    struct stat st {};
    if (::stat(fileSystemName(path).constData(), &st) != 0) return std::nullopt;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

TrackTags readTags(const File& file) {
    const QByteArray head = file.read(0, 12);
    if (head.size() < 4) return {};
    if (head.startsWith("ID3")) return leadingId3(file);
    if (head.startsWith("RIFF") || head.startsWith("RF64")) return ChunkTags::readWav(file);
    if (head.startsWith("FORM")) return ChunkTags::readAiff(file);
    if (head.startsWith("fLaC")) return FlacTags::read(file, 0);
    if (head.size() >= 8 && head.mid(4, 4) == "ftyp") return Mp4Tags::read(file);
    if (head.startsWith("OggS")) return OggTags::read(file);
    return {};
}

TrackTags read(const QString& path) {
    TrackTags tags;
    {
        const File file = File::open(path);
        if (file.isOpen()) tags = readTags(file);
    }  // closed here, before the date is looked at
    tags = tags.cleaned();
    tags.fileDate = modificationDate(path);
    return tags;
}

}  // namespace sonark::TagReader
