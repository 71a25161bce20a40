#pragma once

// The verbs of `sonark-tool dropbox`: each lives in a file of its own and
// registers itself here, as the commands register with ToolCommand.

#include <QList>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>
#include <stop_token>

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

// Runs a verb's Dropbox call until it ends or Ctrl-C (runStoppably). Nothing
// when it ended; else the verb's exit code: 128 + the signal, 130 when the
// call was cancelled, Host::failed with the failure's text on `err`.
std::optional<int> runDropboxCall(const QString& verb, QTextStream& err,
                                  const std::function<void(std::stop_token)>& call);

}  // namespace sonark::tool
