#pragma once

#include <QObject>

namespace sonark::dropbox {

// The notifications of one Dropbox client, delivered on the main thread (the
// thread of the application object) whichever thread posts them; without an
// application object they are emitted on the poster's thread.
class DropboxEvents : public QObject {
    Q_OBJECT
public:
    DropboxEvents();

    // The client's sign-in state changed: screens read its facts again.
    void postChanged();
    // The totals of woven videos waiting for a whole-video read changed (the
    // settings "dropbox.wholeSpanBytes" and "dropbox.wholeSpanFiles").
    void postWholeSpanChanged();

signals:
    void changed();
    void wholeSpanChanged();
};

}  // namespace sonark::dropbox
