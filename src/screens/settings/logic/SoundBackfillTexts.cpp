/*
 * Builds the sentences about keeping the sound of earlier finds, from nothing but the arguments
 * and the locale. The status line has two shapes, one while items are left to fetch and one once
 * all are kept, and only the first takes an ending that tells why fetching waits. The other
 * functions word the offer to read big videos in full, with singular and plural forms.
 */
#include "screens/settings/logic/SoundBackfillTexts.h"

#include "foundation/Wording.h"

#include <QLocale>

namespace sonark {

namespace soundbackfilltexts {

QString grouped(qint64 n) { return QLocale().toString(n); }

// The ending brings its own separator and full stop, so the caller appends it with nothing
// between.
QString holdEnding(const SoundBackfill::Progress& p) {
    using H = SoundBackfill::Hold;
    // A hold outranks p.running, which is looked at only when nothing holds the backfill.
    if (!p.held) return p.running ? QStringLiteral(" · one at a time, never during a scan or while a clip plays.")
                                  : QStringLiteral(".");
    switch (*p.held) {
    case H::scan: return QStringLiteral(" · paused while a scan runs.");
    case H::playback: return QStringLiteral(" · paused while a clip plays.");
    case H::cap: return QStringLiteral(" · stopped at the limit above: raise it to keep the rest.");
    case H::offline: return QStringLiteral(" · waits for Dropbox to be connected.");
    case H::failing: return QStringLiteral(" · Dropbox stopped answering: tried again after the next scan.");
    case H::budget:
        return QStringLiteral(" · today’s download allowance is used up (Settings → Dropbox): the rest tomorrow.");
    }
    return QStringLiteral(".");
}

}  // namespace soundbackfilltexts

std::optional<QString> soundBackfillText(const SoundBackfill::Progress& p) {
    if (p.total < 1) return std::nullopt;
    // The three counts are printed as given, none worked out from the others: done 1200, total
    // 1500, left 300 reads "1,200 of 1,500 kept, 300 to fetch" in an English locale.
    if (p.left != 0)
        return QStringLiteral("Sound of earlier finds: ") + soundbackfilltexts::grouped(p.done) + QStringLiteral(" of ") + soundbackfilltexts::grouped(p.total) +
               QStringLiteral(" kept, ") + soundbackfilltexts::grouped(p.left) + QStringLiteral(" to fetch") + soundbackfilltexts::holdEnding(p);
    QString skipped;
    // With done 40 and skipped 2 the line reads "all kept, 40 (2 can't be read sound-only)."; with
    // none skipped the bracket is left out.
    if (p.skipped >= 1) skipped = QStringLiteral(" (") + soundbackfilltexts::grouped(p.skipped) + QStringLiteral(" can't be read sound-only)");
    return QStringLiteral("Sound of earlier finds: all kept, ") + soundbackfilltexts::grouped(p.done) + skipped +
           QStringLiteral(". They play their sound at once.");
}

QString fullReadExplanation(qint64 n, std::optional<qint64> allowanceBytes) {
    const bool one = n == 1;
    QString text = soundbackfilltexts::grouped(n) + (one ? QStringLiteral(" earlier find is a video") : QStringLiteral(" earlier finds are videos")) +
                   QStringLiteral(" whose sound is mixed into the picture, so Sonark can’t keep ") +
                   (one ? QStringLiteral("its") : QStringLiteral("their")) +
                   QStringLiteral(" sound by reading the sound alone. Read ") +
                   (one ? QStringLiteral("it") : QStringLiteral("them")) +
                   QStringLiteral(" in full to keep it: each comes down from Dropbox once, only the sound is kept, "
                                  "nothing of the picture.");
    // No limit and an allowance of 0 both leave this sentence out; the presence test must come
    // before the value is read.
    if (allowanceBytes && *allowanceBytes >= 1)
        text += QStringLiteral(" It counts toward the ") + byteCountText(*allowanceBytes) +
                QStringLiteral(" a day Sonark may download (Settings → Dropbox).");
    return text;
}

QString fullReadButtonTitle(qint64 n, qint64 totalBytes) {
    const QString size = QStringLiteral(" (") + byteCountText(totalBytes) + QLatin1Char(')');
    if (n == 1) return QStringLiteral("Read This Big Video in Full") + size;
    return QStringLiteral("Read These ") + soundbackfilltexts::grouped(n) + QStringLiteral(" Big Videos in Full") + size;
}

QString fullReadRunningTitle() { return QStringLiteral("Reading in Full…"); }

}  // namespace sonark
