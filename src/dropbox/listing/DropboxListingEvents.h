#pragma once

#include <QObject>
#include <QString>

namespace sonark::dropbox {

// The notifications of Dropbox listings, one object for the process. Both are
// emitted on the thread of the operation that emits them (usually a listing or
// retry job); listeners that touch the screens or the model connect queued.
class DropboxListingEvents : public QObject {
    Q_OBJECT
public:
    static DropboxListingEvents& shared();

signals:
    // Something shown about listings changed: an activity, a problem, a
    // finished listing, everything cleared.
    void changed();
    // A retry of the folder's listing succeeded.
    void carriedOn(QString key);

private:
    DropboxListingEvents() = default;
};

}  // namespace sonark::dropbox
