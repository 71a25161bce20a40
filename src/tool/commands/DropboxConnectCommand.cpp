// `sonark-tool dropbox connect`: signs in to Dropbox through the app model,
// as the window's connect does. Prints the authorize address, opens it when
// a desktop is there, and waits for the browser's redirect, which the
// "sonark" scheme handler forwards with `dropbox callback` (or, with --paste,
// for the redirect's address on standard input). The model's notices are
// printed; then "Connected as NAME.", the other-account question, or exit 4.

#include "core/DropboxFailure.h"
#include "dropbox/client/BrowserPresenter.h"
#include "dropbox/client/DropboxConnect.h"
#include "dropbox/client/DropboxSignIn.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/TimeoutError.h"
#include "platform/DesktopHandoff.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"
#include "links/LinkWording.h"
#include "tool/commands/DropboxModelServices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <thread>

#include <poll.h>
#include <unistd.h>

namespace sonark::tool {

namespace connectverb {

void printHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox connect [--links] [--from PLACE] [--paste]\n"
          "  Signs in to Dropbox: prints the sign-in address, opens it in the browser when a\n"
          "  desktop is there, and waits (at most 10 minutes) for Dropbox to send the browser back.\n"
          "  --links     also asks for the permission to read shared links\n"
          "  --from P    the place the connect was started from, for the journal\n"
          "  --paste     reads the address the browser was sent to from standard input\n"
          "  Runs as the window's connect: the library's owner check, the other-account question\n"
          "  (answered with `dropbox answer`), the connected notice and a scan when one is due.\n"
          "  Exit 0 when connected or asked, 4 with the failure's text, 130 on Ctrl-C.\n";
}

// One line of standard input, read while `stop` allows.
QUrl pastedAddress(std::stop_token stop) {
    std::string line;
    for (;;) {
        if (stop.stop_requested()) throw DropboxFailure(DropboxFailure::Kind::cancelled);
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
        if (line.size() > 65536) break;
    }
    return QUrl(QString::fromUtf8(line).trimmed(), QUrl::StrictMode);
}

// The links' sign-in of the model, its answer kept for the command.
QCoro::Task<void> signInForLinks(AppModel& model, dropbox::Present present, QString from,
                                 std::optional<LinkSignIn>* answer, bool* ended) {
    QCoro::Task<LinkSignIn> signingIn = model.signInForLinks(std::move(present), std::move(from));
    const LinkSignIn got = co_await std::move(signingIn);
    *answer = got;
    *ended = true;
}

bool hasDesktop() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

int run(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool links = false;
    bool paste = false;
    QString from = QStringLiteral("other");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            printHelp(out);
            return Host::done;
        }
        if (arg == u"--links") {
            links = true;
        } else if (arg == u"--paste") {
            paste = true;
        } else if (arg == u"--from" && i + 1 < args.size()) {
            from = args[++i];
        } else {
            err << "sonark-tool dropbox connect: unknown argument " << arg << "\n";
            printHelp(err);
            return Host::badUse;
        }
    }
    // First: the stop signals are blocked before the client starts a thread.
    AppServices services = dropboxModelServices();
    dropbox::DropboxClient& client = *services.dropboxClient;
    const auto announce = [&](const QUrl& page) {
        out << "Open this address to sign in to Dropbox:\n" << page.toString(QUrl::FullyEncoded) << "\n";
        if (paste) out << "Then paste the address the browser was sent to here.\n";
        out.flush();
    };
    // The page is printed once the relay listens, so that a callback can
    // never come too early. The browser is called directly: the page is
    // shown from the sign-in's own thread.
    const dropbox::BrowserPresenter browser([&](const QUrl& page) {
        announce(page);
        return hasDesktop() && DesktopHandoff::system()->openWebAddress(page);
    });
    const dropbox::Present present = [&](const QUrl& page, std::stop_token stop) {
        if (!paste) return browser(page, stop);
        announce(page);
        // A pasted answer is the current sign-in too: a newer one cancels it.
        const std::shared_ptr<dropbox::DropboxSignIn> signIn = dropbox::DropboxSignIn::start();
        std::jthread reader([signIn](std::stop_token readStop) {
            try {
                signIn->finish(pastedAddress(readStop));
            } catch (...) {
                signIn->finish(std::current_exception());
            }
        });
        return signIn->wait(stop);
    };

    // The sign-in runs on the model, as the window runs it: the owner check,
    // the other-account question and the notices included. A library open in
    // another copy is left alone: the sign-in is the client's, and the model
    // announces it without a library.
    Host host(out, err, std::move(services));
    const int opened = host.open();
    if (opened != Host::done && opened != Host::alreadyOpen) return opened;
    AppModel& model = host.model();
    const std::optional<Notice> before = model.notice();
    bool ended = false;
    std::optional<LinkSignIn> linksAnswer;
    if (links) {
        spawnMain(&model, [&model, present, from, &linksAnswer, &ended](TaskGuard) {
            return connectverb::signInForLinks(model, present, from, &linksAnswer, &ended);
        });
    } else {
        const TaskHandle task = model.connectDropbox(from, present);
        task.onFinished(&model, [&ended] { ended = true; });
    }
    if (const std::optional<int> stopped = host.runUntil([&] { return ended; })) {
        // Ctrl-C is the user's cancel: the page's wait ends, nothing is said.
        model.cancelDropboxSignIns();
        QDeadlineTimer deadline(10000);
        while (!ended && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return *stopped;
    }
    if (const std::optional<DropboxQuestion>& question = model.dropboxQuestion()) {
        out << DropboxQuestion::title << ": " << question->message() << "\n"
            << "Answer with: sonark-tool dropbox answer keep | start-over\n";
        return Host::done;
    }
    const std::optional<Notice>& notice = model.notice();
    if (!notice || notice == before) {
        // Ended without a word: another sign-in took the page over.
        err << "sonark-tool dropbox connect: the sign-in was closed before Dropbox answered.\n";
        return Host::failed;
    }
    if (notice->isProblem) return Host::failed;
    if (linksAnswer && linksAnswer->outcome != LinkSignIn::Outcome::granted) {
        err << "sonark-tool dropbox connect: " << links::linkSignInText(*linksAnswer).title << "\n";
        return Host::failed;
    }
    out << "Connected as " << client.accountName().value_or(QStringLiteral("your Dropbox")) << ".\n";
    return Host::done;
}

const DropboxVerb::Register registered{{QStringLiteral("connect"),
                                        QStringLiteral("connect [--links] [--from PLACE] [--paste]"),
                                        QStringLiteral("signs in to Dropbox in the browser"), run}};

}  // namespace connectverb

}  // namespace sonark::tool
