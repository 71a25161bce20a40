/*
 * Serves a drag from copies of the clip and song title taken at construction, so later changes in
 * the table don't alter what is dropped. The text is built on request, while the file is looked up
 * on the board by clip id at each request.
 */
#include "screens/finds/HandoutMime.h"

#include "exports/ExportNames.h"
#include "model/exports/HandoutBoard.h"

#include <QUrl>

namespace sonark {

namespace handout_mime {
const QString uriList = QStringLiteral("text/uri-list");
const QString plainText = QStringLiteral("text/plain");
}  // namespace handout_mime


HandoutMime::HandoutMime(const Clip& clip, const QString& songTitle, HandoutBoard& board)
    : clip_(clip), songTitle_(songTitle), board_(&board) {}

QString HandoutMime::title(const Clip& clip, const QString& songTitle) {
    return QStringList{clip.artist, songTitle, ClipExporter::dayString(clip.filmed), clip.fileName}.join(
        QStringLiteral(" - "));
}

QStringList HandoutMime::formats() const { return {handout_mime::uriList, handout_mime::plainText}; }

bool HandoutMime::hasFormat(const QString& type) const { return type == handout_mime::uriList || type == handout_mime::plainText; }

QVariant HandoutMime::retrieveData(const QString& type, QMetaType preferred) const {
    if (type == handout_mime::plainText) return title(clip_, songTitle_);
    if (type == handout_mime::uriList) {
        // Only what is here already: a drop never waits for the making.
        const std::optional<QString> file = board_ ? board_->readyFile(clip_.id()) : std::nullopt;
        // A caller such as QMimeData::urls() prefers a list of URLs, while one reading raw data
        // gets encoded bytes, so the empty answer below also keeps to the kind asked for.
        const bool asList = preferred.id() == QMetaType::QVariantList || preferred.id() == QMetaType::QUrl;
        if (!file) return asList ? QVariant(QVariantList()) : QVariant(QByteArray());
        const QUrl url = QUrl::fromLocalFile(*file);
        if (asList) return QVariantList{url};
        // The URI list format ends each line with CR LF, even a single one.
        return QByteArray(url.toEncoded() + "\r\n");
    }
    // Types outside formats() get an invalid QVariant.
    return {};
}

}  // namespace sonark
