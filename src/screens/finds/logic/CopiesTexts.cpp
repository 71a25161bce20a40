/*
 * Builds the texts of the copies menu, with one item and one tooltip line per place, and of the
 * link badge. It keeps no state.
 */
#include "screens/finds/logic/CopiesTexts.h"

#include "model/review/FindTexts.h"

#include <QLocale>

namespace sonark::CopiesTexts {

qsizetype copyCount(const Clip& clip) { return clip.copies.isEmpty() ? 1 : clip.copies.size(); }

Menu menuOf(const Clip& clip, const AppModel& model) {
    Menu m;
    m.count = copyCount(clip);
    m.label = QStringLiteral("%1 copies").arg(m.count);
    m.section = QStringLiteral("The same recording, kept in %1 places").arg(m.count);
    m.showAll = QStringLiteral("Show All in the File Manager");
    QStringList lines;
    for (const ClipCopy& place : clip.places()) {
        // fileURL checks the relative path (no "..", nothing absolute) and
        // gives none for places without a file here.
        const std::optional<QString> file = place.fileURL();
        // A place without a file still adds an empty line, so line n of the tooltip belongs to
        // item n of the menu.
        lines << file.value_or(QString());
        m.places << Place{placeLine(place, model) + QStringLiteral(" / ") + place.fileName, file};
    }
    m.tooltip = lines.join(u'\n');
    return m;
}

Badge viaLink(const QString& name) {
    Badge b;
    // Upper case follows the user's locale and covers the prefix too; the tooltip and the
    // accessible text keep the name as written.
    b.text = QLocale().toUpper(QStringLiteral("via link · ") + name);
    b.tooltip = QStringLiteral("Found in the Dropbox link “") + name + QStringLiteral("”");
    b.accessible = QStringLiteral("Found via the link ") + name;
    return b;
}

}  // namespace sonark::CopiesTexts
