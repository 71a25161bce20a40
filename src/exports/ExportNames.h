#pragma once

// The naming rules every export shares (clip files, whole videos, handed-out
// clips, the CSV report, editor markers), so that names are safe as one path
// component on any file system and carry the local filming day. Pure; any
// thread.

#include <QString>

namespace sonark {

namespace ClipExporter {

// A name safe as one path component: the characters / \ : ? * " < > | and NUL
// become spaces, runs of white space fold into one space, spaces and full
// stops are trimmed from both ends; an empty result takes `fallback`; then
// the first `limit` user-perceived characters are kept and trimmed again.
QString safeName(const QString& text, const QString& fallback, qsizetype limit);

// The day of a moment (seconds since 1970) in the local time zone, as
// "yyyy-MM-dd" in the Gregorian calendar with ASCII digits.
QString dayString(double date);

}  // namespace ClipExporter

}  // namespace sonark
