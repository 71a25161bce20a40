#pragma once

#include <QString>
#include <QUuid>

namespace sonark {

// The question put when the user is signed in to another Dropbox account than
// the one the library's Dropbox folders belong to: keep the folders, or start
// over.
struct DropboxQuestion {
    QUuid id = QUuid::createUuid();
    QString name;      // the signed-in account's name, or "another Dropbox"
    qint64 folders = 0;  // the library's Dropbox folders, enabled or not
    qint64 videos = 0;   // their videos

    // The alert's text, counts grouped by the user's locale.
    QString message() const;

    bool operator==(const DropboxQuestion&) const = default;

    static inline const char* const title = "This is a different Dropbox";
    static inline const char* const keepButton = "Keep Them";
    static inline const char* const startOverButton = "Start Over";
};

}  // namespace sonark
