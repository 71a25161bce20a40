/*
 * Chooses the single overlay the window shows from three optional inputs: a load problem wins over
 * an opening line, which wins over a read error. With none of them set, the default overlay of
 * kind none comes back.
 */
#include "screens/window/logic/LibraryOverlay.h"

namespace sonark {

QList<OverlayButton> problemButtons(const LoadProblem& problem) {
    using A = OverlayButton::Action;
    const std::optional<QString> restore = problem.restoreTitle();
    // A restore button needs both a backup and a title for it. Without them restoreLeads turns
    // false as well, so Quit becomes the primary button and one primary button remains in each
    // case.
    const bool hasCopy = problem.backup.has_value() && restore.has_value();
    const bool restoreLeads = problem.restoreLeads && hasCopy;
    const QString quit = QStringLiteral("Quit Sonark");
    QList<OverlayButton> buttons;
    if (restoreLeads) buttons.append({A::askRestore, *restore, true});
    else buttons.append({A::quit, quit, true});
    // When the copy does not lead, the order is Quit, Restore, Show; when it leads, it is Restore,
    // Show, Quit.
    if (!problem.restoreLeads && hasCopy) buttons.append({A::askRestore, *restore, false});
    if (!std::holds_alternative<LoadProblem::AlreadyOpen>(problem.kind))
        buttons.append({A::showIndex, QStringLiteral("Show in the File Manager"), false});
    if (restoreLeads) buttons.append({A::quit, quit, false});
    return buttons;
}

LibraryOverlay libraryOverlay(const std::optional<QString>& openingLine, const std::optional<LoadProblem>& problem,
                              const std::optional<QString>& loadError) {
    LibraryOverlay overlay;
    if (problem) {
        overlay.kind = LibraryOverlay::Kind::problem;
        overlay.title = problem->title;
        overlay.line = problem->line;
        overlay.buttons = problemButtons(*problem);
    } else if (openingLine) {
        overlay.kind = LibraryOverlay::Kind::opening;
        overlay.line = *openingLine;
    } else if (loadError) {
        overlay.kind = LibraryOverlay::Kind::readError;
        overlay.title = QStringLiteral("The index won't open");
        overlay.line = *loadError;
        overlay.buttons = {{OverlayButton::Action::quit, QStringLiteral("Quit Sonark"), false}};
    }
    return overlay;
}

// Empty when there is no problem or the problem has no restore message.
QString RestoreQuestion::message(const std::optional<LoadProblem>& problem) {
    if (!problem) return {};
    return problem->restoreMessage().value_or(QString());
}

}  // namespace sonark
