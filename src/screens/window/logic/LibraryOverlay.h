#pragma once

// What the window lays over its screens while the library is being opened or
// could not be opened: nothing, a spinner with a line, the problem with its
// way out, or the index's read error.
#include "model/library/LoadProblem.h"

#include <QList>
#include <QString>

#include <optional>

namespace sonark {

struct OverlayButton {
    enum class Action { askRestore, showIndex, quit };
    Action action = Action::quit;
    QString text;
    bool primary = false;
    bool operator==(const OverlayButton&) const = default;
};

struct LibraryOverlay {
    enum class Kind { none, opening, problem, readError };
    Kind kind = Kind::none;
    QString title;
    QString line;
    QList<OverlayButton> buttons;
    bool operator==(const LibraryOverlay&) const = default;
};

LibraryOverlay libraryOverlay(const std::optional<QString>& openingLine, const std::optional<LoadProblem>& problem,
                              const std::optional<QString>& loadError);

// The buttons of a problem, left to right.
QList<OverlayButton> problemButtons(const LoadProblem& problem);

// The restore question.
struct RestoreQuestion {
    static inline const QString title = QStringLiteral("Go back to the copy?");
    static inline const QString restore = QStringLiteral("Restore the Copy");
    static inline const QString cancel = QStringLiteral("Cancel");
    static QString message(const std::optional<LoadProblem>& problem);
};

}  // namespace sonark
