/*
 * Makes the movie file of one find, or clears out old handouts when the only argument is --sweep.
 * The sweep works on the data folder alone and returns before any host is built. Otherwise the
 * host opens and settles, the key is looked up, and the model's handout task runs while the host
 * waits for it. The file's location goes to standard output and problems go to the error stream.
 */
#include "exports/ClipHandout.h"
#include "exports/HandoutRunner.h"
#include "foundation/AppPaths.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QDateTime>

namespace sonark::tool {
namespace {

const QString handoutUsage = QStringLiteral("usage: sonark-tool handout KEY [--whole] | handout --sweep\n");

// Hands one find out as the window's drag does (KEY as "finds --keys" prints
// it): the file made, or why it could not be. --sweep removes handouts older
// than a day.
int handout(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args == QStringList{QStringLiteral("--sweep")}) {
        // Milliseconds are divided by 1000 to match the age limit, which is in seconds: 86,400 is
        // 24 times 3,600.
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        out << ClipHandout::sweep(AppPaths::resolved().url, now, 86'400) << "\n";
        return Host::done;
    }
    QString key;
    bool whole = false;
    // The sweep flag beside another argument, a second key or an empty one ends in the usage
    // message.
    for (const QString& arg : args) {
        if (arg == u"--whole" && !whole) whole = true;
        else if (!arg.startsWith(u"--") && key.isEmpty() && !arg.isEmpty()) key = arg;
        else return err << handoutUsage, Host::badUse;
    }
    if (key.isEmpty()) {
        err << handoutUsage;
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    if (!model.findWithKey(key)) {
        err << "sonark-tool handout: no find has the key " << key << "\n";
        return Host::badUse;
    }
    QCoro::Task<AppModel::Handout> making = model.handOut(key, whole ? ClipHandout::Mode::whole : ClipHandout::Mode::moment);
    // When the wait is stopped early, the handouts are cancelled before the host and its model go
    // away.
    if (const std::optional<int> stopped = host.runUntil([&] { return making.isReady(); })) {
        model.services().handouts->cancelAll();
        return *stopped;
    }
    // The task is ready by now, so this only takes its result out.
    const AppModel::Handout made = QCoro::waitFor(making);
    if (!made.handed) {
        err << "problem: Couldn't fetch this clip: " << made.problem << "\n";
        return Host::failed;
    }
    out << made.handed->url << "\n";
    return Host::done;
}

const ToolCommand::Register registered{
    {QStringLiteral("handout"), QStringLiteral("handout KEY [--whole] | handout --sweep"),
     QStringLiteral("make the movie file of one find as a drag hands it out (--sweep: remove day-old handouts)"),
     handout}};

}  // namespace
}  // namespace sonark::tool
