#pragma once

#include <QString>

namespace sonark {

// The tag value rule, shared by the notes bar and the index's tag write: the
// words split at every white space (Unicode White_Space), joined by single
// spaces, and at most the first 80 user-perceived characters. Empty when the
// text holds nothing but white space. Pure; any thread.
QString normalTagValue(const QString& value);

}  // namespace sonark
