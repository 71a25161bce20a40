// `sonark-tool dropbox read` run as a user runs it: separate processes whose
// test build reaches the virtual Dropbox through SONARK_TEST_DROPBOX, signed
// in, reading movies the test writes.
#include "KeyringToolRun.h"
#include "VirtualDropboxTool.h"

#include "../RemoteTestKit.h"
#include "../SpacedMovie.h"
#include "../WovenMovie.h"
#include "dropbox/remote/FileBytes.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>

namespace sonark::test {
namespace readtool {

// The sound chunk bytes of a movie file, in chunk order.
QByteArray soundChunks(const QString& file) {
    // A file that can't be opened gives an empty array, the same as a movie without sound chunks,
    // so callers have to check for emptiness themselves.
    const auto bytes = dropbox::FileBytes::open(file);
    if (!bytes) return {};
    const RemoteAudio::Prepared plan = RemoteAudio::prepare(*bytes, 1 << 29, {});
    QByteArray out;
    // Joined in the plan's order and not by position in the file, so two movies that lay out the
    // same sound differently still compare equal.
    for (const auto& chunk : plan.chunks) out += bytes->read({chunk.offset, chunk.size}, {});
    return out;
}

// One range of `movie` as the content host answers it; 500 for a range that
// starts at `failFrom` or later while `failing` holds.
FakeResponse rangeOrDown(const FakeRequest& request, const QByteArray& movie, qint64 failFrom,
                         const std::atomic<bool>& failing) {
    long long lower = 0;
    long long upper = movie.size() - 1;
    // "bytes=100-199" fills both numbers, and "bytes=100-" only the first, leaving the upper end
    // at the last byte. With no range at all nothing is filled, and the whole movie goes out with
    // 200.
    if (std::sscanf(request.header("range").c_str(), "bytes=%lld-%lld", &lower, &upper) < 1)
        return {200, {}, movie.toStdString()};
    // Ranges may reach past the end: of a 1000-byte movie, 900-1999 becomes 900-999, so 100 bytes
    // are sent and Content-Range says "bytes 900-999/1000".
    upper = std::min<long long>(upper, movie.size() - 1);
    // Only the start decides, so a range that begins earlier and runs across failFrom is still
    // answered.
    if (failing && lower >= failFrom) return {500, {}, "down"};
    FakeResponse answer{206, {}, movie.mid(lower, upper - lower + 1).toStdString()};
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(lower) + "-" + std::to_string(upper) + "/" +
                                                     std::to_string(movie.size()));
    return answer;
}

// The sign-in is handed to the runs through their environment, so these cases need no keyring
// session.
class DropboxReadTool : public ::testing::Test {
protected:
    void SetUp() override {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
        tokens = signInRecord(dropbox.signIn(labelAccount), labelAccount, double(std::time(nullptr)) + 14'000);
        dropbox.addFolder(QStringLiteral("/Clips"));
    }

    // A new process for each call, with the same home folder and sign-in. Standard input is the
    // null device, so the tool can't wait for typed input.
    ToolRun tool(const QStringList& args) const {
        QProcess process;
        process.setProcessEnvironment(virtualDropboxEnvironment(home.path(), server, {{"signIn", tokens}}));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("dropbox"), QStringLiteral("read")} + args);
        return finishedRun(process);
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server};
    QJsonObject tokens;
    TempDir home;
    // Holds the source movies and the kept output, apart from the tool's home.
    TempDir files;
};

