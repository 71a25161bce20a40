#pragma once

#include "foundation/Wording.h"

#include <QTextStream>

namespace sonark::tool {

// The confirmation a removal needs: the question is printed; with `yes` it
// counts as answered. Otherwise, on a terminal, the person answers it ("y" or
// "yes" goes on); elsewhere nobody can, and the command says to add --yes.
// False: nothing may be removed.
bool confirmed(const Wording::Ask& ask, bool yes, const QString& command, QTextStream& out, QTextStream& err);

}  // namespace sonark::tool
