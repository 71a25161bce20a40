// The built-in demo: the label's whole job, headless, on made-up material. It
// writes a catalog of made-up tracks and a folder of generated videos (some
// carrying a catalog track under speech or street noise), then runs the
// commands a person would type, each as a process of its own on the same data
// folder: add-tracks, add-footage, report and finds.

#include "core/AnalysisRate.h"
#include "core/FileNames.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <cstdint>
#include <future>
#include <vector>

namespace sonark::tool {
namespace {

using test::MediaFixtures;

constexpr int rate = analysisRate;  // the rate the synthesiser renders at

struct DemoTrack {
    const char* title;
    const char* release;
    MediaFixtures::Kind kind;
    const char* extension;
};

// Eight tracks in four formats (WAV, FLAC, M4A, MP3), each tagged with its
// title, artist and release; the seeds of the synthesiser are the tracks'
// places in this list.
const std::vector<DemoTrack>& demoTracks() {
    using K = MediaFixtures::Kind;
    static const std::vector<DemoTrack> tracks{
        {"Blue Hour", "Demo Sessions", K::wav, "wav"},        {"Glass River", "Demo Sessions", K::flac, "flac"},
        {"Night Train", "Demo Sessions", K::m4a, "m4a"},      {"Paper Moon", "Demo Sessions", K::mp3, "mp3"},
        {"Salt and Stone", "Demo Sessions", K::flac, "flac"}, {"Copper Sky", "Late Lights", K::flac, "flac"},
        {"Low Tide", "Late Lights", K::wav, "wav"},           {"Slow Orbit", "Late Lights", K::mp3, "mp3"},
    };
    return tracks;
}

constexpr double songSeconds = 50;  // tracks under 45 s are left out as loops or teasers

std::vector<float> demoSong(std::size_t place) { return test::render(test::makeSong(std::uint64_t(place + 1), songSeconds)); }

QString clock(double seconds) {
    const int s = int(std::lround(seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Writes through a hidden name and renames, so that a demo stopped half-way
// leaves no half-written file for the next run to take as made.
template <typename Write>
void writeOnce(const QString& path, Write write) {
    if (QFile::exists(path)) return;
    const QString part = QFileInfo(path).absolutePath() + QStringLiteral("/.part-") + QFileInfo(path).fileName();
    QFile::remove(part);
    try {
        write(fileSystemName(part).toStdString());
    } catch (const std::exception&) {
        QFile::remove(part);
        throw Failure("Could not write " + path.toStdString());
    }
    if (!QFile::rename(part, path)) throw Failure("Could not write " + path.toStdString());
}

// One generated video: what it is made of, said in the demo's listing.
struct DemoVideo {
    QString name;
    QString holds;
    std::vector<float> sound;
};

std::vector<DemoVideo> demoVideos() {
    std::vector<DemoVideo> videos;
    // Night Train from its 8 s point enters at 0:12, with people talking over it.
    {
        std::vector<float> sound = test::whiteNoise(101, 45, 0.005);
        const std::vector<float> music = test::excerpt(demoSong(2), 8, 30);
        const std::vector<float> speech = test::speechLike(102, 30);
        const std::vector<float> mixed = test::mixAt(speech, music, -6);
        for (std::size_t i = 0; i < mixed.size(); ++i) sound[std::size_t(12 * rate) + i] += 0.5f * mixed[i];
        videos.push_back({QStringLiteral("Beach day.mp4"), QStringLiteral("Night Train from 0:08, at 0:12, under speech"),
                          std::move(sound)});
    }
    // Glass River from its start enters at 0:05, under street noise.
    {
        std::vector<float> sound = test::whiteNoise(103, 35, 0.05);
        const std::vector<float> music = test::excerpt(demoSong(1), 0, 30);
        for (std::size_t i = 0; i < music.size(); ++i) sound[std::size_t(5 * rate) + i] += 0.6f * music[i];
        videos.push_back({QStringLiteral("Skate park.mp4"), QStringLiteral("Glass River from 0:00, at 0:05, under street noise"),
                          std::move(sound)});
    }
    videos.push_back({QStringLiteral("Birthday.mp4"), QStringLiteral("music that is not in the catalog"),
                      test::render(test::makeSong(77, 30))});
    videos.push_back({QStringLiteral("Interview.mp4"), QStringLiteral("speech only"), test::speechLike(104, 25)});
    videos.push_back({QStringLiteral("Quiet room.mp4"), QStringLiteral("near silence"), test::whiteNoise(105, 15, 0.001)});
    return videos;
}

// Writes the catalog and the footage folders under `folder` (what is there
// already is kept: a second run reads nothing new).
void writeMaterial(const QString& folder, QTextStream& out) {
    const QString catalog = folder + QStringLiteral("/Catalog");
    const QString footage = folder + QStringLiteral("/Footage");
    QDir().mkpath(catalog);
    QDir().mkpath(footage);

    out << "Made-up catalog: " << catalog << "\n";
    for (std::size_t i = 0; i < demoTracks().size(); ++i) {
        const DemoTrack& t = demoTracks()[i];
        const QString name = QString::fromUtf8(t.title) + u'.' + QString::fromLatin1(t.extension);
        writeOnce(catalog + u'/' + name, [&](const std::string& path) {
            MediaFixtures::writeAudio(path, test::Sound{demoSong(i), rate, 1}, t.kind,
                                      {{"title", t.title}, {"artist", "The Demo Band"}, {"album", t.release}});
        });
        out << "  " << name << "  " << t.title << ", The Demo Band, " << t.release << " (" << clock(songSeconds) << ")\n";
    }
    out << "Generated footage: " << footage << "\n";
    for (const DemoVideo& video : demoVideos()) {
        const double seconds = double(video.sound.size()) / rate;
        writeOnce(footage + u'/' + video.name, [&](const std::string& path) {
            MediaFixtures::writeMovie(path, seconds, {test::Sound{video.sound, rate, 1}});
        });
        out << "  " << video.name << "  " << clock(seconds) << ", " << video.holds << "\n";
    }
    out.flush();
}

// Runs this program again with the arguments, as a person would type them,
// its output straight to ours. Its exit code.
int runStep(const QString& dataFolder, const QStringList& args, QTextStream& out) {
    out << "\n$ sonark-tool -dataDir " << dataFolder << " " << args.join(u' ') << "\n";
    out.flush();
    QProcess step;
    step.setProcessChannelMode(QProcess::ForwardedChannels);
    step.setStandardInputFile(QProcess::nullDevice());
    step.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("-dataDir"), dataFolder} + args);
    if (!step.waitForFinished(-1) || step.exitStatus() != QProcess::NormalExit) return 4;
    return step.exitCode();
}

int demo(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.size() > 1 || (args.size() == 1 && args.first().startsWith(u'-'))) {
        err << "usage: sonark-tool demo [FOLDER]\n";
        return 1;
    }
    sayScratchFolder(err);
    const QString data = MacPaths::base();
    const QString folder = args.isEmpty() ? MacPaths::folder(QStringLiteral("Demo")) : QDir(args.first()).absolutePath();
    out << "Sonark demo: library in " << data << "\n\n";
    out.flush();
    // Rendering and encoding take a while; they never run on the main thread.
    std::async(std::launch::async, [&] { writeMaterial(folder, out); }).get();

    const QString report = folder + QStringLiteral("/finds.csv");
    const QList<QStringList> steps{
        {QStringLiteral("add-tracks"), folder + QStringLiteral("/Catalog")},
        {QStringLiteral("add-footage"), folder + QStringLiteral("/Footage")},
        {QStringLiteral("report"), report, QStringLiteral("--force")},
        {QStringLiteral("finds")},
    };
    for (const QStringList& step : steps) {
        if (const int code = runStep(data, step, out)) {
            err << "sonark-tool demo: " << step.first() << " ended with " << code << "\n";
            return code;
        }
    }
    out << "\nThe CSV report: " << report << "\n";
    journal(QStringLiteral("demo.result"), {{QStringLiteral("folder"), folder}});
    return 0;
}

const ToolCommand::Register registered{{QStringLiteral("demo"), QStringLiteral("demo [FOLDER]"),
                                        QStringLiteral("the whole job on a made-up catalog and generated videos "
                                                       "(written in FOLDER, by default Demo in the data folder)"),
                                        demo}};

}  // namespace
}  // namespace sonark::tool
