// The whole scan as a user runs it: the wall time of `sonark-tool scan` (a
// process of its own: start-up, the library opened, the folder listed, every
// new video read and matched with the default lanes, the finds stored) over a
// folder of generated videos, beside the wall time of the ffmpeg command
// decoding the same videos' sound to 16 kHz mono in as many parallel processes
// as the scan has lanes (at most the online processors). The quotient is the
// figure; the aim is at most 1.3.
//
//   sonark-whole-scan [--videos N] [--seconds S] [--keep]
//
// N videos (default 24) of S seconds each (default 180); every fourth plays a
// catalog track from 30 s. The catalog (12 generated 60 s tracks) is added and
// the footage folder added with one short video first, outside the timing;
// then the N videos are moved into the folder and `scan` reads them. Making
// the videos takes a while and is not timed. --keep leaves the work folder.
#include "../Parallel.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace sonark;
using test::MediaFixtures;
namespace fs = std::filesystem;

constexpr int kTracks = 12;
constexpr double kTrackSeconds = 60;

int cores() { return std::max(1, int(std::thread::hardware_concurrency())); }

using bench::inParallel;

// Runs the command with its output thrown away (or into `log`); its exit code.
int run(std::vector<std::string> args, const std::string& log = "/dev/null") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lanes of the last scan the journal tells of ("scan.start ... lanes=N").
int lanesOfLastScan(const std::string& journal) {
    std::ifstream in(journal);
    std::string line;
    int lanes = 0;
    static const std::regex field(R"(scan\.start.*"?lanes"?[=:] ?(\d+))");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, field)) lanes = std::stoi(m[1]);
    }
    return lanes;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "sonark-whole-scan: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int videos = 24;
    double seconds = 180;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--videos" && i + 1 < argc) {
            videos = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(20.0, std::atof(argv[++i]));
        } else if (a == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: sonark-whole-scan [--videos N] [--seconds S] [--keep]\n");
            return 1;
        }
    }
    if (run({"ffmpeg", "-version"}) != 0) return fail("the ffmpeg command is not installed (Debian package ffmpeg)");

    std::string templ = (fs::temp_directory_path() / "sonark-whole-scan-XXXXXX").string();
    if (!::mkdtemp(templ.data())) return fail("cannot make a work folder");
    const std::string dir = templ, catalog = dir + "/Catalog", footage = dir + "/Footage", staged = dir + "/staged",
                      data = dir + "/data", log = dir + "/tool.log";
    for (const auto& d : {catalog, footage, staged}) fs::create_directories(d);

    std::fprintf(stderr, "making %d videos of %.0f s and %d tracks in %s ...\n", videos, seconds, kTracks, dir.c_str());
    std::vector<test::Score> scores;
    for (int i = 0; i < kTracks; ++i) scores.push_back(test::makeSong(700 + std::uint64_t(i), kTrackSeconds));
    inParallel(kTracks, cores(), [&](int i) {
        MediaFixtures::writeAudio(catalog + "/track" + std::to_string(i) + ".wav",
                                  test::Sound{test::render(scores[std::size_t(i)]), int(test::kRate), 1},
                                  MediaFixtures::Kind::wav, {{"title", "Track " + std::to_string(i)}, {"artist", "Bench"}});
    });
    MediaFixtures::writeMovie(footage + "/first.mp4", 10, {test::Sound{test::render(test::makeSong(1, 10)), int(test::kRate), 1}});
    std::vector<std::string> names;
    for (int i = 0; i < videos; ++i) names.push_back("video" + std::to_string(i) + ".mp4");
    inParallel(videos, cores(), [&](int i) {
        std::vector<float> sound = test::render(test::makeSong(9000 + std::uint64_t(i), seconds));
        if (i % 4 == 0) {
            const auto track = test::render(scores[std::size_t(i / 4 % kTracks)]);
            const std::size_t at = std::size_t(30 * test::kRate);
            std::copy_n(track.begin(), std::min(track.size(), sound.size() - at), sound.begin() + std::ptrdiff_t(at));
        }
        MediaFixtures::writeMovie(staged + "/" + names[std::size_t(i)], seconds, {test::Sound{std::move(sound), int(test::kRate), 1}});
    });

    const std::string tool = SONARK_TOOL;
    if (run({tool, "-dataDir", data, "add-tracks", catalog}, log) != 0) return fail("add-tracks failed; see " + log);
    if (run({tool, "-dataDir", data, "add-footage", footage}, log) != 0) return fail("add-footage failed; see " + log);
    for (const std::string& name : names) fs::rename(staged + "/" + name, footage + "/" + name);

    const auto scanStart = std::chrono::steady_clock::now();
    if (run({tool, "-dataDir", data, "scan"}, log) != 0) return fail("scan failed; see " + log);
    const double scanSeconds = secondsSince(scanStart);
    const int lanes = lanesOfLastScan(data + "/journal.log");
    if (lanes < 1) return fail("the journal tells of no scan; see " + log);

    const int processes = std::min(lanes, cores());
    std::atomic<bool> decodeFailed{false};
    const auto decodeStart = std::chrono::steady_clock::now();
    inParallel(videos, processes, [&](int i) {
        if (run({"ffmpeg", "-nostdin", "-v", "error", "-i", footage + "/" + names[std::size_t(i)], "-map", "0:a:0", "-ac", "1",
                 "-ar", "16000", "-f", "f32le", "-y", "/dev/null"}) != 0)
            decodeFailed = true;
    });
    const double decodeSeconds = secondsSince(decodeStart);
    if (decodeFailed) return fail("the ffmpeg command failed on a video");

    std::ifstream tail(log);
    std::string line, last;
    while (std::getline(tail, line))
        if (line.rfind("Read ", 0) == 0) last = line;
    std::printf("videos %d x %.0f s, cores %d, scan lanes %d, ffmpeg processes %d\n", videos, seconds, cores(), lanes,
                processes);
    std::printf("scan_s %.1f  ffmpeg_s %.1f  ratio %.2f\n", scanSeconds, decodeSeconds, scanSeconds / decodeSeconds);
    std::printf("scan said: %s\n", last.c_str());
    if (!keep) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return 0;
}
