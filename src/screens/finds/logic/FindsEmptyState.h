#pragma once

// What the right-hand pane of the finds screen says when the screen lists no
// song: why the list is empty and the one step that helps (clear the filter,
// go to everything found, or scan). Pure over the model's values; the view
// adds the symbol and the button.
#include "model/finds/Screen.h"
#include "results/ClipFilter.h"

#include <QString>

#include <optional>

namespace sonark {

class AppModel;

struct FindsEmptyState {
    // The model's values the texts are made from.
    struct Inputs {
        Screen screen;
        ClipFilter filter;
        qint64 newCount = 0;
        qint64 toReviewCount = 0;
        std::optional<double> newSince;
        bool scanning = false;  // a scan's engine runs
        qint64 indexed = 0;     // videos read
        bool jobRuns = false;   // the runner works on a job

        bool operator==(const Inputs&) const = default;
        static Inputs of(const AppModel& model);
    };

    struct Texts {
        QString title;
        QString line;
        bool filtered = false;  // a search or filter is what hides the finds

        bool operator==(const Texts&) const = default;
    };

    // The one button the block offers, if any.
    enum class Button { none, clearFilters, showEverything, scan };

    static Texts texts(const Inputs& in);
    static QString symbol(const Screen& screen);
    static Button button(const Inputs& in, const Texts& texts);
    // "Clear Filters", "Show Everything Found", "Scan"; empty for none.
    static QString buttonTitle(Button button);

    // The whole block as the view shows it: compared to apply only changes.
    struct Shown {
        QString symbol;
        Texts texts;
        Button button = Button::none;

        bool operator==(const Shown&) const = default;
    };
    static Shown shown(const Inputs& in);

    // The default filter "Clear Filters" puts back.
    static ClipFilter defaultFilter() { return ClipFilter{}; }
};

}  // namespace sonark
