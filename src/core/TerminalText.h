#pragma once

#include <QString>

namespace sonark::text {

// The text as it may stand in one line of a terminal: every control
// character (C0, DEL, C1, line and paragraph separators) written as an
// escape ("\t", "\n", "\r", else "\x1B" or "\u0085"), so a name or tag cannot
// move the cursor, colour the terminal or break a line in two. Pure.
QString escapedControls(const QString& s);

}  // namespace sonark::text
