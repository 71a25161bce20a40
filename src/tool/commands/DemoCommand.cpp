#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "index/Index.h"
#include "index/IndexTracks.h"
#include "recognition/CatalogSnapshot.h"
#include "recognition/FingerprintReference.h"
#include "recognition/SessionPool.h"
#include "recognition/WindowFileAsset.h"
#include "recognition/WindowReader.h"
#include "tool/ToolCommand.h"

#include <QFile>

#include <cmath>
#include <cstdint>
#include <future>
#include <vector>

namespace sonark::tool {
namespace {

// The built-in demo: a small catalog of made-up tracks and one "video" whose
// sound carries one of them, run through the same reading and matching that
// a scan uses. Everything is synthesised here, so the demo needs no files.

constexpr int rate = 16000;  // the rate the reader and the engine work at

// A deterministic generator, so every run makes the same sound.
struct Lcg {
    std::uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
};

// Music-like sound: a melody with harmonics over a changing chord and a beat.
std::vector<float> song(std::uint32_t seed, double seconds) {
    Lcg lcg{seed * 2654435761u + 7};
    const std::size_t frames = std::size_t(seconds * rate);
    std::vector<float> out(frames, 0.f);
    const double scale[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16};
    const double root = 196.0 * std::pow(2.0, double(seed % 7) / 12.0);
    std::size_t at = 0;
    while (at < frames) {
        const double noteSeconds = 0.18 + 0.3 * lcg.next();
        const std::size_t length = std::min(frames - at, std::size_t(noteSeconds * rate));
        const double melody = root * 2 * std::pow(2.0, scale[std::size_t(lcg.next() * 10) % 10] / 12.0);
        const double bass = root / 2 * std::pow(2.0, scale[std::size_t(lcg.next() * 5) % 5] / 12.0);
        for (std::size_t i = 0; i < length; ++i) {
            const double t = double(i) / rate;
            const double envelope = std::exp(-3.0 * t) * std::min(1.0, t * 200);
            double v = 0;
            for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * melody * h * t) / h;
            v = 0.35 * envelope * v + 0.2 * std::sin(2 * M_PI * bass * t);
            if (i < 800) v += 0.3 * (lcg.next() - 0.5) * (1 - double(i) / 800);  // a drum-like onset
            out[at + i] += float(v);
        }
        at += length;
    }
    return out;
}

bool writeWav(const QString& path, const std::vector<float>& samples) {
    QByteArray data;
    data.reserve(qsizetype(samples.size() * 2));
    for (float s : samples) {
        const auto v = std::int16_t(std::lround(std::clamp(s, -1.f, 1.f) * 32767));
        data.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    auto le = [](std::uint32_t v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    auto le32 = [&](std::uint32_t v) { return le(v, 4); };
    auto le16 = [&](std::uint16_t v) { return le(v, 2); };
    QByteArray wav = "RIFF" + le32(std::uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                     le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(std::uint32_t(data.size())) +
                     data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

QString clock(double seconds) {
    const int s = int(std::lround(seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

int runDemo(QTextStream& out) {
    const QString folder = MacPaths::folder(QStringLiteral("Demo"));
    const QStringList titles{QStringLiteral("Blue Hour"), QStringLiteral("Glass River"), QStringLiteral("Night Train"),
                             QStringLiteral("Paper Moon"), QStringLiteral("Salt and Stone")};
    const int heardTrack = 2;        // "Night Train"
    const double heardFrom = 20.0;   // from its 20 s point...
    const double heardAt = 14.0;     // ...enters the video at 14 s
    const double heardFor = 36.0;

    out << "Sonark demo in " << MacPaths::base() << "\n\n";
    auto index = Index::open(MacPaths::index());

    out << "Catalog:\n";
    std::vector<std::vector<float>> songs;
    for (int i = 0; i < titles.size(); ++i) {
        songs.push_back(song(std::uint32_t(i + 1), 90));
        const QString file = folder + QStringLiteral("/%1.wav").arg(titles[i]);
        if (!writeWav(file, songs.back())) throw Failure("Could not write " + file.toStdString());
        const QString id = QStringLiteral("demo-%1").arg(i + 1);
        if (index->meta(QStringLiteral("demo.") + id)) {
            out << "  " << titles[i] << " (already in the catalog)\n";
            continue;
        }
        const Fingerprint::Reference reference = Fingerprint::reference(file);
        IndexTracks::NewTrack track;
        track.id = id;
        track.title = titles[i];
        track.artist = QStringLiteral("The Demo Band");
        track.release = QStringLiteral("Demo Sessions");
        track.sourcePath = file;
        track.fileName = file.section(u'/', -1);
        track.duration = reference.duration;
        track.signature = reference.signature;
        track.waveform = reference.waveform;
        track.epoch = index->tracks().nextEpoch();
        track.size = QFile(file).size();
        index->tracks().addTrack(track);
        index->setMeta(QStringLiteral("demo.") + id, QStringLiteral("1"));
        out << "  " << titles[i] << " (" << clock(reference.duration) << ", " << reference.signature.size()
            << " bytes of fingerprint)\n";
    }

    // The video's sound: room noise, then the track, then room noise again.
    std::vector<float> video(std::size_t(60 * rate));
    Lcg noise{99};
    for (float& v : video) v = 0.02f * (noise.next() - 0.5f);
    const auto& source = songs[heardTrack];
    for (std::size_t i = 0; i < std::size_t(heardFor * rate); ++i)
        video[std::size_t(heardAt * rate) + i] += 0.8f * source[std::size_t(heardFrom * rate) + i];
    const QString videoFile = folder + QStringLiteral("/Party video.wav");
    if (!writeWav(videoFile, video)) throw Failure("Could not write " + videoFile.toStdString());
    out << "\nVideo: " << videoFile << " (1:00)\n";

    const WindowReader::Output read = WindowReader::read(std::make_shared<WindowReader::FileAsset>(videoFile.toStdString()));
    out << "Read " << read.signatures.size() << " windows of 12 s every 6 s, musicness "
        << QString::number(read.musicness, 'f', 2) << "\n";

    const std::vector<IndexTracks::CatalogEntry> entries = index->tracks().catalogEntries(0);
    const qint64 epoch = index->tracks().nextEpoch() - 1;
    CatalogSnapshot snapshot = CatalogSnapshot::build(entries, epoch, CatalogSnapshot::shardLimit);
    const qint64 sessions = SessionPool::sessionsPerShard(snapshot.shards, 1);
    SessionPool pool(std::move(snapshot), sessions);
    pool.warmUp();
    const auto heard = pool.match(read.signatures, SessionPool::matchLimit(read.signatures.size()));
    if (!heard) {
        out << "The match did not finish.\n";
        return 1;
    }
    out << "\nFinds:\n";
    if (heard->hits.empty()) out << "  nothing heard\n";
    for (const Fingerprint::Hit& hit : heard->hits) {
        QString title = hit.trackID;
        for (const IndexTracks::CatalogEntry& e : entries)
            if (e.id == hit.trackID) title = e.title;
        out << "  " << title << ": heard at " << clock(hit.clipStart) << " in the video, from "
            << clock(hit.trackOffset) << " of the track, in " << hit.windows << " windows\n";
    }
    journal(QStringLiteral("demo.result"), {{QStringLiteral("finds"), qint64(heard->hits.size())}});
    return 0;
}

int demo(const QStringList&, QTextStream& out, QTextStream&) {
    // Reading and matching block; they never run on the main thread.
    return std::async(std::launch::async, [&out] { return runDemo(out); }).get();
}

const ToolCommand::Register registered{
    {QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("run the built-in demo"), demo}};

}  // namespace
}  // namespace sonark::tool
