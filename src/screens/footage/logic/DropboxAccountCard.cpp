/*
 * Chooses the account card's words, tone and button from plain values. Facts::of() and
 * connectionOf() read the model, and from() works only on what they return and the optional
 * measurement, so equal inputs give an equal card.
 */
#include "screens/footage/logic/DropboxAccountCard.h"

#include "dropbox/DropboxWords.h"
#include "foundation/Wording.h"
#include "model/AppModel.h"
#include "screens/window/logic/WindowInputs.h"

namespace sonark {

DropboxAccountCard::Facts DropboxAccountCard::Facts::of(const AppModel& model) {
    Facts facts;
    facts.sources = model.sources();
    facts.lastScanLine = model.lastScanLine();
    facts.progress = model.scanState().progress();
    return facts;
}

DropboxAccountCard::Connection DropboxAccountCard::connectionOf(const AppModel& model) {
    return Connection{WindowInputs::dropbox(model), model.dropboxUI().connecting()};
}

QString keptSoundLine(qint64 files, qint64 bytes, const QLocale& locale) {
    return QStringLiteral("The sound of ") + locale.toString(files) +
           (files == 1 ? QStringLiteral(" video") : QStringLiteral(" videos")) +
           QStringLiteral(" is kept on this computer (") + fileSizeText(bytes, locale) +
           QStringLiteral("): read again, they ask Dropbox nothing.");
}

DropboxAccountCard DropboxAccountCard::from(const Connection& dropbox, const Facts& facts,
                                            const std::optional<Kept>& kept, const QLocale& locale) {
    DropboxAccountCard card;
    const DropboxSidebarRow::State status = DropboxSidebarRow::state(dropbox.row, facts.sources, facts.progress);
    const bool connected = dropbox.row.connected;
    // The number of Dropbox sources separates a first connection from a lost one: with 0 the card
    // says "isn't connected" and offers Connect, with 1 or more it says "signed out" and offers
    // Reconnect.
    const qint64 folders = dropboxSourceCount(facts.sources);
    card.title = connected       ? QStringLiteral("Dropbox is connected")
                 : folders == 0  ? QStringLiteral("Dropbox isn't connected")
                                 : QStringLiteral("Dropbox signed out");
    card.detail = status.help;
    card.tone = status.tone;

    // Scan lines and the kept sound appear only while the connection is usable; signed out or
    // locked, the card keeps to its status and button.
    if (connected && !dropbox.row.locked) {
        using Phase = ScanProgress::Phase;
        const ScanProgress& progress = facts.progress;
        const bool running =
            progress.phase == Phase::scanning || progress.phase == Phase::pausing || progress.phase == Phase::paused;
        // A paused scan still counts as running. A scan with no remote videos falls through to the
        // last scan's line, since it has no Dropbox progress to show.
        if (running && progress.remote.total > 0) {
            card.scanLines << ScanLine{dropbox::DropboxWords::readingLine(progress, locale), false};
            if (progress.whole.total >= 1) card.scanLines << ScanLine{dropbox::DropboxWords::wholeDownloadLine(progress.whole, locale), false};
        } else if (facts.lastScanLine) {
            card.scanLines << ScanLine{QStringLiteral("Last scan ") + *facts.lastScanLine, true};
        }
        // Neither a missing measurement nor one of 0 files gives a line.
        if (kept && kept->files >= 1) card.keptLine = keptSoundLine(kept->files, kept->bytes, locale);
    }

    const QString connecting = QStringLiteral("Connecting…");
    // The button stays in place while connecting, disabled and with its title changed. A connected
    // account gets one only when it is both locked and stuck; locked alone shows none.
    if (!connected) {
        card.button = Button{dropbox.connecting ? connecting
                             : folders == 0     ? QStringLiteral("Connect Dropbox…")
                                                : QStringLiteral("Reconnect Dropbox…"),
                             true, !dropbox.connecting};
    } else if (dropbox.row.locked && dropbox.row.stuck) {
        card.button = Button{dropbox.connecting ? connecting : QStringLiteral("Sign In Again…"), false,
                             !dropbox.connecting};
    }
    return card;
}

}  // namespace sonark
