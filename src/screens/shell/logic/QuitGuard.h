#pragma once

// What the quit guard decides without a window: the question asked before
// quitting while work runs, whether to ask at all, and the short count of the
// work left. The window side (the question shown, the watch after the last
// window closed) is screens/shell/QuitPath.
#include "model/jobs/Jobs.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace sonark {

class SettingsStore;

namespace QuitGuard {

// The quit question: its title, its message, and its two buttons, the one
// that keeps the program running (the default) and the one that quits.
struct Question {
    QString title;
    QString message;
    QString keep;
    QString quit;

    bool operator==(const Question&) const = default;
};

// The question for the work under way; none when nothing runs. Counts are
// written with the locale's grouping ("1,234").
std::optional<Question> question(const std::optional<WorkUnderWay>& work, const QLocale& locale = QLocale());

// What decides whether a quit asks first.
struct Facts {
    bool testRun = false;
    // The screenshot tour runs in this process.
    bool tourRuns = false;
    // A development build: the automation keys below count only there.
    bool developmentBuild = false;
    // The quit comes from the desktop session (log-out, shut-down, a signal):
    // it is never held up by a question.
    bool systemQuit = false;
};
// The settings keys whose text value, in a development build, lets scripted
// runs quit without the question.
inline constexpr const char* reviewCheckKey = "SonarkReviewCheck";
inline constexpr const char* fixShotsKey = "SonarkFixShots";

bool shouldAsk(const Facts& facts, const SettingsStore& settings);

// The short count of the work left ("1,234"), "…" for work that has no count
// (or has 0 left); none when nothing runs.
std::optional<QString> badgeLabel(const std::optional<WorkUnderWay>& work, const QLocale& locale = QLocale());

}  // namespace QuitGuard
}  // namespace sonark
