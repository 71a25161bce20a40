// sonark-tool moment FILE START END -o OUT.mov [--kbps N]
// sonark-tool moment FILE --frame AT -o OUT.mov [--kbps N]:
// cuts a moment out of a local movie through a byte source, exactly as a
// moment of a Dropbox video is cut (without the network), and prints the
// requests, the bytes received, the file's length and its blocks on disk.
// Opens no library; the cut's sweep cleans "Dropbox Moments" of the data
// folder as the program's cuts do.
#include "core/FileNames.h"
#include "dropbox/moments/DropboxMomentCutter.h"
#include "dropbox/remote/FileBytes.h"
#include "foundation/concurrency/CancellationError.h"
#include "tool/ToolCommand.h"
#include "tool/commands/SameFile.h"
#include "tool/commands/StoppableRun.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::tool {
namespace {

// Checks the arguments before the movie is opened, then runs one cut inside runStoppably so that a
// signal can end it. The cutter reads the movie through PacedBytes, which stands in front of the
// file's bytes to count the reads and, with --kbps, to hold them back. The cutter hands back a
// file of its own, and a rename puts it in place as OUT. The figures come last, so a stop (130) or
// a failure (4) returns without printing them.
const char* const momentHelp =
    "usage: sonark-tool moment FILE START END -o OUT.mov [--kbps N]\n"
    "       sonark-tool moment FILE --frame AT -o OUT.mov [--kbps N]\n"
    "\n"
    "Cuts the moment from START to END seconds (with 2 s on each side) out of a\n"
    "local movie as a Dropbox video's moment is cut: only the head, the index and\n"
    "the moment's samples are read, and OUT has the movie's length with the rest\n"
    "left as holes. --frame cuts only the picture sync sample at or before AT and\n"
    "prints the time it is shown. --kbps reads at most N kilobits per second.\n"
    "\n"
    "Prints \"requests: \", \"bytes received: \", \"length: \" and \"blocks: \" (512-byte\n"
    "blocks on disk), and \"frame time: \" with --frame.\n"
    "Exit 0 done, 1 bad use, 4 the cut failed (its text), 130 on Ctrl-C (no file left).\n";

// The file's bytes, counted per read and, with a rate, paced so that all
// reads together take no more than the rate allows.
class PacedBytes final : public ByteSource {
public:
    PacedBytes(std::shared_ptr<ByteSource> inner, double bytesPerSecond)
        : inner_(std::move(inner)), rate_(bytesPerSecond) {}

    qint64 length() const override { return inner_->length(); }

    // Counts the read before waiting, so one that is stopped in the wait still counts. The wait is
    // for the length asked for, not for what the inner source then returns.
    QByteArray read(ByteRange range, std::stop_token stop) override {
        ++requests_;
        if (rate_ > 0) wait(range.length, stop);
        return inner_->read(range, stop);
    }

    // Passes itself on rather than inner_, so that the reads made for the ranges are counted and
    // paced as well.
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, std::move(stop));
    }

    qint64 requests() const { return requests_; }

private:
    using Moment = std::chrono::steady_clock::time_point;

    // Books the read's share of time behind the reads already asked for, then sleeps until that
    // share is over. At 125000 bytes per second, two reads of 250000 bytes asked together end
    // their waits after 2 s and 4 s. Idle time earns no credit, because free_ is first brought up
    // to now. The lock covers only the booking, so other threads can book while this one sleeps; a
    // stop is noticed within about 20 ms.
    void wait(qint64 bytes, const std::stop_token& stop) {
        Moment until;
        {
            std::lock_guard guard(lock_);
            const Moment now = std::chrono::steady_clock::now();
            if (free_ < now) free_ = now;
            free_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(double(bytes) / rate_));
            until = free_;
        }
        while (std::chrono::steady_clock::now() < until) {
            if (stop.stop_requested()) throw CancellationError();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::shared_ptr<ByteSource> inner_;
    const double rate_;
    std::atomic<qint64> requests_{0};
    std::mutex lock_;
    Moment free_{};  // guarded by lock_: when the reads asked so far are through
};

