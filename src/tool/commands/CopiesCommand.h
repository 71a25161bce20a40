#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace sonark::tool {

// A verb of `sonark-tool copies` (a decision on a group, …) made in a file of
// its own: `copies VERB ARGS…` runs the verb with the arguments after it.
// Register one with a static CopiesVerb::Register in a file of commands/.
struct CopiesVerb {
    QString name;
    QString usage;    // e.g. "copies later GROUP"
    QString summary;  // one line for the help text
    std::function<int(const QStringList& args, QTextStream& out, QTextStream& err)> run;

    struct Register {
        explicit Register(CopiesVerb verb);
    };

    static const QList<CopiesVerb>& all();
};

}  // namespace sonark::tool
