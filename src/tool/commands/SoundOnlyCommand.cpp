// sonark-tool sound-only FILE OUT.mov: plans a local movie's sound exactly as
// the remote reader plans a Dropbox video's (through a byte source), fetches
// its ranges from the file and writes the sound-only movie a remote read
// would write, at OUT. Prints the chunks, the sound bytes and the movie's
// size. Opens no library.
#include "core/FileNames.h"
#include "dropbox/remote/DropboxAudio.h"
#include "dropbox/remote/FileBytes.h"
#include "dropbox/remote/RemoteAudio.h"
#include "media/MediaError.h"
#include "tool/ToolCommand.h"
#include "tool/commands/SameFile.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace sonark::tool {
namespace {

// As a single read fetches: ranges closer than this are fetched as one.
constexpr std::int64_t kSoundOnlyMergeGap = 32'768;
// The largest sound the planner accepts (512 MiB).
constexpr std::int64_t kSoundOnlyCap = 536'870'912;

// Whether writing `out` (or its part file beside it) would touch `file`:
// the same path, or another name of the same file.
bool writesOver(const QString& file, const QString& out) {
    return sameFile(file, out) || sameFile(file, out + QStringLiteral(".part"));
}

int soundOnly(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QStringLiteral("usage: sonark-tool sound-only FILE OUT.mov\n");
    if (args.size() != 2 || args[0].isEmpty() || args[1].isEmpty() || args[0].startsWith(u"--") ||
        args[1].startsWith(u"--")) {
        err << usage;
        return 1;
    }
    const QString& path = args[0];
    const QString& movie = args[1];
    if (writesOver(path, movie)) {
        err << "sonark-tool sound-only: " << movie << ": the movie would overwrite " << path << "\n";
        return 1;
    }
    const std::shared_ptr<dropbox::FileBytes> bytes = dropbox::FileBytes::open(path);
    if (!bytes) {
        err << "sonark-tool sound-only: " << path << ": no such file\n";
        return 1;
    }
    try {
        const RemoteAudio::Prepared plan = RemoteAudio::prepare(*bytes, kSoundOnlyCap, {});
        const std::vector<RemoteAudio::Range> ranges = RemoteAudio::merged(plan.ranges(), kSoundOnlyMergeGap);
        std::vector<ByteRange> asked;
        asked.reserve(ranges.size());
        for (const RemoteAudio::Range& r : ranges) asked.push_back({r.lower, r.length()});
        const std::vector<QByteArray> bodies = bytes->readRanges(asked, {});
        const qint64 length = dropbox::DropboxAudio::writeMovie(plan, ranges, bodies, movie);
        out << "chunks: " << plan.chunks.size() << "\n"
            << "sound bytes: " << plan.audioBytes << "\n"
            << "movie bytes: " << length << "\n";
    } catch (const RemoteAudio::Failure& failure) {
        err << "problem: " << QString::fromStdString(failure.userText()) << "\n";
        return 4;
    } catch (const MediaError& failure) {
        err << "problem: " << QString::fromStdString(failure.userText()) << "\n";
        return 4;
    }
    return 0;
}

const ToolCommand::Register registered({
    QStringLiteral("sound-only"),
    QStringLiteral("sound-only FILE OUT.mov"),
    QStringLiteral("write the sound-only movie a Dropbox read of a local movie would write: chunks, sound bytes, size"),
    soundOnly,
});

}  // namespace
}  // namespace sonark::tool
