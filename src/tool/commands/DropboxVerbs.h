#pragma once

// The verbs of `sonark-tool dropbox`: each lives in a file of its own and
// registers itself here, as the commands register with ToolCommand.

#include <QList>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace sonark::tool {

struct DropboxVerb {
    QString name;
    QString usage;    // e.g. "video PATH"
    QString summary;  // one line for `dropbox --help`
    // Gets the verb's own arguments (after its name); returns the exit code.
    std::function<int(const QStringList& args, QTextStream& out, QTextStream& err)> run;

    struct Register {
        explicit Register(DropboxVerb verb);
    };

    static const QList<DropboxVerb>& all();
};

}  // namespace sonark::tool