TEST_F(DropboxReadTool, ReadsTheSoundOrSaysWhyNot) {
    const QString woven = files.file(QStringLiteral("woven.mov"));
    writeWovenMovie(woven);
    // The local copy stays on disk as the reference that the kept sound is compared with at the
    // end.
    dropbox.addFile(QStringLiteral("/Clips/woven.mov"), fileBytes(woven));
    const QString fragmented = files.file(QStringLiteral("fragmented.mp4"));
    dropbox.addFile(QStringLiteral("/Clips/fragmented.mp4"), ffmpegMovie(fragmented, true, true));
    const QString out = files.file(QStringLiteral("a.mov"));

    struct Row {
        const char* name;
        QStringList args;
        int code;
        QString says;  // in the output (exit 0) or the error (else)
    };
    // The usage text is expected on standard output with exit 0 when it was asked for, and on
    // standard error with exit 1 when the path is missing. Reads that can't be done exit with 4.
    const Row rows[] = {
        {"help", {QStringLiteral("--help")}, 0, QStringLiteral("usage: sonark-tool dropbox read PATH")},
        {"no path", {}, 1, QStringLiteral("usage: sonark-tool dropbox read PATH")},
        {"a woven movie, kept", {QStringLiteral("/Clips/woven.mov"), QStringLiteral("-o"), out}, 0,
         QStringLiteral("strategy ")},
        {"as JSON", {QStringLiteral("/Clips/woven.mov"), QStringLiteral("--json")}, 0, QStringLiteral("\"ranges\":")},
        {"a streaming-format video", {QStringLiteral("/Clips/fragmented.mp4")}, 4,
         QStringLiteral("A streaming-format video")},
        {"a missing file", {QStringLiteral("/Clips/none.mov")}, 4, QStringLiteral("sonark-tool dropbox read: ")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ToolRun run = tool(row.args);
        EXPECT_EQ(run.code, row.code) << run.err.toStdString();
        EXPECT_TRUE((row.code == 0 ? run.out : run.err).contains(row.says))
            << run.out.toStdString() << run.err.toStdString();
    }
    // The third row wrote this file through -o, so the comparison has to come after the loop.
    EXPECT_EQ(soundChunks(out), soundChunks(woven));
    // Two unreadable files would also compare equal, so the sound has to be there as well.
    EXPECT_FALSE(soundChunks(out).isEmpty());
}

// Reads on a library of their own (-dataDir), so that what one run keeps the
// next finds; the sign-in is then kept in the keyring.
class DropboxReadKeyringTool : public ::testing::Test {
protected:
    QString data() const { return library.file(QStringLiteral("data")); }
    // A folder that doesn't exist gives an empty list too, so expecting no files also holds where
    // the folder was never made.
    QStringList filesIn(const QString& folder) const {
        return QDir(data() + u'/' + folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    // A journal that can't be opened reads as empty, which then shows up as a missing line in the
    // test.
    QString journal() const {
        QFile file(data() + QStringLiteral("/journal.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir library;
    TempDir files;
    // Declared last because its initializer calls data(), which uses library, and because it keeps
    // a reference to server.
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
};

// Ctrl-C while the read waits to try its failing pieces again: exit 130, no
// movie left, the pieces fetched kept; the next read asks only for the rest
// and says it resumed.
TEST_F(DropboxReadKeyringTool, CtrlCKeepsWhatWasFetchedForTheNextRead) {
    // The skip returns from the function it stands in, so it has to be in the test body, ahead of
    // any work with the keyring.
    NEEDS_KEYRING_SESSION();
    dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
    dropbox.addFolder(QStringLiteral("/Clips"));
    const ToolRun connected = tool.connect();
    ASSERT_EQ(connected.code, 0) << connected.err.toStdString();
    const QString file = files.file(QStringLiteral("spaced.mov"));
    const QByteArray movie = spacedMovie(file, 50, 100'000);
    ASSERT_FALSE(movie.isEmpty());
    dropbox.addFile(QStringLiteral("/Clips/spaced.mov"), movie);
    const auto bytes = dropbox::FileBytes::open(file);
    ASSERT_TRUE(bytes);
    const RemoteAudio::Prepared plan = RemoteAudio::prepare(*bytes, 1 << 29, {});
    // The indexes and counts below, chunk 30 and 50 minus the kept ones, rest on exactly 50
    // chunks.
    ASSERT_EQ(plan.chunks.size(), 50u);
    // Chunks 0 to 29 can be fetched, while chunk 30 and those at higher offsets get a 500 as long
    // as failing is set.
    const qint64 failFrom = plan.chunks[30].offset;
    std::atomic<bool> failing = true;
    const std::string linkPath = [&] {
        for (const VirtualDropbox::FileItem& item : dropbox.tree(QStringLiteral("/Clips")))
            if (item.path == u"/Clips/spaced.mov") return "/tl/" + item.id.mid(3).toStdString();
        return std::string();
    }();
    ASSERT_FALSE(linkPath.empty());
    // The route holds references to the test's variables, so clearing failing later changes the
    // answers without a new route.
    server.route("GET", linkPath,
                 [&](const FakeRequest& request) { return rangeOrDown(request, movie, failFrom, failing); });
    // Tells whether a range at or beyond failFrom has been asked for. The log shows the request
    // and not that its answer has arrived, hence the extra pause before the signal.
    const auto failedOnce = [&] {
        for (const FakeRequest& request : server.log()) {
            long long lower = -1;
            if (request.path.rfind(linkPath, 0) == 0 &&
                std::sscanf(request.header("range").c_str(), "bytes=%lld-", &lower) == 1 && lower >= failFrom)
                return true;
        }
        return false;
    };

    QProcess process;
    tool.start(process, {QStringLiteral("dropbox"), QStringLiteral("read"), QStringLiteral("/Clips/spaced.mov")});
    ASSERT_TRUE(process.waitForStarted());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!failedOnce() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(failedOnce());
    // The first attempt ends once its pieces in flight have; then the read
    // waits 5 s before the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid_t(process.processId()), SIGINT);
    const ToolRun stopped = finishedRun(process, 20'000);
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(stopped.code, 130) << stopped.err.toStdString();
    EXPECT_EQ(filesIn(QStringLiteral("Dropbox Audio")), QStringList());
    // One file holds what was fetched, however many pieces that is.
    EXPECT_EQ(filesIn(QStringLiteral("Dropbox Partial")).size(), 1);

    failing = false;
    // Marks where the second run's requests begin in the log; it is taken after the first process
    // has ended, so none of that one's requests fall behind the mark.
    const std::size_t before = server.log().size();
    const QString out = files.file(QStringLiteral("resumed.mov"));
    const ToolRun resumed =
        tool.run({QStringLiteral("dropbox"), QStringLiteral("read"), QStringLiteral("/Clips/spaced.mov"), QStringLiteral("-o"), out});
    ASSERT_EQ(resumed.code, 0) << resumed.err.toStdString();
    // The dot doesn't cross line ends, so the number belongs to the same journal line as the read.
    const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("dropbox\\.read .* resumed=(\\d+)")).match(journal());
    ASSERT_TRUE(line.hasMatch()) << journal().toStdString();
    const int kept = line.captured(1).toInt();
    // How many pieces landed before the signal depends on timing, so only the limits are fixed: at
    // least one, and at most the 30 that were not refused.
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 30);
    // Only the pieces not kept are asked again.
    std::set<long long> asked;
    const auto log = server.log();
    for (std::size_t i = before; i < log.size(); ++i) {
        long long lower = -1;
        // Ranges that start before the first sound chunk, such as reads of the file's head, are
        // left out. The set counts a piece that was asked for twice once.
        if (log[i].path.rfind(linkPath, 0) == 0 &&
            std::sscanf(log[i].header("range").c_str(), "bytes=%lld-", &lower) == 1 && lower >= plan.chunks[0].offset)
            asked.insert(lower);
    }
    // With 30 pieces kept, 20 different starts are expected; with 12 kept, 38.
    EXPECT_EQ(asked.size(), std::size_t(50 - kept));
    EXPECT_EQ(soundChunks(out), soundChunks(file));
    // The finished read clears its partial file, and with -o the movie goes to the given path and
    // not into the library.
    EXPECT_EQ(filesIn(QStringLiteral("Dropbox Partial")), QStringList());
    EXPECT_EQ(filesIn(QStringLiteral("Dropbox Audio")), QStringList());
}

}  // namespace readtool
}  // namespace sonark::test
