#include "core/AnalysisRate.h"
#include "core/FileNames.h"
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "index/Index.h"
#include "index/IndexTracks.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"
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
// a scan uses. Everything is synthesised by the test kit's synthesiser, so the
// demo needs no files.

constexpr int rate = analysisRate;  // the rate the reader and the engine work at

// Writes mono sound at the analysis rate as a 16-bit WAV file.
void writeWav(const QString& path, const std::vector<float>& samples) {
    try {
        test::MediaFixtures::writeAudio(fileSystemName(path).toStdString(), test::Sound{samples, rate, 1},
                                        test::MediaFixtures::Kind::wav);
    } catch (const std::exception&) {
        throw Failure("Could not write " + path.toStdString());
    }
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
        songs.push_back(test::render(test::makeSong(std::uint64_t(i + 1), 90)));
        const QString file = folder + QStringLiteral("/%1.wav").arg(titles[i]);
        writeWav(file, songs.back());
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
    std::vector<float> video = test::whiteNoise(99, 60, 0.01);
    const auto& source = songs[heardTrack];
    for (std::size_t i = 0; i < std::size_t(heardFor * rate); ++i)
        video[std::size_t(heardAt * rate) + i] += 0.8f * source[std::size_t(heardFrom * rate) + i];
    const QString videoFile = folder + QStringLiteral("/Party video.wav");
    writeWav(videoFile, video);
    out << "\nVideo: " << videoFile << " (1:00)\n";

    const WindowReader::Output read = WindowReader::read(std::make_shared<WindowReader::FileAsset>(fileSystemName(videoFile).toStdString()));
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
