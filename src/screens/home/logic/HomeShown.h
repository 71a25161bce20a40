#pragma once

// What the Home screen's cards show, worked out from the Home model's lines
// without any widget: one plain value per card, compared with the last one so
// a refresh applies only what changed. The card model (HomeCards) decides the
// lines; these rules add only how the views present them: the hints of the
// totals, how many rows a card shows, the tiles' symbols, the bars' fills,
// the welcome's discs and button looks, and the journal line of a step.
#include "model/home/HomeInputs.h"
#include "scan/ScanProgress.h"

#include <QList>
#include <QString>

#include <optional>

namespace sonark::homeview {

// The column: at most this wide, insets included, at the left.
inline constexpr int columnMost = 1240;
inline constexpr int insetSide = 24;
inline constexpr int insetEnd = 20;
inline constexpr int columnSpacing = 18;
// The right-hand card of each row, and the gap between a row's two cards.
inline constexpr int sideCardWidth = 380;
inline constexpr int rowGap = 16;
// Rows a list card shows before it folds the rest into a "more" row.
inline constexpr int cardRows = 6;

// --- The header ---------------------------------------------------------------

// What a total opens, named in its hint ("Tracks", …; "it" for anything that
// is not one of the listed screens).
QString openedName(const HomeCards::Link& link);
// "Opens " + openedName.
QString openHint(const HomeCards::Link& link);

struct Total {
    QString text;
    QString hint;
    HomeCards::Link link;
    bool operator==(const Total&) const = default;
};

struct Header {
    QString greeting;
    QList<Total> totals;  // none on the first run
    bool operator==(const Header&) const = default;
};
Header header(const HomeCards::Inputs& inputs, bool firstRun);

// Whether the welcome path shows instead of the usual cards: exactly while
// the first-run path exists.
bool showsWelcome(const HomeCards::Inputs& inputs);

// --- Lines --------------------------------------------------------------------

// A line as offered on this computer: without Dropbox, a line whose verb
// would connect it ("Connect", "Reconnect") keeps its texts but loses that
// verb, and cannot be pressed (see pressable).
HomeCards::Line offered(const HomeCards::Line& line, bool dropboxAvailable);
bool pressable(const HomeCards::Line& line, bool dropboxAvailable);

// A list card's rows: the first six lines; from seven lines on, `keep` lines
// and a last row "And N more" (N the lines not shown, plain digits).
struct ListRows {
    QList<HomeCards::Line> rows;
    QList<bool> pressable;  // one per row
    bool folded = false;  // the last row is the "more" row
    bool operator==(const ListRows&) const = default;
};

// The needs-you card: six lines show six; seven or more show five and "And N
// more" (verb "Show"), which unfolds the whole list while Home stays up, so a
// problem line at the end is never hidden without a word.
ListRows needsYouRows(const QList<HomeCards::Line>& lines, bool unfolded, bool dropboxAvailable);
inline constexpr const char* needsYouEmpty = "Nothing waiting. Scan when new footage lands.";

// The sources card: six lines show six; more show six and "And N more" (verb
// "Footage", opening the Footage screen).
ListRows sourceRows(const QList<HomeCards::Line>& lines, bool dropboxAvailable);
inline constexpr const char* sourcesEmpty = "No footage yet: a folder of gig videos, the Photos library or Dropbox.";

// The id of a "more" row.
inline constexpr const char* moreID = "more";

// --- Quick actions --------------------------------------------------------------

struct Tile {
    QString id;
    QString text;
    std::optional<QString> detail;
    QString symbol;
    HomeCards::Link link;
    bool enabled = true;
    bool operator==(const Tile&) const = default;
};
QString tileSymbol(const HomeCards::Link& link);
// The report and export tiles wait for the first find; the rest always work.
QList<Tile> actionTiles(const QList<HomeCards::Line>& lines, bool hasFinds);

// --- The scanning card ------------------------------------------------------------

// A bar's fill: the fraction of `width` (NaN or below 0 as 0, 1 or more as
// full), never narrower than `least`.
double barFill(double fraction, double width, double least);
inline constexpr double laneLeast = 4;
inline constexpr double inHandLeast = 3;
// How far along a video in hand is: its fraction when known, else its level
// samples so far (counted up to 32) over 32.
double inHandProgress(const ScanProgress::Item& item);
// "42 percent": the fraction times 100, cut to a whole number.
QString laneValue(double fraction);
// "Title: count, detail".
QString laneLabel(const HomeCards::Lane& lane);

inline constexpr int inHandShown = 4;

struct ScanningShown {
    HomeCards::Scanning card;
    QList<ScanProgress::Item> inHand;  // the first four, only while running
    QString inHandLabel;               // "In hand: a, b, c, d"
    bool firstEnabled = true;          // a scan asked while a job runs waits
    bool operator==(const ScanningShown&) const = default;
};
ScanningShown scanningShown(const HomeCards::Scanning& card, const QList<ScanProgress::Item>& items, bool jobRunning);

// The footer under the cards: the last-scan line, only while a job runs.
std::optional<HomeCards::Line> footerLine(const HomeCards::Inputs& inputs, bool jobRunning);

// --- The welcome --------------------------------------------------------------------

struct Disc {
    enum class Fill { good, brand, hover };
    Fill fill = Fill::hover;
    bool check = false;  // a check mark instead of the number
    QString number;
    bool operator==(const Disc&) const = default;
};
Disc discOf(const HomeCards::Path::Step& step);
// The primary look for the first button of the current step, and for a
// first button that opens the first find whatever the step's state.
bool primaryButton(const HomeCards::Path::Step& step, int position);
// "Step 3: Title, done".
QString stepLabel(const HomeCards::Path::Step& step);
double stepOpacity(HomeCards::Path::State state);

// The journal line a step button writes before it acts ("home.start").
struct StartEvent {
    QString action;
    int step = 0;
    bool operator==(const StartEvent&) const = default;
};
std::optional<StartEvent> startEvent(const HomeCards::Link& link, int step);

inline constexpr const char* skipTitle = "Skip to Home";
inline constexpr const char* skipHelp = "Shows the usual Home with every card. The steps don\u2019t come back.";

}  // namespace sonark::homeview
