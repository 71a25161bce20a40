/*
 * Turns the work under way into the words of the quit question and a short badge, and decides
 * whether the question is put at all. The functions keep no state and do not call one another: the
 * caller first checks shouldAsk(), then asks for the question, where an empty result means there
 * is nothing to ask about.
 */
#include "screens/shell/logic/QuitGuard.h"

#include "foundation/SettingsStore.h"

#include <algorithm>
#include <variant>

namespace sonark::QuitGuard {

std::optional<Question> question(const std::optional<WorkUnderWay>& work, const QLocale& locale) {
    if (!work) return std::nullopt;
    const QString quit = QStringLiteral("Quit");
    switch (work->kind) {
    case WorkUnderWay::Kind::scan: {
        const QString message =
            QStringLiteral("Quit anyway? It picks up where it stopped the next time you open Sonark.");
        const QString keep = QStringLiteral("Keep Scanning");
        // No count yet: the job runs but its engine is not made.
        if (!work->count) return Question{QStringLiteral("A scan is starting."), message, keep, quit};
        const qint64 left = *work->count;
        // A count of 0 or less is worded as finishing, so "0 videos left" is never shown. A count
        // of 1 gives "1 video left", 1234 gives "1,234 videos left" in an English locale.
        if (left < 1) return Question{QStringLiteral("A scan is finishing."), message, keep, quit};
        const QString title = QStringLiteral("A scan is running: ") + locale.toString(left) + u' ' +
                              (left == 1 ? QStringLiteral("video") : QStringLiteral("videos")) +
                              QStringLiteral(" left.");
        return Question{title, message, keep, quit};
    }
    case WorkUnderWay::Kind::tracks:
        // A missing or negative count is shown as 0.
        return Question{QStringLiteral("Sonark is adding tracks: ") + locale.toString(std::max<qint64>(0, work->count.value_or(0))) +
                            QStringLiteral(" left."),
                        QStringLiteral("Quit anyway? The rest are added the next time you open Sonark."),
                        QStringLiteral("Keep Adding"), quit};
    case WorkUnderWay::Kind::rematch:
        return Question{QStringLiteral("Sonark is matching your tracks."),
                        QStringLiteral("Quit anyway? It carries on the next time you open Sonark."),
                        QStringLiteral("Keep Matching"), quit};
    case WorkUnderWay::Kind::heal:
        return Question{QStringLiteral("Sonark is reading your tracks again."),
                        QStringLiteral("Quit anyway? It starts again the next time you open Sonark."),
                        QStringLiteral("Keep Going"), quit};
    }
    return std::nullopt;
}

bool shouldAsk(const Facts& facts, const SettingsStore& settings) {
    // Tested before the settings, so any one of these facts is enough to skip the question.
    if (facts.testRun || facts.tourRuns || facts.systemQuit) return false;
    if (facts.developmentBuild) {
        for (const char* key : {reviewCheckKey, fixShotsKey}) {
            const std::optional<SettingValue> value = settings.value(QString::fromLatin1(key));
            // Only the stored type matters, not what the text says: a number or a boolean under
            // either key leaves the question on.
            if (value && std::holds_alternative<QString>(*value)) return false;
        }
    }
    return true;
}

std::optional<QString> badgeLabel(const std::optional<WorkUnderWay>& work, const QLocale& locale) {
    if (!work) return std::nullopt;
    // The other kinds get "…" even if they carry a count.
    const bool counted = work->kind == WorkUnderWay::Kind::scan || work->kind == WorkUnderWay::Kind::tracks;
    if (counted && work->count && *work->count >= 1) return locale.toString(*work->count);
    return QStringLiteral("…");
}

}  // namespace sonark::QuitGuard
