#pragma once

// The install helper: a small shell script (install-helper.sh) that the
// program starts, detached, as it quits to put an update in place. It waits
// until the program has exited, swaps the staged copy in with two renames,
// keeps the old copy in the updates folder, optionally starts the new program
// and watches that it really starts, and puts the old one back when it does
// not. It reports only through lines appended to the helper log.

#include "updater/UpdatePolicy.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace sonark::UpdateHelper {

struct Job {
    qint32 pid = 0;              // the quitting program, waited for
    QString staged;              // the verified copy in the updates folder
    QString target;              // the installed program folder that is replaced
    UpdatePolicy::Paths policy;  // kept folder, pending record (the marker) and log
    bool relaunch = false;       // start the program when the install is done
    bool background = false;     // no counterpart here: always passed as "0"
    QStringList arguments;       // handed to the started program

    bool operator==(const Job&) const = default;
};

// The script's text.
QString script();

// "/bin/sh", "-c", the script, "sonark-update", pid, staged, target, kept,
// relaunch, background, marker, log, then the arguments.
QStringList commandLine(const Job& job);

// The script's environment from the program's own ("NAME=value" entries):
// "PATH=/usr/bin:/bin:/usr/sbin:/sbin" first, then, when set, HOME, USER,
// LOGNAME, TMPDIR, what a started window needs to open on the user's desktop
// (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR,
// DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP) and the
// language (LANG, LANGUAGE, LC_*). Nothing else is passed on.
std::vector<std::string> environment(const std::vector<std::string>& own);

// Starts the script in a session of its own, with only descriptors 0-2 (on
// /dev/null), "/" as its folder, default signal handling and the environment
// above. True when the process was started; it is not waited for and no
// handle to it is kept.
bool launch(const Job& job);

}  // namespace sonark::UpdateHelper
