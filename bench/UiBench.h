#pragma once

// The offscreen application the window benchmarks draw in: the kit's style,
// motion off, made once per process.

#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"

#include <QApplication>

#include <cstdlib>

namespace sonark::bench {

inline QApplication& uiApplication() {
    static int argc = 1;
    static char name[] = "sonark_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* made = new QApplication(argc, argv);
        kit::installStyle();
        kit::motion::setEnabled(false);
        return made;
    }();
    return *app;
}

}  // namespace sonark::bench
