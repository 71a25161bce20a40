#pragma once

// What the model benches share: one Qt application for the process and the
// model's services with a memory settings store, a fake clock and a silent
// journal, so a bench times the model and nothing around it.
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/FakeClock.h"
#include "model/AppServices.h"
#include "model/Scheduler.h"

#include <QCoreApplication>

#include <memory>

namespace sonark::bench {

// The application a bench made itself (a window bench makes a QApplication
// first) serves; otherwise one is made.
inline QCoreApplication& benchApplication() {
    if (QCoreApplication* made = QCoreApplication::instance()) return *made;
    static int argc = 1;
    static char name[] = "sonark_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

inline AppServices benchModelServices() {
    benchApplication();
    AppServices s;
    s.settings = std::make_shared<MemorySettingsStore>();
    s.scheduler = std::make_shared<FakeScheduler>(std::make_shared<FakeClock>());
    s.journal = [](const QString&, const QVariantMap&) {};
    s.performanceCores = [] { return 8; };
    return s;
}

}  // namespace sonark::bench
