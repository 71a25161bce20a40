/*
 * Chooses the symbol, title, line and button for a finds list with nothing in it. Inputs::of
 * copies what is needed out of the model, and the rest works on that copy alone. shown ties the
 * parts together: texts runs first, and its filtered flag then decides the button. The new and
 * to-review screens tell finds hidden by the filter from none at all by their counts; the other
 * screens look at the filter itself.
 */
#include "screens/finds/logic/FindsEmptyState.h"

#include "model/AppModel.h"
#include "results/DisplayTexts.h"

#include <QLocale>

namespace sonark {

namespace finds_empty_state {

// Spaces and tabs at both ends go; line breaks stay, so a search of a line
// break alone still counts as given.
QString trimSpaces(const QString& text) {
    // A tab is a control character in Unicode, not a space separator, so it needs its own test.
    // No-break spaces are in the separator category and are trimmed as well.
    const auto isSpace = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return text.mid(start, end - start);
}

QString number(qint64 n) { return QLocale().toString(n); }

// Without a search the answer is "this filter", whatever onlySearch says, so callers may work out
// onlySearch from the filter's other fields alone.
QString scopeWord(bool searchGiven, bool onlySearch) {
    if (!searchGiven) return QStringLiteral("this filter");
    return onlySearch ? QStringLiteral("this search") : QStringLiteral("this search and filter");
}

}  // namespace finds_empty_state

FindsEmptyState::Inputs FindsEmptyState::Inputs::of(const AppModel& model) {
    Inputs in;
    in.screen = model.screen();
    in.filter = model.filter();
    in.newCount = model.newCount();
    in.toReviewCount = model.toReviewCount();
    in.newSince = model.newSince();
    // scanning and jobRuns come from different parts of the model and serve different ends:
    // scanning changes the texts, jobRuns only withholds the Scan button.
    in.scanning = model.engine != nullptr;
    in.indexed = model.counts().indexed;
    in.jobRuns = model.runner().has_value();
    return in;
}

FindsEmptyState::Texts FindsEmptyState::texts(const Inputs& in) {
    const ClipFilter& filter = in.filter;
    const QString& search = filter.search;
    // Trimming only decides whether a search was given. The title quotes the search as typed,
    // outer spaces included.
    const bool searchGiven = !finds_empty_state::trimSpaces(search).isEmpty();
    const QString matchTitle = QStringLiteral("Nothing matches \u201C") + search + QStringLiteral("\u201D");

    if (in.screen.kind == Screen::Kind::newFinds) {
        // The list is empty yet the count is not, so the finds exist and the filter hides them.
        // The result is marked filtered, which leads to the Clear Filters button.
        if (in.newCount > 0) {
            // True when no other part of the filter is set, so that the line blames the search
            // alone. With minRank at 1 and a search, it says "this search and filter".
            const bool onlySearch = filter.minRank <= 0 && filter.answer == ClipFilter::Answer::notRejected && !filter.sourceID;
            const QString scope = finds_empty_state::scopeWord(searchGiven, onlySearch);
            const QString line = in.newCount == 1
                                     ? finds_empty_state::number(1) + QStringLiteral(" new clip is outside ") + scope + QStringLiteral(".")
                                     : finds_empty_state::number(in.newCount) + QStringLiteral(" new clips are outside ") + scope + QStringLiteral(".");
            return {searchGiven ? matchTitle : QStringLiteral("Nothing new at this filter"), line, true};
        }
        // Without a date there is nothing to name in the "since" line, so this case has to come
        // before newSince is read below.
        if (!in.newSince)
            return {QStringLiteral("Nothing new yet"), QStringLiteral("What the next scan finds lands here."), false};
        return {QStringLiteral("Nothing new"),
                QStringLiteral("Nothing new was found since ") + dateTimeText(*in.newSince) +
                    QStringLiteral(". New finds land here after each scan."),
                false};
    }

    if (in.screen.kind == Screen::Kind::toReview) {
        if (in.toReviewCount > 0) {
            // Here a minRank of 0 or 1 does not count as a filter, and the answer setting is not
            // looked at, unlike on the new finds screen.
            const bool onlySearch = filter.minRank < 2 && !filter.sourceID;
            const QString scope = finds_empty_state::scopeWord(searchGiven, onlySearch);
            const QString line = in.toReviewCount == 1
                                     ? finds_empty_state::number(1) + QStringLiteral(" clip waits outside ") + scope + QStringLiteral(".")
                                     : finds_empty_state::number(in.toReviewCount) + QStringLiteral(" clips wait outside ") + scope + QStringLiteral(".");
            return {searchGiven ? matchTitle : QStringLiteral("Nothing to review at this filter"), line, true};
        }
        return {QStringLiteral("All answered"),
                QStringLiteral("Every clip at Likely and up has a Yes or a Not it. New finds land here after each scan."), false};
    }

    // Here a search counts as typed even when it is only spaces.
    const bool typedSearch = !search.isEmpty();
    // Two spaces as the search turn this on and are quoted in the title, while the two screens
    // above would treat them as no search.
    const bool filterOn = typedSearch || filter.minRank > 0 || filter.answer != ClipFilter::Answer::notRejected ||
                          filter.sourceID.has_value();
    QString title;
    // The title and the line are chosen separately. During a scan with only minRank set, the title
    // is "Listening" while the line speaks of the filter.
    if (typedSearch) title = matchTitle;
    else if (in.scanning) title = QStringLiteral("Listening");
    else if (in.screen.kind == Screen::Kind::release) title = QStringLiteral("Nothing found from this release yet");
    else title = QStringLiteral("Nothing found yet");
    QString line;
    // The filter goes first, so the count of videos read appears only with no filter on and no
    // scan running. Zero takes the plural form.
    if (filterOn) line = QStringLiteral("Nothing here at this filter.");
    else if (in.scanning) line = QStringLiteral("Tracks show up here as soon as they are heard.");
    else if (in.indexed == 1) line = finds_empty_state::number(1) + QStringLiteral(" video read, none with a track at this filter.");
    else line = finds_empty_state::number(in.indexed) + QStringLiteral(" videos read, none with a track at this filter.");
    return {title, line, filterOn};
}

QString FindsEmptyState::symbol(const Screen& screen) {
    switch (screen.kind) {
    case Screen::Kind::newFinds: return QStringLiteral("sparkle");
    case Screen::Kind::toReview: return QStringLiteral("checkmark.circle");
    default: return QStringLiteral("waveform.badge.magnifyingglass");
    }
}

FindsEmptyState::Button FindsEmptyState::button(const Inputs& in, const Texts& texts) {
    // Goes before the screen test: hidden finds on the new or to-review screen offer Clear
    // Filters, and Show Everything is left for when those screens have none.
    if (texts.filtered) return Button::clearFilters;
    if (in.screen.kind == Screen::Kind::newFinds || in.screen.kind == Screen::Kind::toReview) return Button::showEverything;
    // Scan is offered only while no job runs; otherwise there is no button.
    if (!in.jobRuns) return Button::scan;
    return Button::none;
}

QString FindsEmptyState::buttonTitle(Button button) {
    switch (button) {
    case Button::clearFilters: return QStringLiteral("Clear Filters");
    case Button::showEverything: return QStringLiteral("Show Everything Found");
    case Button::scan: return QStringLiteral("Scan");
    case Button::none: break;
    }
    // none has an empty title.
    return {};
}

FindsEmptyState::Shown FindsEmptyState::shown(const Inputs& in) {
    Shown shown;
    shown.symbol = symbol(in.screen);
    shown.texts = texts(in);
    // Must be set before the button, which reads the filtered flag from it.
    shown.button = button(in, shown.texts);
    return shown;
}

}  // namespace sonark
