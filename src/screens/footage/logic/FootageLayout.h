#pragma once

// What the Footage screen shows, worked out from the model's facts: which of
// its sections stand, in which part of the screen, with the header's words
// and buttons, the folder, Photos and track-folder cards by source id, the
// Photos box and the not-read row. A plain value, compared whole.
#include "core/Rows.h"
#include "model/Ports.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

class AppModel;

// One part of the Footage screen; none stands for the whole screen.
enum class FootagePart { dropbox, folders, photos, links };

// The model's facts the screen reads.
struct FootageFacts {
    QList<SourceRow> sources;
    qint64 footage = 0;  // the library's footage videos
    qint64 skipped = 0;  // videos not read
    qint64 failed = 0;   // of those, the ones that failed
    PhotosStatus photosStatus = PhotosStatus::notDetermined;
    bool photosWanted = false;  // "photos.wanted"
    // What this system offers now: a part it cannot reach is not shown.
    bool photosOffered = false;
    bool dropboxOffered = false;
    bool linksOffered = false;

    bool operator==(const FootageFacts&) const = default;

    static FootageFacts of(const AppModel& model);
};

struct FootageLayout {
    // The Photos box, where no Photos source exists.
    struct PhotosBox {
        QString text;
        bool problem = false;       // refused after the user asked: the text in the problem colour
        bool addButton = false;     // "Add Photos Library" inside the box (the Photos part)
        bool operator==(const PhotosBox&) const = default;
    };

    QString eyebrow;
    QString title;
    QString privacy;
    // The header's buttons, in this order when shown.
    bool addPhotos = false;  // "Add Photos Library"
    bool addFolder = false;  // "Add Footage Folder…"
    bool addLink = false;    // "Add a Dropbox Link…"

    bool copies = false;   // the near-copies section
    bool dropbox = false;  // the Dropbox account card and the Dropbox folders card
    bool folders = false;
    bool photos = false;
    bool links = false;
    bool linksAlone = false;  // the links section is the screen's only part

    // The folders section: its eyebrow (the whole screen only), its cards, or
    // the empty box's text when there is no folder.
    std::optional<QString> foldersEyebrow;
    QStringList folderIDs;
    std::optional<QString> emptyFolders;

    // The Photos section: its eyebrow, then the first Photos source's card or the box.
    std::optional<QString> photosEyebrow;
    std::optional<QString> photosID;
    std::optional<PhotosBox> photosBox;

    // The not-read row (whole screen, with videos not read), then the enabled
    // track folders under their eyebrow.
    std::optional<QString> notRead;
    QStringList trackFolderIDs;

    bool operator==(const FootageLayout&) const = default;

    static FootageLayout from(std::optional<FootagePart> only, const FootageFacts& facts);

    static const QString& privacyLine();
    static const QString& emptyFoldersText();
    static const QString& photosNotAddedText();
    static const QString& photosRefusedText();
};

// "2,317 videos not read, 1204 failed" (the failed count in plain digits),
// "1 video not read".
QString notReadRowText(qint64 skipped, qint64 failed);

}  // namespace sonark
