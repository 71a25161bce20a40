// `sonark-tool dropbox add-folder | woven | test`: the Dropbox folder actions
// of the window, through the model. add-folder adds a Dropbox folder as a
// source and reads it to the end, as add-footage does; woven lists the videos
// whose sound is woven too finely into the picture and, asked, approves the
// readable ones for a whole read and scans them; test measures how fast this
// computer reads from Dropbox.

#include "model/Runtime.h"
#include "tool/Host.h"
#include "tool/ScanOutput.h"
#include "tool/commands/DropboxModelServices.h"
#include "tool/commands/DropboxVerbs.h"

#include <memory>

namespace sonark::tool {

namespace folderverbs {

// Turns the words after add-folder, woven and test into calls on the app model and the outcome
// into an exit code. Each verb answers help and bad arguments before it constructs a Host, so a
// typing mistake never opens the model. After that host.open() must come first, and host.model()
// is used only once it returned 0. The verbs that change something call host.settle() before
// host.change(); test runs its measurement as a task and waits for it. The Register objects at the
// end tie each verb's name and help to its function.
bool asksHelp(const QStringList& args) { return args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h"); }

void addFolderHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox add-folder PATH [--name NAME]\n"
          "  Adds the Dropbox folder PATH (\"/Clips\"; \"/\" the whole Dropbox) as a source and reads it\n"
          "  to the end with the scan's progress line. NAME: the name shown (the last part of PATH,\n"
          "  or Dropbox for the whole Dropbox). A folder read already is said and nothing is added.\n";
}

// PATH and --name may stand in either order: "--name Trip /Clips/" and "/Clips/ --name Trip" both
// add "/Clips" under the name "Trip".
int addFolder(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (asksHelp(args)) {
        addFolderHelp(out);
        return Host::done;
    }
    QStringList rest = args;
    std::optional<QString> name;
    const qsizetype flag = rest.indexOf(QStringLiteral("--name"));
    if (flag >= 0) {
        // The bounds test must stand before the lookup: with --name as the last word, flag + 1
        // equals the size and rest[flag + 1] would read past the list.
        if (flag + 1 >= rest.size() || rest[flag + 1].isEmpty()) {
            addFolderHelp(err);
            return Host::badUse;
        }
        name = rest[flag + 1];
        // Takes out the flag with its value, so that only PATH should remain. A second --name
        // stays in the list and fails the size check below.
        rest.remove(flag, 2);
    }
    // An empty PATH fails startsWith too, and so does a stray option, as it begins with a dash.
    if (rest.size() != 1 || !rest[0].startsWith(u'/')) {
        addFolderHelp(err);
        return Host::badUse;
    }
    // Trailing slashes go before the name is derived: "/Clips/" would otherwise give an empty
    // name. The size test in the loop keeps "/" itself whole.
    QString path = rest[0];
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    // For "/Clips/2024" the last slash is at index 6, so mid(7) gives "2024". The root has nothing
    // after its slash and needs a name of its own.
    if (!name) name = path == QStringLiteral("/") ? QStringLiteral("Dropbox") : path.mid(path.lastIndexOf(u'/') + 1);

    Host host(out, err, dropboxModelServices());
    if (const int code = host.open()) return code;
    // The optional is tested for having a value, not for the value: even a stop with code 0 ends
    // the verb here. open() above differs, as there 0 means go on.
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    const int code = host.change([&] { return model.addDropboxFolder(path, *name, std::nullopt); });
    // The added scan's end message, as add-footage prints it: on Ctrl-C
    // "Stopped. N videos left for next time."
    return ended(host, code, out);
}

void wovenHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox woven [--read-in-full]\n"
          "  Lists the Dropbox videos whose sound is woven too finely into the picture to read it\n"
          "  alone: those small enough to read whole (up to 2,000,000,000 bytes) and those too big,\n"
          "  one per line: size in bytes, a tab, the video's id.\n"
          "  --read-in-full  approves the readable ones for one whole read and scans them.\n";
}

// Walks the list twice because the total stands in the heading, above the rows. The sum is 64 bit:
// two videos of 2,000,000,000 bytes already pass what 32 signed bits hold. An empty list still
// prints its heading, with 0 (0 bytes).
void printVideos(QTextStream& out, const QString& title, const QList<VideoRow>& videos) {
    qint64 bytes = 0;
    for (const VideoRow& video : videos) bytes += video.size;
    out << title << ": " << videos.size() << " (" << bytes << " bytes)\n";
    for (const VideoRow& video : videos) out << video.size << '\t' << video.id << '\n';
}

int woven(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (asksHelp(args)) {
        wovenHelp(out);
        return Host::done;
    }
    // Compares the whole list, so the flag counts only when it is the single argument; given twice
    // or beside another word it ends as bad use.
    const bool readInFull = args == QStringList{QStringLiteral("--read-in-full")};
    if (!args.isEmpty() && !readInFull) {
        wovenHelp(err);
        return Host::badUse;
    }
    Host host(out, err, dropboxModelServices());
    if (const int code = host.open()) return code;
    AppModel& model = host.model();
    printVideos(out, QStringLiteral("readable whole"), model.wovenVideos());
    printVideos(out, QStringLiteral("too big to read whole"), model.wovenTooBig());
    // Puts both lists out before the scan starts, which may run for long.
    out.flush();
    if (!readInFull) return Host::done;
    if (model.wovenVideos().isEmpty()) {
        out << "nothing to read in full\n";
        return Host::done;
    }
    // Reached only when something will be changed; the plain listing returns above without
    // settling the host.
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    return host.change([&] { return model.readWovenInFull(); });
}

void testHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox test\n"
          "  Reads the largest video of the Dropbox folders and prints one measurement per line:\n"
          "  connections, MB per second, bytes, seconds. Exit 4 with the message when the test\n"
          "  failed or Dropbox sent nothing; exit 1 when this build has no speed test.\n";
}

