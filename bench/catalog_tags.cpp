// Cost of reading one track file's tags, for sizing the import's lanes: a tag
// with a large cover picture (the hash dominates), a WAV with many chunks and
// an M4A item list. Files are held in memory so that only parsing is timed.
#include "catalog/tags/TagReader.h"

#include <benchmark/benchmark.h>

namespace {

using sonark::TagReader::File;

// The cast to char keeps the low eight bits of each shift, so 300 gives 00 00 01 2C.
QByteArray be32(quint32 v) {
    QByteArray out;
    for (int shift : {24, 16, 8, 0}) out += char(v >> shift);
    return out;
}
QByteArray le32(quint32 v) {
    QByteArray out;
    for (int shift : {0, 8, 16, 24}) out += char(v >> shift);
    return out;
}
// ID3 tag sizes carry seven bits a byte with the top bit clear: 300 is 2 * 128 + 44, so 00 00 02
// 2C.
QByteArray syncsafe(quint32 v) {
    QByteArray out;
    for (int shift : {21, 14, 7, 0}) out += char((v >> shift) & 0x7F);
    return out;
}
// The size leaves out the frame's own ten-byte header, unlike box(), whose size includes its
// eight.
QByteArray frame(const char* id, const QByteArray& data) { return QByteArray(id, 4) + be32(quint32(data.size())) + QByteArray(2, '\0') + data; }
QByteArray box(const QByteArray& type, const QByteArray& payload) { return be32(quint32(payload.size() + 8)) + type + payload; }

QByteArray id3WithCover(int pictureBytes) {
    QByteArray body;
    for (const char* id : {"TIT2", "TPE1", "TPE2", "TALB", "TPUB", "TSRC", "TYER", "TDAT"})
        body += frame(id, QByteArray(1, '\0') + "Some text of a tag");
    body += frame("TRCK", QByteArray(1, '\0') + "3/12");
    // The zero bytes are added as separate chars, since a string literal would end at the first
    // one.
    body += frame("APIC", QByteArray(1, '\0') + "image/jpeg" + '\0' + char(3) + "cover" + '\0' + QByteArray(pictureBytes, 'p'));
    // The explicit length 6 keeps the header's two zero bytes.
    return QByteArray("ID3\x03\x00\x00", 6) + syncsafe(quint32(body.size())) + body;
}

QByteArray wavWithChunks() {
    QByteArray chunks;
    // Chunk data here has an even length (32, 10, 94), so RIFF needs no padding byte.
    for (int i = 0; i < 60; ++i) chunks += QByteArray("junk") + le32(32) + QByteArray(32, 'j');
    QByteArray list = "INFO";
    for (const char* id : {"INAM", "IART", "IPRD", "ICMT", "ICRD"}) list += QByteArray(id, 4) + le32(10) + "Some text.";
    chunks += QByteArray("LIST") + le32(quint32(list.size())) + list;
    // The RIFF size counts "WAVE" and the chunks, not its own first eight bytes: 4 + 2502 = 2506.
    return QByteArray("RIFF") + le32(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}

QByteArray m4a() {
    QByteArray items;
    // Splitting the literal stops the hex escape from swallowing a following A, a or d as another
    // digit.
    for (const char* type : {"\xA9nam", "\xA9" "ART", "\xA9" "alb", "aART", "\xA9" "day"})
        items += box(QByteArray(type, 4), box("data", be32(1) + be32(0) + "Some text of a tag"));
    // Four bytes of version and flags precede the child boxes of meta.
    const QByteArray meta = box("meta", be32(0) + box("hdlr", QByteArray(25, '\0')) + box("ilst", items));
    return box("ftyp", "M4A " + be32(0)) + box("moov", box("mvhd", QByteArray(100, '\0')) + box("udta", meta));
}

void readAndClean(benchmark::State& state, const QByteArray& bytes) {
    const File file(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(sonark::TagReader::readTags(file).cleaned());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_Id3WithCover(benchmark::State& state) { readAndClean(state, id3WithCover(int(state.range(0)))); }
// With 0 the picture frame stays but holds no image data, giving the baseline for the larger
// covers.
BENCHMARK(BM_Id3WithCover)->Arg(0)->Arg(64 * 1024)->Arg(2 * 1024 * 1024);

void BM_WavWith60Chunks(benchmark::State& state) { readAndClean(state, wavWithChunks()); }
BENCHMARK(BM_WavWith60Chunks);

void BM_M4aItemList(benchmark::State& state) { readAndClean(state, m4a()); }
BENCHMARK(BM_M4aItemList);

}  // namespace
