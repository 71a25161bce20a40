// `sonark-tool dropbox connect` and `dropbox callback` as a user's desktop
// runs them: separate processes meeting at the per-user relay socket, the
// connect's test build reaching the virtual Dropbox through
// SONARK_TEST_DROPBOX, and a browser played by the test (it GETs the
// authorize page and hands its redirect to `dropbox callback`).
#include "support/TempDir.h"
#include "support/TestHttp.h"
#include "support/VirtualDropbox.h"
#include "VirtualDropboxTool.h"

#include <QDir>
#include <QDirIterator>
#include <QUrlQuery>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>

namespace sonark::test {
namespace connecttool {

using Outcome = ToolRun;

// Plays out a sign-in between separate processes that share one runtime folder, where the waiting
// connect listens on a socket. startConnect launches the connect and returns the authorize page it
// printed, browse turns that page into the redirect address, and tool passes the address to a
// callback process. ended then collects the result of the connect itself. The order matters: a
// callback finds a listener only after startConnect has returned. The tests vary who is listening,
// what address arrives and how the listener ends.
class DropboxConnectTool : public ::testing::Test {
protected:
    void SetUp() override {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), QStringLiteral("label@morva.test")});
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    }

    // Every child gets the same runtime folder, which is how connect and callback find each other
    // without touching the real session's socket. With both display variables removed the child
    // has no desktop to show a browser on, so the test can play that part.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = virtualDropboxEnvironment(home.path(), server, {{"appKey", toolAppKey}});
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        return env;
    }

    // Starts `dropbox connect` and waits until it printed the authorize page.
    QUrl startConnect(QProcess& process, const QStringList& extra = {}) const {
        process.setProcessEnvironment(environment());
        // With --paste the standard input stays a pipe the test can write to; otherwise it reads
        // as empty.
        if (!extra.contains("--paste")) process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{"dropbox", "connect"} + extra);
        QByteArray seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            // The short wait lets the loop check its deadline again; a timeout is no error and
            // just leads to the next round.
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
            for (const QByteArray& line : seen.split('\n'))
                if (line.startsWith("https://") && seen.endsWith('\n')) {
                    // Listening starts before the page is printed.
                    return QUrl(QString::fromUtf8(line), QUrl::StrictMode);
                }
        }
        // Records the failure without ending the test, so the caller goes on with an empty
        // address.
        ADD_FAILURE() << "no authorize page: " << seen.toStdString();
        return {};
    }

    // The browser: the page's redirect back to the program.
    QString browse(const QUrl& page) const {
        HttpRequest request;
        request.url = page.toString(QUrl::FullyEncoded).toStdString();
        const HttpReply reply = TestHttp::transport(server)->send(request, {});
        EXPECT_EQ(reply.status, 302);
        return QString::fromStdString(reply.header("location"));
    }

    Outcome tool(const QStringList& args) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{"dropbox"} + args);
        return finishedRun(process);
    }

    static Outcome ended(QProcess& process) {
        return finishedRun(process, 30'000);
    }

    std::size_t sent(const std::string& path) const { return requestsTo(server, path); }
    QString socketFile() const { return runtime.path() + QStringLiteral("/sonark/dropbox-auth"); }

    FakeHttpsServer server;
    // Holds on to server, so it must be declared after it.
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir home;
    TempDir runtime;
};

TEST_F(DropboxConnectTool, CallbackFinishesAWaitingConnect) {
    QProcess connect;
    const QUrl page = startConnect(connect, {"--links", "--from", "settings"});
    const QString back = browse(page);
    // Exit code 0 here tells only how the callback fared; whether the sign-in succeeded is read
    // from the connect process below.
    const Outcome forwarded = tool({"callback", back});
    EXPECT_EQ(forwarded.code, 0) << forwarded.err.toStdString();
    const Outcome o = ended(connect);
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.endsWith("Connected as Morva Records.\n")) << o.out.toStdString();
    // The model's connect announced it, as the window's notice bar does.
    EXPECT_TRUE(o.err.contains("notice: Dropbox is connected as Morva Records. Sonark only reads it: the sound of each "
                               "video, about 2 MB per GB.\n"))
        << o.err.toStdString();
    // Nothing of the redirect is printed: only the page the user opens.
    const QString code = QUrlQuery(QUrl(back)).queryItemValue("code");
    EXPECT_FALSE(o.out.contains(code) || o.err.contains(code) || forwarded.out.contains(code));
    // A connect that finished takes its socket file away.
    EXPECT_FALSE(QFile::exists(socketFile()));
    // Taken once only.
    EXPECT_EQ(tool({"callback", back}).code, 1);

    // The recorded journal: the connect, and no code, verifier, state or token.
    QByteArray journal;
    // The search goes through all subfolders of the scratch home, and the text of every journal
    // found is joined, so the checks below cover them all.
    QDirIterator files(home.path(), {"journal.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) journal += file.readAll();
    }
    EXPECT_TRUE(journal.contains("dropbox.callbackViaOpenURL")) << journal.toStdString();
    // The seconds are the user's wait, a second or more on a busy machine.
    EXPECT_TRUE(journal.contains("dropbox.connect from=settings result=ok secs=")) << journal.toStdString();
    // The list joins three sources: what the virtual Dropbox reports as its secrets, the state
    // from the authorize page, and the code verifier from the form body of the token request.
    std::vector<QString> secrets = dropbox.secrets();
    secrets.push_back(QUrlQuery(page).queryItemValue("state", QUrl::FullyDecoded));
    for (const FakeRequest& r : server.log())
        if (r.path == VirtualDropbox::tokenPath)
            secrets.push_back(QUrlQuery(QString::fromStdString(r.body)).queryItemValue("code_verifier", QUrl::FullyDecoded));
    // Keeps the loop below from passing on too short a list. With one state and one verifier, four
    // entries mean at least two came from the virtual Dropbox.
    ASSERT_GE(secrets.size(), 4u);
    for (const QString& secret : secrets) {
        // A query item that is missing comes back empty, so this catches a secret that was never
        // picked up before its absence from the journal is checked.
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_FALSE(journal.contains(secret.toUtf8())) << secret.toStdString();
    }
}

