/*
 * Shows the totals of the kept sound, trims it, or clears it through the model. The arguments are
 * checked in full before a Host is built, so a usage error returns without opening the library.
 * After that, open and settle must both succeed before the model is used, and either can end the
 * command with its own exit code. Otherwise the host's notice code decides the exit.
 */
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QLocale>

#include <limits>

namespace sonark::tool {
namespace {

void printRemoved(QTextStream& out, const PlaybackPort::Removed& removed) {
    out << "removed\t" << removed.files << (removed.files == 1 ? " file\t" : " files\t") << removed.bytes << " bytes\n";
}

// The kept sound of Dropbox videos: what is kept, and trims of it.
int sounds(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QStringLiteral("usage: sonark-tool sounds [trim [--cap GB] | clear]\n");
    enum class Verb { show, trim, clear } verb = Verb::show;
    // Stays empty for a plain trim, which is not the same as a cap of 0.
    std::optional<qint64> capBytes;
    if (!args.isEmpty()) {
        if (args[0] == u"trim" && (args.size() == 1 || args.size() == 3)) {
            verb = Verb::trim;
            if (args.size() == 3) {
                bool ok = false;
                const qint64 gb = args[2].toLongLong(&ok);
                // The division keeps the multiplication below from overflowing: 9,223,372,036 GB
                // still fits a qint64 as bytes, one more is refused.
                if (args[1] != u"--cap" || !ok || gb < 0 || gb > std::numeric_limits<qint64>::max() / 1'000'000'000) {
                    err << usage;
                    return Host::badUse;
                }
                capBytes = gb * 1'000'000'000;
            }
        } else if (args[0] == u"clear" && args.size() == 1) {
            verb = Verb::clear;
        } else {
            err << usage;
            return Host::badUse;
        }
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    switch (verb) {
    case Verb::show: {
        const auto state = model.keptSoundState();
        out << "files\t" << state.files << "\n";
        out << "bytes\t" << state.bytes << "\n";
        out << "rows\t" << state.rows << "\n";
        // A negative capGB means that no limit is set, while 0 prints as a limit of 0 GB.
        if (state.capGB < 0) out << "cap\tnone\n";
        else out << "cap\t" << state.capGB << " GB\n";
        break;
    }
    case Verb::trim: printRemoved(out, model.trimKeptSoundTo(capBytes)); break;
    case Verb::clear: printRemoved(out, model.clearKeptSound()); break;
    }
    return host.noticeCode();
}

const ToolCommand::Register registered{
    {QStringLiteral("sounds"), QStringLiteral("sounds [trim [--cap GB] | clear]"),
     QStringLiteral("the kept sound of Dropbox videos: files, bytes, rows and the limit; trim: down to the limit (or "
                    "--cap GB); clear: every kept file not in use"),
     sounds}};

}  // namespace
}  // namespace sonark::tool
