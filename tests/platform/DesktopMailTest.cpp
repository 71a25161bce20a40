// The mail hand-off: which default mail programs take attachments, the
// argument lists of xdg-email and xdg-open, and the real hand-off run against
// fake xdg-mime, xdg-email and xdg-open scripts that are alone on PATH.

#include "platform/DesktopHandoff.h"

#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace sonark {
namespace desktopmailtest {

using namespace DesktopHandoffRules;

TEST(DesktopMail, MailProgramsThatTakeAttachments) {
    const struct {
        // The handler is text as a tool prints it, so a trailing newline must not matter. The last
        // row shows that the bare program name is not enough: "thunderbird" without ".desktop"
        // counts as no.
        const char* handler;
        bool takes;
    } cases[] = {
        {"thunderbird.desktop\n", true},
        {"net.thunderbird.Thunderbird.desktop", true},
        {"org.gnome.Evolution.desktop", true},
        {"org.kde.kmail2.desktop", true},
        {"firefox.desktop", false},
        {"userapp-Mail-XYZ.desktop", false},
        {"", false},
        {"thunderbird", false},
    };
    for (const auto& c : cases) EXPECT_EQ(takesAttachments(c.handler), c.takes) << c.handler;
}

TEST(DesktopMail, ArgumentListsKeepOptionsAndAddressApart) {
    // Each file gets its own --attach, and the address comes last, after the options.
    EXPECT_EQ(composeArguments("help@example.com", "Sonark report", "a\nb", {"/tmp/r/a.report", "/tmp/r/b.report"}),
              (QStringList{"--utf8", "--subject", "Sonark report", "--body", "a\nb", "--attach", "/tmp/r/a.report",
                           "--attach", "/tmp/r/b.report", "help@example.com"}));
    // An address that starts with a dash would be read as an option, so the whole list is refused.
    EXPECT_EQ(composeArguments("--help@x", "s", "b", {}), std::nullopt);
    EXPECT_EQ(composeArguments("", "s", "b", {}), std::nullopt);
    // One relative attachment refuses the whole mail; it is not quietly left out.
    EXPECT_EQ(composeArguments("help@example.com", "s", "b", {"relative.report"}), std::nullopt);
    EXPECT_EQ(mailtoArguments("mailto:help@example.com?subject=x&body=y"),
              QStringList{"mailto:help@example.com?subject=x&body=y"});
    for (const char* refused : {"https://example.com", "--help", "file:///etc/passwd", "mailto:a b"})
        EXPECT_EQ(mailtoArguments(refused), std::nullopt) << refused;
}

// Fake desktop tools alone on PATH, each writing its arguments (NUL-separated,
// then "END") to a file of its name.
class FakeXdgTools {
public:
    // Members are set up in declaration order, so oldPath_ holds the real PATH before the body
    // replaces it. PATH then names one folder, and a tool that was not installed cannot be found
    // there.
    FakeXdgTools() : oldPath_(qgetenv("PATH")) { qputenv("PATH", dir_.path().toUtf8()); }
    ~FakeXdgTools() { qputenv("PATH", oldPath_); }

    // extra runs before the arguments are recorded and its output goes to the caller, not to the
    // file, which is how the fake xdg-mime answers.
    void install(const QString& name, const QByteArray& extra = {}) {
        QFile script(dir_.file(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script can use only what the shell itself has, such as printf, because PATH leads to
        // nothing else. END is appended last as the sign that the list is complete.
        script.write("#!/bin/sh\n" + extra + "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                     dir_.file(name + ".args").toUtf8() + "'\nprintf 'END' >> '" + dir_.file(name + ".args").toUtf8() +
                     "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The arguments the tool was started with; none when it did not run
    // within a few seconds.
    std::optional<QStringList> arguments(const QString& name, int waitMs = 5000) const {
        QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired()) {
            QFile f(dir_.file(name + ".args"));
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                // Without END the tool is still writing, so the file is read again after the
                // pause.
                if (bytes.endsWith("END")) {
                    QStringList args;
                    // "a\0b\0END" loses END and splits into "a", "b" and "", and the empty tail is
                    // then dropped. A last argument that is itself empty survives, since only one
                    // empty entry is removed.
                    for (const QByteArray& a : bytes.chopped(3).split('\0')) args << QString::fromUtf8(a);
                    if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
                    return args;
                }
            }
            QThread::msleep(20);
        }
        return std::nullopt;
    }
    bool ran(const QString& name) const { return QFile::exists(dir_.file(name + ".args")); }

private:
    test::TempDir dir_;
    QByteArray oldPath_;
};

TEST(DesktopMail, SystemHandOffThroughTheDesktopTools) {
    // One object serves all three blocks while PATH changes under it, so an answer kept from an
    // earlier block would fail the later ones.
    const std::shared_ptr<DesktopHandoff> desktop = DesktopHandoff::system();
    {
        FakeXdgTools tools;
        tools.install("xdg-mime", "echo thunderbird.desktop\n");
        tools.install("xdg-email");
        EXPECT_TRUE(desktop->mailTakesAttachments());
        ASSERT_TRUE(desktop->composeMail("help@example.com", "Sonark report", "What happened:\n", {"/tmp/x/a.report"}));
        EXPECT_EQ(tools.arguments("xdg-email"),
                  (QStringList{"--utf8", "--subject", "Sonark report", "--body", "What happened:\n", "--attach",
                               "/tmp/x/a.report", "help@example.com"}));
    }
    {
        FakeXdgTools tools;
        tools.install("xdg-mime", "echo firefox.desktop\n");
        tools.install("xdg-open");
        EXPECT_FALSE(desktop->mailTakesAttachments());
        ASSERT_TRUE(desktop->openMailto("mailto:help@example.com?subject=Sonark%20report&body=x"));
        EXPECT_EQ(tools.arguments("xdg-open"), QStringList{"mailto:help@example.com?subject=Sonark%20report&body=x"});
        EXPECT_FALSE(desktop->openMailto("https://example.com"));
    }
    {
        FakeXdgTools none;
        EXPECT_FALSE(desktop->mailTakesAttachments());
        EXPECT_FALSE(desktop->composeMail("help@example.com", "s", "b", {}));
        EXPECT_FALSE(desktop->openMailto("mailto:help@example.com"));
    }
}

}  // namespace desktopmailtest
}  // namespace sonark
