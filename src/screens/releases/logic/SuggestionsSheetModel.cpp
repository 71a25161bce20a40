/*
 * Turns a release plan, an optional folder and the suggestions to show into the finished texts,
 * lists and flags of the sheet, and turns key presses into effects. `of` builds a fresh value on
 * each call and keeps nothing between calls. The free functions work on id lists such as
 * `shownIDs` gives: `choiceAfter` carries a choice from an old list to a new one, and
 * `sheetKeyEffect` asks `keyTarget` which card Return or Backspace means. None of them acts on a
 * suggestion; they only return what is to be done.
 */
#include "screens/releases/logic/SuggestionsSheetModel.h"

#include "foundation/Wording.h"

#include <QLocale>

#include <algorithm>

namespace sonark {

QString SuggestionsSheetModel::emptyLine() {
    return QStringLiteral(
        "Every release Sonark found is on your Releases list. Tracks it found no release for stay unfiled until you "
        "file them: in Tracks, choose them and Split into Own Release.");
}

QString SuggestionsSheetModel::acceptAllSureHelp() {
    return QStringLiteral(
        "Accepts the suggestions a strong signal says, and nothing says otherwise: an album tag, a catalog number, one "
        "cover, versions of one track");
}

SuggestionsSheetModel SuggestionsSheetModel::of(const ReleasePlan& plan, const std::optional<QString>& folder,
                                                const QList<ReleaseSuggestion>& shown) {
    SuggestionsSheetModel sheet;
    sheet.shown = shown;
    for (const ReleaseSuggestion& s : shown)
        if (s.confidence == ReleaseSuggestion::Confidence::sure) sheet.sure << s;

    // Points into `plan.splits`, so it holds only during this call. It stays null for a folder
    // without a split, and the split cards and the unfiled list then stay empty.
    const FolderSplit* folderSplit = nullptr;
    if (folder) {
        for (const FolderSplit& split : plan.splits)
            if (split.folderKey == *folder) {
                folderSplit = &split;
                break;
            }
    }
    if (folder) {
        sheet.compactSplits = false;
        if (folderSplit) sheet.splits << *folderSplit;
    } else {
        for (const FolderSplit& split : plan.splits) {
            // Skipped before the limit is tested, so a split with suggestions uses up no place: of
            // five splits whose first two have suggestions, the last three are shown.
            if (!split.suggestionIDs.isEmpty()) continue;
            if (sheet.splits.size() == mostCompactSplits) break;
            sheet.splits << split;
        }
    }

    const QLocale locale;
    // `sure` is picked out of `shown`, so s never exceeds n. With 12 shown and 3 sure the summary
    // begins "3 sure · 9 likely"; a count of zero is left out.
    const qsizetype n = shown.size(), s = sheet.sure.size();
    sheet.eyebrow = folder ? QStringLiteral("Suggested releases · one folder") : QStringLiteral("Suggested releases");
    sheet.headline = n == 0 ? QStringLiteral("Nothing waits") : Wording::counted(n, QStringLiteral("suggestion"));
    QStringList summary;
    if (s > 0) summary << locale.toString(qint64(s)) + QStringLiteral(" sure");
    if (s < n) summary << locale.toString(qint64(n - s)) + QStringLiteral(" likely");
    // The whole plan's unfiled tracks, also in a folder's view.
    if (const qsizetype u = plan.unfiled.size(); u > 0)
        summary << Wording::counted(u, QStringLiteral("track")) + QStringLiteral(" unfiled");
    summary << keyHint();
    sheet.summary = summary.join(QStringLiteral(" · "));
    sheet.showAll = folder && n < plan.suggestions.size();
    if (s > 0) sheet.acceptAllSure = QStringLiteral("Accept All Sure (") + QString::number(s) + u')';
    if (n == 0) sheet.emptyTitle = folder ? QStringLiteral("Nothing left to decide here") : QStringLiteral("Nothing to decide");
    // A folder's list holds only that folder's tracks, while the count in the summary above covers
    // the whole plan.
    sheet.unfiled = folder ? (folderSplit ? folderSplit->unfiled : QStringList()) : plan.unfiled;
    return sheet;
}

QStringList SuggestionsSheetModel::shownIDs() const {
    QStringList ids;
    ids.reserve(shown.size());
    for (const ReleaseSuggestion& s : shown) ids << s.id;
    return ids;
}

std::optional<QString> choiceAfter(const QStringList& before, const QStringList& now,
                                   const std::optional<QString>& chosen) {
    if (!chosen || now.contains(*chosen)) return chosen;
    if (now.isEmpty()) return std::nullopt;
    // The old position picks the new card. With a, b, c and b chosen, a list of a, c gives index
    // 1, so c; with c chosen, a list of a, b gives index 2, cut to 1, so b. A choice missing from
    // `before` gives -1, raised to 0, the first card.
    const qsizetype i = std::max<qsizetype>(before.indexOf(*chosen), 0);
    return now.at(std::min(i, now.size() - 1));
}

std::optional<QString> keyTarget(const QStringList& shown, const std::optional<QString>& chosen) {
    if (shown.isEmpty()) return std::nullopt;
    if (chosen && shown.contains(*chosen)) return chosen;
    return shown.constFirst();
}

SheetKeyEffect sheetKeyEffect(const SheetKeyPress& press, const QStringList& shown,
                              const std::optional<QString>& chosen) {
    using Key = SheetKeyPress::Key;
    using Kind = SheetKeyEffect::Kind;
    switch (press.key) {
    case Key::enter:
    case Key::erase: {
        if (press.editing || press.splitting) return {};
        if (press.key == Key::erase && press.commandHeld) return {};
        const auto target = keyTarget(shown, chosen);
        // Tested before the repeat, so with no cards even a held key is passed on rather than
        // taken.
        if (!target) return {};
        if (press.autoRepeat) return {Kind::handled, std::nullopt};
        return {press.key == Key::enter ? Kind::accept : Kind::dismiss, target};
    }
    case Key::down:
    case Key::up: {
        if (press.editing || shown.isEmpty()) return {};
        // With nothing chosen, or a choice no longer shown, this is -1: ↓ gives 0 and ↑ gives -2,
        // clamped to 0, so both land on the first card. At either end the choice stays put. The
        // clamp needs a list that isn't empty, which the test above ensures.
        const qsizetype at = chosen ? shown.indexOf(*chosen) : -1;
        const qsizetype next = std::clamp<qsizetype>(at + (press.key == Key::down ? 1 : -1), 0, shown.size() - 1);
        return {Kind::choose, shown.at(next)};
    }
    case Key::other: break;
    }
    return {};
}

}  // namespace sonark
