// sonark: the window program.
//   sonark [-dataDir FOLDER]
#include "app/AppHost.h"
#include "foundation/AppPaths.h"
#include "foundation/BuildIdentity.h"
#include "screens/shell/QuitPath.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread leaves the stop signals
    // to the quit path.
    sonark::QuitPath::blockStopSignals();
    sonark::AppPaths::declareProcess(sonark::AppPaths::Mode::app, sonark::BuildIdentity::bundleID());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonark"));
    QGuiApplication::setDesktopFileName(QStringLiteral("sonark"));
    sonark::AppHost host;
    host.launch();
    return QApplication::exec();
}
