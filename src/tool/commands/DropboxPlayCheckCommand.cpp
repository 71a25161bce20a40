// `sonark-tool dropbox play-check DROPBOX-PATH --at T [--seconds S] [--seek T2]`:
// opens a Dropbox video's playback stream and plays it through the player's
// engine into no sound device and no window, making the calls the clip player
// makes (a seek to the start, ready for 3 s, following its seeks, the
// playhead every quarter second), then prints what the stream did. With
// `--file FILE --kbps N` a movie on this computer is played the same way
// through reads throttled to N kilobits a second.

#include "dropbox/client/DropboxClient.h"
#include "dropbox/play/PlayBytes.h"
#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/remote/FileBytes.h"
#include "dropbox/stream/DropboxPlaybackStream.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "platform/StopSignals.h"
#include "playback/EnginePlayer.h"
#include "playback/NullAudioOut.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>

#include <pthread.h>
#include <signal.h>

namespace sonark::tool {

namespace {

void printPlayCheckHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox play-check DROPBOX-PATH --at T [--seconds S] [--seek T2]\n"
          "       sonark-tool dropbox play-check --file FILE --kbps N --at T [--seconds S] [--seek T2]\n"
          "  Opens the video's playback stream and plays it from T seconds for S seconds (default 5)\n"
          "  with no sound device and no window, as the clip player does; with --seek it jumps to T2\n"
          "  half-way. Prints, one \"key value\" a line: open-reads, open-bytes, block-size, lanes,\n"
          "  first-frame (the time of the first picture shown), stalls, bytes and requests.\n"
          "  --file FILE  play a movie on this computer instead, read at --kbps N kilobits a second\n"
          "  Exit 1 on bad use, 4 with the player's sentence when the open or the video fails,\n"
          "  130/143 when stopped.\n";
}

// A local movie read no faster than a connection of `kbps` kilobits a second.
class ThrottledBytes final : public ByteSource {
public:
    ThrottledBytes(std::shared_ptr<ByteSource> file, double kbps) : file_(std::move(file)), kbps_(kbps) {}
    qint64 length() const override { return file_->length(); }
    // Waits first and reads afterwards, so the bytes arrive no sooner than the slow connection
    // would have brought them. A range of 250000 bytes at 2000 kbps is 2000000 bits over 2000000
    // bits a second, a wait of one second. The constructor does not check the rate; the argument
    // parser refuses a --kbps of 0 or less, which keeps this division sound.
    QByteArray read(ByteRange range, std::stop_token stop) override {
        const double seconds = double(range.length) * 8 / (kbps_ * 1000);
        Clock::shared()->sleep(seconds, stop);
        // The sleep takes the stop token, so it may return before its time is up. Throwing here
        // keeps a stopped read from going on to the file and handing over bytes early.
        if (stop.stop_requested()) throw CancellationError();
        return file_->read(range, stop);
    }
    // Passes this object on, not the file beneath it, so that the ranges go through the throttled
    // read above. Handing over file_ would lose the delay.
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, stop);
    }

private:
    const std::shared_ptr<ByteSource> file_;
    const double kbps_;
};

// The optionals tell "not given" from a real 0: --at 0 is a valid start, while a missing --at is
// bad use. Only seconds has a default and so needs no such mark.
struct PlayCheckArgs {
    std::optional<QString> path;
    std::optional<QString> file;
    std::optional<double> kbps;
    std::optional<double> at;
    double seconds = 5;
    std::optional<double> seek;
};

