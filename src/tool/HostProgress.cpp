/*
 * Turns the counters of a scan, an import or a re-match into one line of progress text and decides
 * when that line may be written. The three figure builders fill a common ProgressFigures,
 * progressText joins whichever parts are known, and ProgressPacer holds back lines that come too
 * soon. The pacer prints nothing itself: it returns the characters to write, and an empty string
 * means write nothing.
 */
#include "tool/HostProgress.h"

#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

#include <QStringList>

#include <cmath>

namespace sonark::tool {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// "24" at ten or more, "2.5" below, so a slow start still shows a rate.
QString rateNumber(double perMinute) {
    return perMinute >= 10 ? QString::number(std::llround(perMinute)) : QString::number(perMinute, 'f', 1);
}

// The rate and the time left from what was done in `seconds`; none until a
// second has passed and something is done, when a rate would be a guess.
void addRate(ProgressFigures& figures, double seconds) {
    // Written as a negated comparison so that a NaN duration is turned away as well.
    if (!(seconds >= 1) || figures.done <= 0) return;
    figures.perMinute = double(figures.done) / seconds * 60;
    // With 30 of 90 done in 60 s the rate is 30 a minute, and the 60 left take 60 / 30 * 60 = 120
    // s. The max keeps the time at 0 when more was done than the total foresaw.
    figures.secondsLeft = double(std::max<qint64>(0, figures.total - figures.done)) / *figures.perMinute * 60;
}

}  // namespace

QString progressText(const ProgressFigures& f) {
    QStringList parts;
    // The singular is the unit without its last letter, "videos" to "video", so a unit has to be a
    // plural that only adds one letter. A total of 0 means not known yet and leaves the count out.
    if (f.total > 0) parts << QStringLiteral("%1 of %2").arg(f.done).arg(Wording::counted(f.total, f.unit.chopped(1), f.unit));
    if (!f.stage.isEmpty()) parts << f.stage;
    if (f.perMinute && std::isfinite(*f.perMinute) && *f.perMinute > 0)
        parts << rateNumber(*f.perMinute) + u' ' + f.unit + QStringLiteral(" a minute");
    if (f.secondsLeft && std::isfinite(*f.secondsLeft) && *f.secondsLeft >= 0)
        parts << shortDuration(*f.secondsLeft) + QStringLiteral(" left");
    if (!f.found.isEmpty()) parts << f.found;
    return f.work + QStringLiteral(": ") + parts.join(separator);
}

std::optional<ProgressFigures> scanFigures(const ScanProgress& p) {
    using Phase = ScanProgress::Phase;
    ProgressFigures f;
    f.work = QStringLiteral("scan");
    f.unit = QStringLiteral("videos");
    switch (p.phase) {
    case Phase::idle:
    case Phase::done:
        return std::nullopt;
    // Returns before the counts are copied, so the line while listing shows the stage alone.
    case Phase::listing:
        f.stage = QStringLiteral("listing the folders");
        return f;
    case Phase::pausing:
    case Phase::paused:
        f.stage = QStringLiteral("paused");
        break;
    case Phase::stopping:
        f.stage = QStringLiteral("stopping");
        break;
    case Phase::rematching:
        f.stage = QStringLiteral("matching again");
        break;
    case Phase::scanning:
        if (!p.items.isEmpty()) {
            const ScanProgress::Item& first = p.items.first();
            // Names the first item only: with three in hand the stage ends in "and 2 more".
            f.stage = (first.stage.isEmpty() ? QStringLiteral("Reading") : first.stage) + QStringLiteral(": ") + first.name;
            if (p.items.size() > 1) f.stage += QStringLiteral(" and %1 more").arg(p.items.size() - 1);
        }
        break;
    }
    f.done = p.done;
    f.total = p.total;
    f.perMinute = p.videosPerMinute;
    f.secondsLeft = p.etaSeconds;
    if (p.found > 0) f.found = QStringLiteral("%1 with a track").arg(p.found);
    return f;
}

ProgressFigures importFigures(const CatalogImporter::Progress& p, double seconds) {
    ProgressFigures f;
    f.work = QStringLiteral("adding tracks");
    f.unit = QStringLiteral("tracks");
    f.done = p.done;
    f.total = p.total;
    if (!p.current.isEmpty()) f.stage = p.current;
    // Needs `done` and `total` filled in above, as the rate and the time left come from them.
    addRate(f, seconds);
    f.found = QStringLiteral("%1 added").arg(p.added);
    return f;
}

ProgressFigures rematchFigures(qint64 done, qint64 total, double seconds) {
    ProgressFigures f;
    f.work = QStringLiteral("matching again");
    f.unit = QStringLiteral("videos");
    f.done = done;
    f.total = total;
    addRate(f, seconds);
    return f;
}

ProgressPacer::ProgressPacer(bool terminal, int width) : terminal_(terminal), width_(width) {}

QString ProgressPacer::show(const QString& text, double now, bool news) {
    if (text.isEmpty()) return clear();
    // Away from a terminal a repeated text is dropped even when it is news, so a log does not fill
    // with equal lines.
    if (!terminal_ && text == lastText_) return {};
    const double wait = terminal_ ? redrawSeconds : plainSeconds;
    // A line that comes too soon is dropped, not kept for later; the next call brings newer
    // figures. With no earlier line there is nothing to wait for.
    if (!news && lastAt_ && now - *lastAt_ < wait) return {};
    lastAt_ = now;
    lastText_ = text;
    if (!terminal_) return QStringLiteral("progress: ") + text + u'\n';
    // Set only on a terminal, so clear() has nothing to wipe in plain output.
    standing_ = true;
    // A line as wide as the terminal would wrap and the next redraw would
    // start on the line below.
    const QString shown = width_ > 1 && text.size() >= width_ ? text.left(width_ - 1) : text;
    // Goes back to the first column and erases to the end of the line. No newline follows, so the
    // next redraw lands on the same line.
    return QStringLiteral("\r\033[K") + shown;
}

QString ProgressPacer::clear() {
    if (!standing_) return {};
    standing_ = false;
    // The next line after other output is drawn at once.
    lastAt_.reset();
    return QStringLiteral("\r\033[K");
}

}  // namespace sonark::tool