std::optional<double> number(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

int moment(const QStringList& args, QTextStream& out, QTextStream& err) {
    QStringList positional;
    QString output;
    std::optional<double> frame, kbps;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--help" || a == u"-h") {
            out << momentHelp;
            return 0;
        }
        // An option's value is taken whatever it looks like, even with a leading dash. An option
        // with no value after it falls through to the last branch and gives the usage text.
        if ((a == u"-o" || a == u"--frame" || a == u"--kbps") && i + 1 < args.size()) {
            const QString& value = args[++i];
            if (a == u"-o") {
                output = value;
                continue;
            }
            const std::optional<double> v = number(value);
            // Zero is refused for --kbps because PacedBytes takes a rate of 0 to mean no pacing;
            // --frame 0 is valid.
            if (!v || (a == u"--kbps" && *v <= 0)) {
                err << momentHelp;
                return 1;
            }
            (a == u"--frame" ? frame : kbps) = v;
        } else if (!a.startsWith(u"-")) {
            positional << a;
        } else {
            err << momentHelp;
            return 1;
        }
    }
    std::optional<double> start, end;
    if (positional.size() == 3) {
        start = number(positional[1]);
        end = number(positional[2]);
    }
    // START may equal END. With --frame the two times must be absent: "a.mov 3 5 --frame 4" fails
    // both forms and prints the usage text.
    const bool window = start && end && *start <= *end && !frame;
    if (output.isEmpty() || positional.isEmpty() || (!window && !(frame && positional.size() == 1))) {
        err << momentHelp;
        return 1;
    }
    const QString& path = positional[0];
    if (sameFile(path, output)) {
        err << "sonark-tool moment: " << output << ": the moment would overwrite " << path << "\n";
        return 1;
    }
    const std::shared_ptr<dropbox::FileBytes> file = dropbox::FileBytes::open(path);
    if (!file) {
        err << "sonark-tool moment: " << path << ": no such file\n";
        return 1;
    }
    // The cutter gets OUT's own folder because rename(2) works only within one filesystem; a cut
    // written elsewhere could fail to move into place.
    const QString folder = QFileInfo(output).absolutePath();
    PacedBytes bytes(file, kbps ? *kbps * 1000.0 / 8.0 : 0.0);
    dropbox::DropboxMomentCutter cutter;
    MomentCut cut;
    double frameTime = frame.value_or(0);
    // Set only once the rename has succeeded. It tells this run's OUT from an older file of that
    // name, which a stop before the rename must leave alone.
    bool placed = false;
    int signal = 0;
    try {
        signal = runStoppably([&](std::stop_token stop) {
            // cut takes a start and a length, not an end: 3 to 5 is passed as 3 and 2.
            cut = frame ? cutter.cutAt(bytes, path, 1, folder, *frame, frameTime, stop)
                        : cutter.cut(bytes, path, 8, folder, *start, *end - *start, stop);
            if (stop.stop_requested()) return;
            if (std::rename(fileSystemName(cut.file).constData(), fileSystemName(output).constData()) != 0)
                throw Failure(std::strerror(errno));
            placed = true;
        });
    } catch (const Failure& failure) {
        err << "problem: " << QString::fromStdString(failure.userText()) << "\n";
        return 4;
    }
    if (signal != 0) {
        // Stopped: nothing of the cut stays, not even one finished just then.
        if (placed) ::unlink(fileSystemName(output).constData());
        return 130;
    }
    struct stat st {};
    ::stat(fileSystemName(output).constData(), &st);
    // Length counts the holes and blocks do not: a 1 GB movie of which 4 MiB is stored shows its
    // full length but about 8192 blocks.
    out << "requests: " << bytes.requests() << "\n"
        << "bytes received: " << cut.bytesRead << "\n"
        << "length: " << qint64(st.st_size) << "\n"
        << "blocks: " << qint64(st.st_blocks) << "\n";
    if (frame) out << "frame time: " << QString::number(frameTime, 'f', 6) << "\n";
    return 0;
}

const ToolCommand::Register registered({
    QStringLiteral("moment"),
    QStringLiteral("moment FILE START END -o OUT.mov [--frame AT] [--kbps N]"),
    QStringLiteral("cut a moment of a local movie as a Dropbox video's is cut: requests, bytes, length, blocks"),
    moment,
    true,
});

}  // namespace
}  // namespace sonark::tool
