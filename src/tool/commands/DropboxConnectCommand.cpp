// `sonark-tool dropbox connect`: signs in to Dropbox. Prints the authorize
// address, opens it when a desktop is there, and waits for the browser's
// redirect, which the "sonark" scheme handler forwards with `dropbox
// callback` (or, with --paste, for the redirect's address on standard
// input). Then "Connected as NAME.", or the failure's text with exit 4.

#include "core/DropboxFailure.h"
#include "dropbox/client/BrowserPresenter.h"
#include "dropbox/client/DropboxConnect.h"
#include "dropbox/client/DropboxSignIn.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/TimeoutError.h"
#include "platform/DesktopHandoff.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"
#include "tool/commands/StoppableRun.h"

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
          "  Exit 0 when connected, 4 with the failure's text, 130 on Ctrl-C.\n";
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
    dropbox::DropboxClient& client = dropbox::DropboxClient::shared();
    const auto announce = [&](const QUrl& page) {
        out << "Open this address to sign in to Dropbox:\n" << page.toString(QUrl::FullyEncoded) << "\n";
        if (paste) out << "Then paste the address the browser was sent to here.\n";
        out.flush();
    };
    // The page is printed once the relay listens, so that a callback can
    // never come too early. The browser is called directly: the tool's main
    // thread waits for signals, not events.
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
    try {
        const int signal = runStoppably(
            [&](std::stop_token stop) { dropbox::connect(client, from, links, present, stop); });
        if (signal != 0) return 128 + signal;
    } catch (const CancellationError&) {
        return 130;
    } catch (const TimeoutError&) {
        err << "sonark-tool dropbox connect: Dropbox sign-in was not answered within 10 minutes.\n";
        return Host::failed;
    } catch (const Failure& failure) {
        err << "sonark-tool dropbox connect: " << QString::fromStdString(failure.userText()) << "\n";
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