TEST_F(DropboxConnectTool, CallbackRefusesWhatNoSignInTakes) {
    EXPECT_EQ(tool({"callback", "sonark://dropbox-auth?code=abc&state=def"}).code, 1) << "nobody waits";
    QProcess connect;
    const QUrl page = startConnect(connect);
    const QString back = browse(page);
    // Adds 9 * 1024 = 9216 characters to an otherwise good address, so its length is what gets it
    // refused.
    const QString padded = back + "&pad=" + QString(9 * 1024, u'x');
    // Each address is a real redirect changed in one respect: the host, the length or the scheme.
    // Code and state stay valid, so a refusal can only come from that change.
    for (const QString& refused : {QString(back).replace("dropbox-auth", "elsewhere"), padded,
                                   QString(back).replace("sonark://", "https://")})
        EXPECT_EQ(tool({"callback", refused}).code, 1) << refused.left(60).toStdString();
    // Still waiting: Ctrl-C ends it with 130, nothing exchanged, the socket gone.
    EXPECT_EQ(connect.state(), QProcess::Running);
    ::kill(pid_t(connect.processId()), SIGINT);
    // 130 is the shell convention of 128 plus the signal number, 2 for SIGINT.
    const Outcome stopped = ended(connect);
    EXPECT_EQ(stopped.code, 130) << stopped.err.toStdString();
    EXPECT_FALSE(stopped.err.contains("notice:") || stopped.err.contains("problem:")) << stopped.err.toStdString();
    // No token request was made, so none of the refused addresses got as far as an exchange.
    EXPECT_EQ(sent(VirtualDropbox::tokenPath), 0u);
    EXPECT_FALSE(QFile::exists(socketFile()));
}

TEST_F(DropboxConnectTool, SecondConnectEndsTheFirst) {
    QProcess first;
    startConnect(first);
    QProcess second;
    const QUrl page = startConnect(second);
    // The first connect is seen to end before the callback is sent, so only the second can be the
    // one that takes it.
    const Outcome o = ended(first);
    EXPECT_EQ(o.code, 4);
    EXPECT_FALSE(o.err.trimmed().isEmpty());
    EXPECT_EQ(tool({"callback", browse(page)}).code, 0);
    EXPECT_EQ(ended(second).code, 0);
}

// SIGKILL cannot be caught, so the process gets no chance to remove its socket file.
TEST_F(DropboxConnectTool, KilledConnectLeavesNoObstacle) {
    QProcess killed;
    startConnect(killed);
    ::kill(pid_t(killed.processId()), SIGKILL);
    // The dead process must be gone before the file is checked and the next connect starts.
    killed.waitForFinished(10'000);
    EXPECT_TRUE(QFile::exists(socketFile())) << "a killed listener leaves its socket";
    QProcess next;
    // Getting a page here already shows that the leftover file did not stop the new listener; the
    // callback then proves the socket works.
    const QUrl page = startConnect(next);
    EXPECT_EQ(tool({"callback", browse(page)}).code, 0);
    EXPECT_EQ(ended(next).code, 0);
}

TEST_F(DropboxConnectTool, PastedAddressFinishesTheConnect) {
    QProcess connect;
    const QUrl page = startConnect(connect, {"--paste", "--from", "tour"});
    // No callback process takes part: the redirect goes straight into the connect's standard
    // input, and the newline completes the line.
    connect.write((browse(page) + "\n").toUtf8());
    const Outcome o = ended(connect);
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.endsWith("Connected as Morva Records.\n")) << o.out.toStdString();
}

TEST_F(DropboxConnectTool, RefusesAnOpenRelayFolder) {
    // The folder is made before the tool runs, and the chmod sets its mode exactly, whatever the
    // umask. 0755 lets other users list and enter it, which is what the connect must refuse.
    QDir(runtime.path()).mkdir("sonark");
    ::chmod(QFile::encodeName(runtime.path() + "/sonark").constData(), 0755);
    QProcess connect;
    // startConnect would not do here: it waits for an authorize page and records a failure when
    // none appears.
    connect.setProcessEnvironment(environment());
    connect.setStandardInputFile(QProcess::nullDevice());
    connect.start(QStringLiteral(SONARK_TOOL), QStringList{"dropbox", "connect"});
    const Outcome o = ended(connect);
    EXPECT_EQ(o.code, 4);
    EXPECT_TRUE(o.err.contains("open to other users")) << o.err.toStdString();
    // The callback refuses as well, with 1 where the connect gives 4.
    EXPECT_EQ(tool({"callback", "sonark://dropbox-auth?code=a&state=b"}).code, 1);
}

}  // namespace connecttool
}  // namespace sonark::test
