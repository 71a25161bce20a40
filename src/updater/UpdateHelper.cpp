/*
 * Starts /bin/sh on the install script as a detached process that can outlive this one. launch()
 * takes the argument list from commandLine() and a filtered copy of the process's variables from
 * environment(), turns both into the null-terminated pointer arrays posix_spawn wants, and
 * describes the child's session, signals, descriptors and folder before the single spawn call. The
 * order of the arguments is a contract with the script, which receives them by position.
 */
#include "updater/UpdateHelper.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace sonark::UpdateHelper {
namespace {

constexpr const char* helperShell = "/bin/sh";
constexpr const char* helperPath = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";

// Passed on in this order when set; LC_* follow in the program's own order.
constexpr std::string_view passedNames[] = {
    "HOME",       "USER",           "LOGNAME",          "TMPDIR",   "DISPLAY", "WAYLAND_DISPLAY",
    "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
    "LANG",       "LANGUAGE",
};

// An entry without "=" gives an empty name, which matches none of the passed names.
std::string_view helperEntryName(const std::string& entry) {
    const auto equals = entry.find('=');
    return equals == std::string::npos ? std::string_view() : std::string_view(entry).substr(0, equals);
}

}  // namespace

QStringList commandLine(const Job& job) {
    // The word after the script becomes the shell's $0, so the pid is $1, the staged copy $2 and
    // the log $8; the arguments for the started program begin at $9. An item inserted here shifts
    // the ones after it.
    QStringList line{QString::fromLatin1(helperShell),
                     QStringLiteral("-c"),
                     script(),
                     QStringLiteral("sonark-update"),
                     QString::number(job.pid),
                     job.staged,
                     job.target,
                     job.policy.kept,
                     job.relaunch ? QStringLiteral("1") : QStringLiteral("0"),
                     QStringLiteral("0"),
                     job.policy.pending,
                     job.policy.helperLog};
    line << job.arguments;
    return line;
}

std::vector<std::string> environment(const std::vector<std::string>& own) {
    std::vector<std::string> out{helperPath};
    // Names outside and entries inside give the fixed order. The break keeps the first of several
    // entries with the same name.
    for (std::string_view name : passedNames) {
        for (const std::string& entry : own)
            if (helperEntryName(entry) == name) {
                out.push_back(entry);
                break;
            }
    }
    for (const std::string& entry : own) {
        const std::string_view name = helperEntryName(entry);
        // "LC_ALL=C" passes; a bare "LC_=x" is too short.
        if (name.size() > 3 && name.substr(0, 3) == "LC_") out.push_back(entry);
    }
    return out;
}

bool launch(const Job& job) {
    std::vector<std::string> arguments;
    for (const QString& argument : commandLine(job)) arguments.push_back(QFile::encodeName(argument).toStdString());
    std::vector<std::string> own;
    for (char** entry = environ; entry && *entry; ++entry) own.emplace_back(*entry);
    const std::vector<std::string> passed = environment(own);

    std::vector<char*> argv;
    // The pointer arrays refer to the text held in `arguments` and `passed`, so neither vector may
    // change from here until the spawn returns.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : passed) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The program may block or catch signals of its own; the helper starts
    // with none blocked and every one at its default.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The chain stops at the first step that fails, and then nothing is spawned. File actions run
    // in the child in the order they were added: 0 to 2 are put on /dev/null, then everything from
    // 3 up is closed.
    bool ready = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF) == 0 &&
                 posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                 posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                 // Not the program's folder, which may be on a volume the user
                 // wants to eject or inside the folder being replaced.
                 posix_spawn_file_actions_addchdir_np(&actions, "/") == 0;
    pid_t child = 0;
    // posix_spawn returns an error number rather than -1, so 0 alone means success. It tells that
    // the shell was started, not that the install worked.
    if (ready) ready = posix_spawn(&child, helperShell, &actions, &attributes, argv.data(), envp.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return ready;
}

}  // namespace sonark::UpdateHelper
