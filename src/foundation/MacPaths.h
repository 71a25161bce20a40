#pragma once

#include <QString>

// Locations inside the data folder. Named after the data folder's role on the
// platform the program was first written for; here it lives under $XDG_DATA_HOME.
namespace sonark::MacPaths {

// The data folder (the url of AppPaths::resolved()). Does not create it.
QString base();
// A file directly in the data folder; creates the data folder first. Never fails.
QString file(const QString& name);
// "index.sqlite" and "journal.log" in the data folder.
QString index();
QString journal();
// A subfolder of the data folder, created the first time it is asked for in
// this process (and not again, even when deleted meanwhile). Never fails.
QString folder(const QString& name);

// Whether a folder of ours may live at this path in a shared temporary folder:
// absent (we make it), or a real folder of this user; a link or another user's
// folder is refused, since its owner could read or plant our files.
bool usableInSharedTemporary(const QString& path);

}  // namespace sonark::MacPaths
