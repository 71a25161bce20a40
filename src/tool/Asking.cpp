/*
 * Prints a removal's title and message on `out`, then decides from `yes` or from one line read on
 * standard input.
 */
#include "tool/Asking.h"

#include <cstdio>
#include <unistd.h>

namespace sonark::tool {

bool confirmed(const Wording::Ask& ask, bool yes, const QString& command, QTextStream& out, QTextStream& err) {
    out << ask.title << "\n" << ask.message << "\n";
    out.flush();
    if (yes) return true;
    if (isatty(STDIN_FILENO) != 1) {
        err << "sonark-tool " << command << ": nothing removed; add --yes to " << ask.button.toLower() << " without being asked\n";
        return false;
    }
    err << ask.button << "? [y/N] ";
    err.flush();
    // At end of input the line read is null and matches neither answer, so it counts as no.
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    if (answer == u"y" || answer == u"yes") return true;
    err << "nothing removed\n";
    return false;
}

}  // namespace sonark::tool
