/*
 * Looks up one find by its key and prints the path of its picture, which the playback service
 * supplies. The key can be resolved only after the host has opened and settled, since the model
 * does the lookup. With -o the picture is then copied as a separate last step.
 */
#include "foundation/Files.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

namespace sonark::tool {
namespace {

// The picture of one find: found in "Thumbnails" or made now.
int thumbnail(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QStringLiteral("usage: sonark-tool thumbnail KEY [-o FILE.jpg]\n");
    QString key;
    QString copyTo;
    if (args.size() == 1) {
        key = args[0];
    } else if (args.size() == 3 && args[1] == u"-o" && !args[2].isEmpty()) {
        key = args[0];
        copyTo = args[2];
    } else {
        err << usage;
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    const std::optional<Clip> clip = model.clipWithKey(key);
    if (!clip) {
        // An unknown key counts as bad use, while a picture that cannot be supplied counts as a
        // failure.
        err << "no find has the key " << key << " (finds --keys lists them)\n";
        return Host::badUse;
    }
    const PlaybackPort::Picture picture = model.services().playback->thumbnail(*clip);
    if (!picture.file) {
        err << "problem: " << picture.problem << "\n";
        return Host::failed;
    }
    // Printed before the copy, so the picture's own path is on standard output even when the copy
    // fails.
    out << *picture.file << "\n";
    if (!copyTo.isEmpty() && !files::copy(*picture.file, copyTo)) {
        err << "problem: the picture could not be copied to " << copyTo << "\n";
        return Host::failed;
    }
    return host.noticeCode();
}

const ToolCommand::Register registered{
    {QStringLiteral("thumbnail"), QStringLiteral("thumbnail KEY [-o FILE.jpg]"),
     QStringLiteral("the picture of a find (KEY as finds --keys prints it): its file in Thumbnails, made when "
                    "missing; -o copies it"),
     thumbnail}};

}  // namespace
}  // namespace sonark::tool
