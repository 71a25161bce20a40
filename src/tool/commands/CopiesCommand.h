#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace sonark::tool {

// The decisions on a group of copies (CopyDecisions.cpp): `copies VERB ARGS…`
// runs the verb with the arguments after it; none when `verb` is not one.
std::optional<int> runCopyDecision(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err);
// Their usage lines, for the copies command's help.
void printCopyDecisionsHelp(QTextStream& out);

}  // namespace sonark::tool
