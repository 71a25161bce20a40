/*
 * Turns the Home model's lines, steps and scan state into the values its widgets draw: rows,
 * tiles, labels, fills and enabled flags. The functions are pure, so the same input gives the same
 * result and callers can compare results to skip redrawing. Both row lists go through
 * homeShownRows, which applies the Dropbox rule and the cut, and then add their own row for what
 * was left out. The scanning functions feed the scanning card, and the step functions near the end
 * serve the first-run path.
 */
#include "screens/home/logic/HomeShown.h"

#include <algorithm>
#include <cmath>

namespace sonark::homeview {

using HomeCards::Line;
using HomeCards::Link;

namespace {

bool homeShownConnects(const Line& line) { return line.link.kind == Link::Kind::connectDropbox; }

Line homeShownMore(qsizetype hidden, const char* verb, Link link) {
    Line line;
    line.id = QString::fromLatin1(moreID);
    // Plain digits: a count of rows, never grouped.
    line.text = QStringLiteral("And ") + QString::number(hidden) + QStringLiteral(" more");
    line.verb = QString::fromLatin1(verb);
    line.link = std::move(link);
    return line;
}

// Builds rows and pressable side by side, one flag per row, so whoever appends a row must append a
// flag too. A list of at most cardRows lines is shown whole whatever keep says; folded is set when
// lines were left out.
ListRows homeShownRows(const QList<Line>& lines, qsizetype keep, bool dropboxAvailable) {
    ListRows shown;
    const qsizetype count = lines.size() > cardRows ? std::min(keep, lines.size()) : lines.size();
    for (qsizetype i = 0; i < count; ++i) {
        shown.rows << offered(lines[i], dropboxAvailable);
        shown.pressable << pressable(lines[i], dropboxAvailable);
    }
    shown.folded = count < lines.size();
    return shown;
}

}  // namespace

QString openedName(const Link& link) {
    if (link.kind != Link::Kind::screen) return QStringLiteral("it");
    const QString& s = link.screen;
    if (s == u"catalog") return QStringLiteral("Tracks");
    if (s == u"footage") return QStringLiteral("Footage");
    if (s == u"dropbox") return QStringLiteral("Dropbox");
    if (s == u"folders") return QStringLiteral("Folders on this computer");
    if (s == u"photos") return QStringLiteral("Photos");
    if (s == u"links") return QStringLiteral("Dropbox links");
    if (s == u"releases") return QStringLiteral("Releases");
    return QStringLiteral("it");
}

QString openHint(const Link& link) { return QStringLiteral("Opens ") + openedName(link); }

Header header(const HomeCards::Inputs& inputs, bool firstRun) {
    Header shown;
    shown.greeting = HomeCards::greetingFor(inputs.now, inputs.name);
    // On a first run the header is the greeting alone, with no totals.
    if (firstRun) return shown;
    for (const Line& line : HomeCards::totalLines(inputs)) shown.totals << Total{line.text, openHint(line.link), line.link};
    return shown;
}

bool showsWelcome(const HomeCards::Inputs& inputs) { return HomeCards::firstRunPath(inputs).has_value(); }

// Without Dropbox support a connect line keeps its text and its link but loses the verbs and the
// second link. Because the link stays, callers must ask pressable before acting on the row. Lines
// of kind addDropbox are not affected.
Line offered(const Line& line, bool dropboxAvailable) {
    if (dropboxAvailable || !homeShownConnects(line)) return line;
    Line shown = line;
    shown.verb.reset();
    shown.verb2.reset();
    shown.link2.reset();
    return shown;
}

bool pressable(const Line& line, bool dropboxAvailable) { return dropboxAvailable || !homeShownConnects(line); }

ListRows needsYouRows(const QList<Line>& lines, bool unfolded, bool dropboxAvailable) {
    if (unfolded || lines.size() <= cardRows) return homeShownRows(lines, lines.size(), dropboxAvailable);
    // Five rows and the sixth says how many more: the problem lines come
    // last, so a silent cut would hide exactly those.
    const qsizetype keep = cardRows - 1;
    ListRows shown = homeShownRows(lines, keep, dropboxAvailable);
    // Eight lines give five rows and "And 3 more". The hidden count uses keep, not cardRows,
    // because this row takes the place of the sixth line.
    shown.rows << homeShownMore(lines.size() - keep, "Show", Link::to(QStringLiteral("home")));
    shown.pressable << true;
    return shown;
}

// Unlike needsYouRows, this keeps the full cardRows lines and adds the extra row after them, so
// eight lines give six rows and "And 2 more".
ListRows sourceRows(const QList<Line>& lines, bool dropboxAvailable) {
    ListRows shown = homeShownRows(lines, cardRows, dropboxAvailable);
    if (shown.folded) {
        shown.rows << homeShownMore(lines.size() - cardRows, "Footage", Link::to(QStringLiteral("footage")));
        shown.pressable << true;
    }
    return shown;
}

QString tileSymbol(const Link& link) {
    switch (link.kind) {
    case Link::Kind::connectDropbox:
    case Link::Kind::addDropbox: return QStringLiteral("shippingbox");
    case Link::Kind::addTracks: return QStringLiteral("music.note.list");
    case Link::Kind::addFootage: return QStringLiteral("folder.badge.plus");
    case Link::Kind::addPhotos: return QStringLiteral("photo.stack");
    case Link::Kind::addLink: return QStringLiteral("link");
    case Link::Kind::report: return QStringLiteral("tablecells");
    case Link::Kind::exportClips: return QStringLiteral("square.and.arrow.up");
    default: break;
    }
    return QStringLiteral("plus");
}

QList<Tile> actionTiles(const QList<Line>& lines, bool hasFinds) {
    QList<Tile> tiles;
    for (const Line& line : lines) {
        // A report or an export has nothing to work on before the first find, so those tiles are
        // listed but disabled until hasFinds is true.
        const bool needsFinds = line.link.kind == Link::Kind::report || line.link.kind == Link::Kind::exportClips;
        tiles << Tile{line.id, line.text, line.detail, tileSymbol(line.link), line.link, !needsFinds || hasFinds};
    }
    return tiles;
}

// NaN and negative fractions count as 0 and anything above 1 as 1. The result is never below
// least, even at zero progress or zero width: 0.01 of 200 pixels is 2, which a least of 5 raises
// to 5.
double barFill(double fraction, double width, double least) {
    double f = std::isnan(fraction) || fraction < 0 ? 0.0 : fraction;
    if (f >= 1) f = 1;
    return std::max(least, std::max(0.0, width) * f);
}

// A known fraction wins and is passed on as it is, since barFill does the clamping. Otherwise the
// length of the meter stands in for progress, full at 32 entries: 8 entries give 0.25.
double inHandProgress(const ScanProgress::Item& item) {
    if (item.fraction) return *item.fraction;
    return static_cast<double>(std::min<qsizetype>(item.meter.size(), 32)) / 32.0;
}

QString laneValue(double fraction) {
    const double f = std::isnan(fraction) ? 0.0 : fraction;
    // Truncated, not rounded, so 0.999 reads "99 percent" and 100 is not announced early.
    return QString::number(static_cast<qint64>(std::trunc(f * 100))) + QStringLiteral(" percent");
}

QString laneLabel(const HomeCards::Lane& lane) {
    return lane.title + QStringLiteral(": ") + lane.count + QStringLiteral(", ") + lane.detail;
}

ScanningShown scanningShown(const HomeCards::Scanning& card, const QList<ScanProgress::Item>& items, bool jobRunning) {
    ScanningShown shown;
    shown.card = card;
    if (card.running) {
        // Videos are listed just while the card is running, and at most inHandShown of them;
        // otherwise the list and its label stay empty, which hides the row.
        shown.inHand = items.mid(0, inHandShown);
        QStringList names;
        for (const ScanProgress::Item& item : shown.inHand) names << item.name;
        if (!names.isEmpty()) shown.inHandLabel = QStringLiteral("In hand: ") + names.join(QStringLiteral(", "));
    }
    // The first button is disabled in one case: a job is running and that button would start a
    // scan. Any other first button, such as one with a different link, stays usable during a job.
    shown.firstEnabled = !(jobRunning && !card.buttons.isEmpty() && card.buttons.first().link.kind == Link::Kind::scanNow);
    return shown;
}

std::optional<Line> footerLine(const HomeCards::Inputs& inputs, bool jobRunning) {
    // The line is offered during a job and not otherwise.
    if (!jobRunning) return std::nullopt;
    return HomeCards::lastScanLine(inputs);
}

Disc discOf(const HomeCards::Path::Step& step) {
    using State = HomeCards::Path::State;
    switch (step.state) {
    // A finished step carries no number; the current and the coming steps show theirs and differ
    // in fill.
    case State::done: return Disc{Disc::Fill::good, true, QString()};
    case State::now: return Disc{Disc::Fill::brand, false, QString::number(step.number)};
    case State::next: break;
    }
    return Disc{Disc::Fill::hover, false, QString::number(step.number)};
}

// At most one button of a step is primary, the one at position 0. It qualifies when the step is
// the current one, or in any state when it opens the first find.
bool primaryButton(const HomeCards::Path::Step& step, int position) {
    if (position != 0 || step.buttons.isEmpty()) return false;
    return step.state == HomeCards::Path::State::now || step.buttons.first().link.kind == Link::Kind::openFirstFind;
}

QString stepLabel(const HomeCards::Path::Step& step) {
    QString label = QStringLiteral("Step ") + QString::number(step.number) + QStringLiteral(": ") + step.title;
    if (step.state == HomeCards::Path::State::done) label += QStringLiteral(", done");
    return label;
}

// Steps still to come are dimmed, while done and current ones are drawn in full.
double stepOpacity(HomeCards::Path::State state) { return state == HomeCards::Path::State::next ? 0.75 : 1.0; }

// Names the source a first-run button starts with, along with the step it was pressed in.
// Connecting Dropbox and adding from it both report "dropbox"; links that add no such source give
// no event, so callers must handle an empty result.
std::optional<StartEvent> startEvent(const Link& link, int step) {
    switch (link.kind) {
    case Link::Kind::connectDropbox:
    case Link::Kind::addDropbox: return StartEvent{QStringLiteral("dropbox"), step};
    case Link::Kind::addTracks: return StartEvent{QStringLiteral("tracks"), step};
    case Link::Kind::addFootage: return StartEvent{QStringLiteral("footage"), step};
    case Link::Kind::addPhotos: return StartEvent{QStringLiteral("photos"), step};
    default: break;
    }
    return std::nullopt;
}

}  // namespace sonark::homeview
