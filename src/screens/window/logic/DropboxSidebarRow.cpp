/*
 * Turns the Dropbox connection, the sources and the scan's progress into one State with a word, a
 * help text and a tone. The checks run from most to least pressing and the first match wins: not
 * connected, keyring locked, held, a problem, reading, listing, and lastly plain connected. The
 * functions keep no state of their own, so equal inputs in the same locale give equal rows.
 */
#include "screens/window/logic/DropboxSidebarRow.h"

#include "scan/ScanFailures.h"

#include <QLocale>

namespace sonark {

// Disabled sources count too, because their folders are kept all the same.
qint64 dropboxSourceCount(const QList<SourceRow>& sources) {
    qint64 n = 0;
    for (const SourceRow& source : sources)
        if (source.kind == SourceRow::Kind::dropbox) ++n;
    return n;
}

// Meant for one folder or more: 1 gives the wording without a number, 3 gives "Your 3 Dropbox
// folders". The state function calls it only after ruling out zero.
QString dropboxSignedOutLine(qint64 folders) {
    const QString kept = folders == 1
                             ? QStringLiteral("Your Dropbox folder and what was found in it are kept")
                             : QStringLiteral("Your %1 Dropbox folders and what was found in them are kept")
                                   .arg(QLocale().toString(folders));
    return QStringLiteral("Dropbox signed out. ") + kept +
           QStringLiteral(": reconnect and the scan carries on where it stopped.");
}

namespace DropboxSidebarRow {

State state(const Connection& dropbox, const QList<SourceRow>& sources, const ScanProgress& progress) {
    State s;
    s.connected = dropbox.connected;
    if (!dropbox.connected) {
        s.tone = 2;
        // Kept Dropbox sources tell a signed-out account from one that has nothing here: none
        // gives "off", one or more gives "signed out". Both use tone 2.
        const qint64 folders = dropboxSourceCount(sources);
        if (folders < 1) {
            s.word = QStringLiteral("off");
            s.help = QStringLiteral(
                "Dropbox isn't connected. Connect it to read the videos you keep there, the sound only.");
        } else {
            s.word = QStringLiteral("signed out");
            s.help = dropboxSignedOutLine(folders);
        }
        return s;
    }
    // Checked before the sources and the progress, so a locked keyring hides any problem or
    // reading line. The stuck flag changes the help text and leaves word and tone alone.
    if (dropbox.locked) {
        s.word = QStringLiteral("waiting");
        s.tone = 1;
        s.help = dropbox.stuck
                     ? QStringLiteral("Connected, but Sonark can't read its Dropbox sign-in from the keyring. Sign in "
                                      "again to save a new one: your Dropbox folders and what was found in them stay.")
                     : QStringLiteral("Connected. The keyring is locked, so Sonark waits to read Dropbox until it "
                                      "is unlocked.");
        return s;
    }
    const QString prefix = QStringLiteral("Connected as ") + dropbox.accountName.value_or(QStringLiteral("your Dropbox"));

    std::optional<QString> firstProblem;
    for (const SourceRow& source : sources) {
        if (!source.enabled) continue;
        // A folder that is not of the Dropbox kind still counts when its id is a key in synced,
        // since it is read through the local Dropbox folder.
        if (source.kind != SourceRow::Kind::dropbox && !dropbox.synced.contains(source.id)) continue;
        // Within one source its own problem comes before the one from its listing. Across sources
        // the first in list order wins, and the loop stops there.
        if (!source.problem.isEmpty()) {
            firstProblem = source.problem;
            break;
        }
        if (auto it = dropbox.problems.find(source.id); it != dropbox.problems.end()) {
            firstProblem = it->second;
            break;
        }
    }

    using Phase = ScanProgress::Phase;
    // Tested before firstProblem, so a hold is what the row shows even when a source has a problem
    // as well.
    if (progress.held) {
        s.word = QStringLiteral("held");
        s.tone = 1;
        s.help = prefix + QStringLiteral(". ") + ScanWording::dropboxQuietLine(progress.held->since, progress.held->until);
    } else if (firstProblem) {
        s.word = QStringLiteral("a problem");
        s.tone = 1;
        s.help = prefix + QStringLiteral(". ") + *firstProblem;
    } else if ((progress.phase == Phase::scanning || progress.phase == Phase::pausing ||
                progress.phase == Phase::paused) &&
               progress.remote.total > 0 && progress.remote.total - progress.remote.done > 0) {
        // Reached only while some videos remain: 5 done of 12 shows "Reading 5 of 12 videos.",
        // while 12 of 12 falls through to the listing or connected branch.
        const QLocale locale;
        s.word = QStringLiteral("reading");
        s.tone = 0;
        // arg() binds to the literal before the prefix is joined on, so a percent sign in the
        // account name is not taken for a placeholder.
        s.help = prefix + QStringLiteral(". Reading %1 of %2 %3.")
                              .arg(locale.toString(progress.remote.done), locale.toString(progress.remote.total),
                                   progress.remote.total == 1 ? QStringLiteral("video") : QStringLiteral("videos"));
    } else if (!dropbox.lines.isEmpty()) {
        s.word = QStringLiteral("listing");
        // Just the first line is shown, and its waiting flag alone picks the tone; further lines
        // do not affect the row.
        s.tone = dropbox.lines.first().waiting ? 1 : 0;
        s.help = prefix + QStringLiteral(". ") + dropbox.lines.first().text;
    } else {
        s.word = QStringLiteral("connected");
        s.tone = 0;
        s.help = prefix + QStringLiteral(".");
    }
    return s;
}

}  // namespace DropboxSidebarRow
}  // namespace sonark
