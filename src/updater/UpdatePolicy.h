#pragma once

// What the updater may trust and where it may work, fixed at start-up from
// the process's context and never edited by the user: the only addresses a
// package may come from, the identity and signing key the new program must
// have, the folders in which the running program may replace itself, the
// working folder, and how the new program is started after the install.
//
// Only the released program (started as the release, on the label's real
// store) gets the release policy. Every other build (a development build, a
// test run, the tool, a chosen data folder) keeps its working folder inside
// its own data folder, carries its own identity and has no install folders,
// so it offers updates only by hand and never replaces itself.

#include "updater/UpdateSite.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace sonark {

struct UpdatePolicy {
    QList<QUrl> packageURLs;      // the only addresses a package may be downloaded from
    QString id;                   // the identifier the new program's manifest must carry
    QString publicKey;            // the minisign key line that must have signed it
    QStringList installFolders;   // folders the running program may replace itself in
    QString folder;               // the updater's working folder
    bool checksNotarization = false;  // no notarization exists here: never asked
    QStringList relaunchArguments;
    bool relaunchInBackground = false;

    bool operator==(const UpdatePolicy&) const = default;

    // Where the install keeps its files, all directly in `folder`.
    struct Paths {
        QString kept;       // "Previous": the old program until the new one has opened
        QString pending;    // "pending.json": the pending-update record
        QString helperLog;  // "helper.log": the install helper's log

        bool operator==(const Paths&) const = default;
    };
    Paths paths() const;

    // The facts of a process the policy is made from.
    struct Facts {
        bool release = false;     // the released program on the label's real store
        QString home;             // from the user database
        QString caches;           // $XDG_CACHE_HOME, else home/.cache
        QString dataFolder;
        QString ownID;            // the running program's own identifier (may be empty)
        QStringList arguments;    // the first is the program's own path
        UpdateSite site;
    };

    // The release defaults.
    static UpdatePolicy release(const QString& home, const QString& caches, const UpdateSite& site);
    // The policy of a process with these facts.
    static UpdatePolicy make(const Facts& facts);
    // The facts of the running process.
    static Facts currentFacts();
    // The running process's policy, made once on first use.
    static const UpdatePolicy& current();
};

// The page where a person downloads the program by hand: "/linux" on the site.
QUrl downloadPage();

// The package's name on the site and in the feed.
inline constexpr const char* packageName = "Sonark-linux-x86_64.tar.xz";

}  // namespace sonark
