// `sonark-tool dropbox disconnect` and `sonark-tool dropbox check`: the
// model's disconnect with its notice, and one recheck of the connection as
// the application makes when it turns active.

#include "model/dropbox/DropboxLife.h"
#include "tool/Host.h"
#include "tool/commands/DropboxModelServices.h"
#include "tool/commands/DropboxVerbs.h"

namespace sonark::tool {

namespace recheckverbs {

// True only when help is the sole argument. With anything beside it the callers go on to their "no
// arguments" check, print the help to the error output and answer bad use.
bool asksHelp(const QStringList& args) { return args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h"); }

void printDisconnectHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox disconnect\n"
          "  Disconnects Dropbox as the Dropbox card's Disconnect does: the sign-in is revoked at\n"
          "  Dropbox and forgotten here, with its links and listing cursors. The library keeps its\n"
          "  sources, videos and finds. The notice says what stays found.\n"
          "  Ctrl-C cuts the revoke short; the sign-in is still forgotten here. Exit 0.\n";
}

void printCheckHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox check\n"
          "  Rechecks the Dropbox connection as the application does when it turns active: the\n"
          "  keyring is read again, the trouble counters reported once a day, the daily health check\n"
          "  made when online, the other-account check made. Prints the health check's result (ok,\n"
          "  lost, offline, http5xx, other), or \"not due\" when the day's check was made already.\n";
}

int disconnect(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (asksHelp(args)) {
        printDisconnectHelp(out);
        return Host::done;
    }
    if (!args.isEmpty()) {
        printDisconnectHelp(err);
        return Host::badUse;
    }
    Host host(out, err, dropboxModelServices());
    // open() answers 0 when the library is ready. Any other value is an exit code and is passed on
    // before the model is touched.
    if (const int code = host.open()) return code;
    // On a stop the host's exit waits for the local clean-up.
    if (const std::optional<int> stopped = host.waitFor(DropboxLife::of(host.model()).disconnectDropbox())) return *stopped;
    // The exit code is taken from the host's notice, as the disconnect itself returns no result
    // here.
    return host.noticeCode();
}

// Runs the recheck and puts its result where the command can find it. Both parameters are taken by
// value, so the coroutine's frame holds its own share of the result slot and can still write to it
// if the command has already returned on a stop.
QCoro::Task<void> recheckInto(AppModel* model, std::shared_ptr<std::optional<QString>> health) {
    QCoro::Task<std::optional<QString>> checking = DropboxLife::of(*model).runDropboxRecheck();
    *health = co_await std::move(checking);
}

// Waits for a task that yields no value, so the result travels through a shared slot: the
// coroutine fills it, and it is read only after waitFor reports that there was no stop.
int check(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (asksHelp(args)) {
        printCheckHelp(out);
        return Host::done;
    }
    if (!args.isEmpty()) {
        printCheckHelp(err);
        return Host::badUse;
    }
    Host host(out, err, dropboxModelServices());
    if (const int code = host.open()) return code;
    AppModel* model = &host.model();
    auto health = std::make_shared<std::optional<QString>>();
    // The lambda is not a coroutine itself; it only calls recheckInto, which copies the captures
    // into its own frame. The running task therefore does not depend on the lambda staying alive.
    const TaskHandle task = spawnMain(model, [model, health](TaskGuard) { return recheckInto(model, health); });
    if (const std::optional<int> stopped = host.waitFor(task)) return *stopped;
    // The outer dereference reaches the optional in the slot, the second the text within it. An
    // empty optional means that no health check was made, so a result of "ok" prints ok and no
    // result prints "not due".
    out << (*health ? **health : QStringLiteral("not due")) << "\n";
    return Host::done;
}

const DropboxVerb::Register disconnectVerb{{QStringLiteral("disconnect"), QStringLiteral("disconnect"),
                                            QStringLiteral("disconnects Dropbox; the library keeps what it found"),
                                            disconnect}};
const DropboxVerb::Register checkVerb{{QStringLiteral("check"), QStringLiteral("check"),
                                       QStringLiteral("rechecks the connection (the daily health check when due)"),
                                       check}};

}  // namespace recheckverbs

}  // namespace sonark::tool
