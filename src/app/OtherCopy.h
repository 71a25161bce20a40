#pragma once

// One running copy per data folder: the copy that holds the library listens
// on a local socket named after the folder, and a copy started later asks it
// to "show" its window instead of opening the library a second time. The
// socket lives in the user's runtime folder (only its owner can enter it),
// else the temporary folder with user-only access, and every peer is checked
// to be the same user before it is heard.
#include <QObject>
#include <QString>

class QLocalServer;

namespace sonark::othercopy {

// The socket's name for a data folder: a hash of its canonical path.
QString serverName(const QString& dataFolder);

// Asks the copy listening for `dataFolder` to show its window; true once it
// said it will. Waits at most `waitMs` (the other copy answers at once).
bool activate(const QString& dataFolder, int waitMs = 1000);

// The listening side; shown() is emitted for each "show" heard.
class Listener final : public QObject {
    Q_OBJECT
public:
    explicit Listener(QObject* parent = nullptr);
    ~Listener() override;

    // Listens for `dataFolder`. Call only while holding the library's lock:
    // a socket left by a copy that ended is then stale, and is replaced.
    bool listen(const QString& dataFolder);

signals:
    void shown();

private:
    void take();

    QLocalServer* server_;
};

}  // namespace sonark::othercopy
