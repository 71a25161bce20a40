#pragma once

#include <QStringList>
#include <QTextStream>

namespace sonark {
class AppModel;
}

namespace sonark::tool {

namespace links_model_commands {
// The links' state as the window has it, over the process's runtime (and,
// in a test build pointed at the fake Dropbox, on the fake's hosts).
void useProgramLinks(AppModel& model);
}  // namespace links_model_commands

// `links check ID`, `links raise ID` and `links read-whole ID` (`verb`): the
// link card's checks without a window.
int linkChecksCommand(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err);
void printLinkChecksHelp(QTextStream& to);

// `links walk ID` and `links open ID` (`verb`): one link walked now, and the
// link's address printed.
int linkJobsCommand(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err);
void printLinkJobsHelp(QTextStream& to);

// `links pick ID …` and `links read-not-chosen ID…` (`verb`): the link video
// picker, and reading the videos of links that were not chosen.
int linkPickCommand(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err);
void printLinkPickHelp(QTextStream& to);

// `links [--json]` and `links add URL …`: the link sources of the library and
// adding one, through the app model.
int linksModelCommand(const QStringList& args, QTextStream& out, QTextStream& err);
void printLinksModelHelp(QTextStream& to);

}  // namespace sonark::tool