std::optional<double> playCheckNumber(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The play: the player's calls on the main thread, its events run here until
// the playhead passed the end, the video failed or a stop signal came.
// Answers 0, the exit code of a stop, or Host::failed.
int playThrough(const std::shared_ptr<PlaybackStream>& stream, const PlayCheckArgs& a, QTextStream& out,
                QTextStream& err) {
    // The null output takes the place of a sound device, and the player gets its picture data from
    // the stream's own input.
    EnginePlayer::Options options;
    options.audio = std::make_shared<NullAudioOut>();
    EnginePlayer player(MediaPlayer::Role::video, options);
    MediaSource source;
    source.input = stream->input();
    source.name = "play-check";
    source.forwardBuffer = 12;
    player.replaceItem(source);

    // sigtimedwait collects only signals that are blocked, so the caller must have blocked this
    // set before the play begins. Otherwise Ctrl-C would take its usual effect instead of being
    // returned here.
    const sigset_t stops = stopSignals();
    int signal = 0;
    // One turn of the main thread: up to 5 ms of Qt events, then up to 5 ms waiting for a stop
    // signal. The waiting loops below run on it, because the player's callbacks and the future
    // need events to be processed. The first signal is kept and later ones do not replace it, so
    // once a stop has come each further turn answers false and the loops end.
    const auto turn = [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const timespec tick{0, 5'000'000};
        const int got = sigtimedwait(&stops, nullptr, &tick);
        if (got > 0 && signal == 0) signal = got;
        return signal == 0;
    };
    // The caller has already refused a missing --at, so this dereference has a value.
    const double start = *a.at;
    // 0 while the seek is pending, 1 when it finished and 2 when it was reported unfinished.
    // Either report ends the wait; only 0 keeps it going.
    std::atomic<int> seeked{0};
    std::optional<double> firstFrame;
    bool ready = false;
    int stalls = 0;
    bool playing = false;
    bool failed = false;
    // Starts out true when there is no --seek, so the play loop can test this one flag both for
    // "no jump to make" and for "jump made".
    bool seekDone = !a.seek;
    // Pictures that arrive before the stream is ready are not recorded here. The one on show when
    // play begins is picked up just before play() instead, and this callback fills the time in
    // only if there was none.
    player.onFrame([&] {
        if (!firstFrame && player.latestFrame() && ready) firstFrame = player.latestFrame()->time;
    });
    // Waiting counts as a stall only after the player has reported playing once, so the first fill
    // is left out. The flag is not set back, so a later wait counts too, including one reported
    // after the --seek jump.
    player.onTimeControl([&](MediaPlayer::TimeControl tc) {
        if (tc == MediaPlayer::TimeControl::playing) playing = true;
        if (tc == MediaPlayer::TimeControl::waiting && playing) ++stalls;
    });
    // Tells the stream where the player is each quarter second.
    player.addPeriodicObserver(0.25, [&](double t) { stream->setPlayhead(t); });

    // Ends when the player has decided about the item or when a stop signal came. The body is
    // empty because turn() does the work.
    while (player.itemStatus() == MediaPlayer::ItemStatus::unknown && turn()) {
    }
    if (player.itemStatus() == MediaPlayer::ItemStatus::failed) failed = true;
    if (!failed && signal == 0) {
        player.seek(start, [&](bool finished) { seeked = finished ? 1 : 2; });
        while (seeked == 0 && turn()) {
        }
        // The stream is told its position before it is switched to filling and asked whether it is
        // ready, so that the filling begins from the start time.
        stream->setPlayhead(start);
        stream->setMode(PlaybackStream::Mode::filling);
        QFuture<bool> waiting = stream->ready(3, 20);
        while (!waiting.isFinished() && turn()) {
        }
        // result() on an unfinished future would block this thread, and with it the events and the
        // signal check, so it is asked only after isFinished(). A stop during the wait leaves
        // ready false and sets failed as well; that does no harm to the exit code, because the
        // signal is looked at first further down.
        ready = waiting.isFinished() && waiting.result();
        if (!ready || stream->failure()) failed = true;
    }
    if (!failed && signal == 0) {
        stream->followSeeks();
        if (player.latestFrame()) firstFrame = player.latestFrame()->time;
        player.play();
        // With --at 10 --seconds 6 the play ends at 16. Adding --seek 60 splits the six seconds:
        // the jump comes at 13 and the end is 60 + 3 = 63.
        const double end = a.seek ? *a.seek + a.seconds / 2 : start + a.seconds;
        const double seekAt = start + a.seconds / 2;
        // A limit in real time, for a playhead that hardly moves: 5 seconds of play may take 5 * 4
        // + 30 = 50 seconds. Reaching it ends the play without marking it failed, so the numbers
        // are still printed.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.seconds * 4 + 30);
        while (turn()) {
            if (stream->failure() || player.itemStatus() == MediaPlayer::ItemStatus::failed) {
                failed = true;
                break;
            }
            const double now = player.currentTime();
            if (!seekDone && now >= seekAt) {
                seekDone = true;
                // The stream hears of the jump before the player does, so it can turn to the new
                // place before the player's reads arrive there.
                stream->seek(*a.seek);
                player.seek(*a.seek, [](bool) {});
            }
            if (seekDone && now >= end) break;
            // A duration of 0 must not count as an end: the test would then read now >= -0.05 and
            // stop the play at once. The margin of 0.05 s lets a playhead that halts just short of
            // the end still finish the play.
            if (player.duration() > 0 && now >= player.duration() - 0.05) break;
            if (std::chrono::steady_clock::now() > limit) break;
        }
        player.pause();
    }
    // The numbers are taken while the stream is still open; after that the stream is closed, the
    // player lets go of the item, and one more round of events handles what was queued meanwhile.
    const PlaybackStream::Stats stats = stream->stats();
    stream->close();
    player.replaceItem(std::nullopt);
    QCoreApplication::processEvents();
    // Looked at before failed, since a stop while waiting for readiness sets both, and the exit
    // code should then name the signal: 130 for SIGINT, 143 for SIGTERM.
    if (signal != 0) return 128 + signal;
    if (failed) {
        err << "sonark-tool dropbox play-check: "
            << "Dropbox can't send this clip's video right now. Its sound plays on; play it again to try the video.\n";
        return Host::failed;
    }
    // Prints -1.000 when no picture was ever shown, which cannot be mistaken for a time in the
    // video.
    out << "first-frame " << QString::number(firstFrame.value_or(-1), 'f', 3) << "\n";
    out << "stalls " << stalls << "\n";
    out << "bytes " << stats.bytes << "\n";
    out << "requests " << stats.requests << "\n";
    return Host::done;
}

// Runs in three steps: check the arguments, open the stream inside a stoppable call, then play it
// with the stop signals blocked. The opening numbers are printed before the play, so they remain
// on the output even when the play fails.
int dropboxPlayCheck(const QStringList& args, QTextStream& out, QTextStream& err) {
    PlayCheckArgs a;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            printPlayCheckHelp(out);
            return Host::done;
        }
        const bool valued = arg == u"--at" || arg == u"--seconds" || arg == u"--seek" || arg == u"--file" ||
                            arg == u"--kbps";
        if (valued) {
            if (i + 1 >= args.size()) {
                err << "sonark-tool dropbox play-check: " << arg << " needs a value\n";
                printPlayCheckHelp(err);
                return Host::badUse;
            }
            const QString value = args[++i];
            if (arg == u"--file") {
                a.file = value;
                continue;
            }
            const std::optional<double> number = playCheckNumber(value);
            // A length of play and a rate must be above 0, while the two positions may be 0, the
            // start of the video.
            const bool positive = arg == u"--seconds" || arg == u"--kbps";
            if (!number || (positive ? *number <= 0 : *number < 0)) {
                err << "sonark-tool dropbox play-check: " << arg << " takes a number"
                    << (positive ? " above 0" : " of 0 or more") << ", not " << value << "\n";
                return Host::badUse;
            }
            if (arg == u"--at") a.at = number;
            if (arg == u"--seconds") a.seconds = *number;
            if (arg == u"--seek") a.seek = number;
            if (arg == u"--kbps") a.kbps = number;
        } else if (!a.path && !arg.isEmpty() && !arg.startsWith(u'-')) {
            a.path = arg;
        } else {
            err << "sonark-tool dropbox play-check: unknown argument " << arg << "\n";
            printPlayCheckHelp(err);
            return Host::badUse;
        }
    }
    // Having both or neither of path and --file makes the first comparison equal, and --kbps must
    // come with --file and only with it. A Dropbox path with --kbps is therefore refused, not
    // played unthrottled.
    if (!a.at || (a.path.has_value() == a.file.has_value()) || (a.file.has_value() != a.kbps.has_value())) {
        printPlayCheckHelp(err);
        return Host::badUse;
    }

    std::shared_ptr<DropboxPlaybackStream> stream;
    // A returned value is the exit code to leave with. No value means that the lambda ran through
    // and the stream is set, which the code after it relies on.
    if (const std::optional<int> stopped = runDropboxCall(QStringLiteral("play-check"), err, [&](std::stop_token stop) {
        std::shared_ptr<PlaySources> sources;
        QString name;
        if (a.file) {
            // No file here means that it could not be opened. The thrown Failure leaves the
            // lambda, so the wrapper turns it into the exit code.
            const auto file = dropbox::FileBytes::open(*a.file);
            if (!file) throw Failure("The file could not be opened.", "cannotOpen");
            sources = dropbox::PlayReads::make(std::make_shared<ThrottledBytes>(file, *a.kbps));
            name = QFileInfo(*a.file).fileName();
        } else {
            dropbox::DropboxClient& client = dropbox::DropboxClient::shared();
            const PlayBytesMaker maker = dropbox::PlayBytes::maker();
            const QString path = *a.path;
            // This first link gives both the address and the size. The two callbacks below ask for
            // a link again with true in place of false, and keep using this first size. They copy
            // the path and the maker, as they can run after this lambda has returned.
            const Dropbox::Link link = client.link(path, false, stop);
            std::shared_ptr<PlaySources> made = dropbox::PlayReads::make(
                maker(link.url, link.size), [&client, maker, path, size = link.size] {
                    return maker(client.link(path, true).url, size);
                });
            // The callback is stored inside the very object it adds to. Capturing a shared pointer
            // there would make the object own itself, and it would never be freed.
            const std::weak_ptr<PlaySources> weak = made;
            made->more = [&client, maker, path, size = link.size, weak] {
                const auto reader = maker(client.link(path, true).url, size);
                // The link is fetched before this check, so the sources may have gone in the
                // meantime; the new reader is then simply dropped.
                if (const auto held = weak.lock()) dropbox::PlayReads::add(*held, reader);
            };
            sources = std::move(made);
            name = path;
        }
        stream = DropboxPlaybackStream::open(sources, name, *a.at, stop);
    }))
        return *stopped;
    // Taken right after the opening, so these two numbers cover the opening alone, whereas the
    // bytes and requests printed after the play come from a later reading of the same stats.
    const PlaybackStream::Stats opened = stream->stats();
    out << "open-reads " << opened.requests << "\n";
    out << "open-bytes " << opened.bytes << "\n";
    out << "block-size " << stream->blockSize() << "\n";
    out << "lanes " << stream->lanes() << "\n";
    out.flush();

    const sigset_t stops = stopSignals();
    sigset_t before;
    // Must come before the play, which waits for these signals itself. Threads started from this
    // one from here on inherit the mask, so a stop is not delivered to them instead. The old mask
    // is kept to be put back at the end.
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const int code = playThrough(stream, a, out, err);
    // The engine lets its input go on a thread of its own: the stream, its
    // queue's thread and its blocks are gone before the program ends.
    const std::weak_ptr<DropboxStream> gone = stream->stream();
    // Drops this function's own hold; the weak pointer then expires when the last other holder
    // lets go. The wait for that is at most 10 seconds and keeps handling events, so clean-up that
    // needs the main thread can go on.
    stream.reset();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gone.expired() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Put back only after the wait, so a stop signal that came during it stays pending until here
    // at the earliest.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return code;
}

// Built during static initialisation, which is how the verb becomes known: nothing in this file
// calls dropboxPlayCheck by name.
const DropboxVerb::Register playCheckRegistered{
    {QStringLiteral("play-check"), QStringLiteral("play-check DROPBOX-PATH --at T [--seconds S] [--seek T2]"),
     QStringLiteral("plays a Dropbox video's stream through the player's engine and prints what it fetched"),
     dropboxPlayCheck}};

}  // namespace

}  // namespace sonark::tool