// The coroutine's frame keeps its own copy of the shared pointer, so the place it writes to lives
// as long as the task does, even when test() has returned early. The model is a bare pointer and
// must outlive the task.
QCoro::Task<void> testInto(AppModel* model, std::shared_ptr<AppModel::DropboxTest> into) {
    *into = co_await model->testDropboxConnection();
}

int test(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (asksHelp(args)) {
        testHelp(out);
        return Host::done;
    }
    if (!args.isEmpty()) {
        testHelp(err);
        return Host::badUse;
    }
    Host host(out, err, dropboxModelServices());
    if (const int code = host.open()) return code;
    AppModel& model = host.model();
    if (!model.dropboxTestOffered()) {
        err << "sonark-tool dropbox test: this build has no Dropbox speed test.\n";
        return Host::badUse;
    }
    auto result = std::make_shared<AppModel::DropboxTest>();
    const TaskHandle task = spawnMain(&model, [&model, result](TaskGuard) { return testInto(&model, result); });
    // The result may be read only after this wait came back without a stop code; before that the
    // task may not have written it.
    if (const std::optional<int> stopped = host.waitFor(task)) return *stopped;
    for (const DropboxSpeedTestPort::Result& m : result->measurements)
        out << "connections=" << m.connections << " mbPerSecond=" << QString::number(m.mbPerSecond, 'f', 2)
            << " bytes=" << m.bytes << " seconds=" << QString::number(m.seconds, 'f', 2) << '\n';
    // Measurements and a message can come together: the lines above are printed either way, and
    // the message alone decides for the failed exit code.
    if (result->message) {
        out << "problem: " << *result->message << '\n';
        return Host::failed;
    }
    return Host::done;
}

const DropboxVerb::Register addFolderVerb{{QStringLiteral("add-folder"), QStringLiteral("add-folder PATH [--name NAME]"),
                                           QStringLiteral("adds a Dropbox folder as a source and reads it"), addFolder}};
const DropboxVerb::Register wovenVerb{{QStringLiteral("woven"), QStringLiteral("woven [--read-in-full]"),
                                       QStringLiteral("lists woven videos; approves and scans the readable ones"), woven}};
const DropboxVerb::Register testVerb{{QStringLiteral("test"), QStringLiteral("test"),
                                      QStringLiteral("measures how fast this computer reads from Dropbox"), test}};

}  // namespace folderverbs

}  // namespace sonark::tool
