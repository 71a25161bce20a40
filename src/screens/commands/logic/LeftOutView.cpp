/*
 * Works out the whole sheet as values from the left-out files, the paths already asked for and the
 * folder's name. make() writes the title texts, then turns each group into a section with its rows
 * and its waiting files, and finally gathers the waiting files of the full list. A file is waiting
 * while it is addable and its relPath is not in the asked set, so asking for one lowers the counts
 * on the buttons while its row stays. keepAsked() trims that set against a new list.
 */
#include "screens/commands/logic/LeftOutView.h"

#include "foundation/Wording.h"

#include <QLocale>

namespace sonark::LeftOutView {

namespace {

using CatalogImporter::LeftOut;
using Kind = CatalogImporter::LeftOutGroup::Kind;

bool showsReason(Kind kind) {
    return kind == Kind::short_ || kind == Kind::copies || kind == Kind::notHere || kind == Kind::unreadable;
}

QList<LeftOut> waitingOf(const QList<LeftOut>& files, const QSet<QString>& asked) {
    QList<LeftOut> out;
    for (const LeftOut& file : files)
        if (file.addable() && !asked.contains(file.relPath)) out << file;
    return out;
}

Row rowOf(const LeftOut& file, bool reason, bool asked) {
    Row row;
    row.file = file;
    // "Stems/Old/kick.wav" splits into the name "kick.wav" and the folder "Stems/Old"; a path
    // without a slash is all name, with an empty folder.
    const qsizetype slash = file.relPath.lastIndexOf(u'/');
    row.name = slash < 0 ? file.relPath : file.relPath.mid(slash + 1);
    row.folder = slash < 0 ? QString() : file.relPath.left(slash);
    if (reason) row.reason = file.reason();
    // Sizes below 1 count as unknown and leave the text empty, so a zero-byte file shows no size
    // either.
    if (file.size >= 1) row.size = fileSizeText(file.size);
    row.addable = file.addable();
    row.asked = asked;
    // A row that can't be added keeps both button texts empty, even if its path is in the asked
    // set.
    if (row.addable) {
        row.button = asked ? QStringLiteral("Adding…") : QStringLiteral("Add Anyway");
        row.buttonAccessible = asked ? QStringLiteral("Adding ") + row.name
                                     : QStringLiteral("Add ") + row.name + QStringLiteral(" anyway");
    }
    return row;
}

}  // namespace

View make(const QList<LeftOut>& files, const QSet<QString>& asked, const std::optional<QString>& folderName) {
    const QLocale locale;
    View view;
    view.empty = files.isEmpty();
    view.showsFolder = folderName.has_value();
    // Picks singular or plural wording for the subtitle; it is read only in the branch where the
    // list is not empty.
    const bool one = files.size() == 1;
    view.title = view.empty ? QStringLiteral("Nothing left out")
                            : Wording::counted(files.size(), QStringLiteral("file")) + QStringLiteral(" not in the catalog");
    const QString from = folderName ? QStringLiteral("From ") + *folderName + QStringLiteral(". ") : QString();
    if (view.empty)
        view.subtitle = from + QStringLiteral("Sonark took every audio file it found here.");
    else
        view.subtitle = from + QStringLiteral("Sonark takes the masters and leaves ") +
                        (one ? QStringLiteral("this one") : QStringLiteral("these")) +
                        QStringLiteral(" out. Each group says why. If ") +
                        (one ? QStringLiteral("it is a track") : QStringLiteral("any are tracks")) +
                        QStringLiteral(", add ") + (one ? QStringLiteral("it") : QStringLiteral("them")) +
                        QStringLiteral(": Add Anyway takes a file whatever its name.");

    for (const CatalogImporter::LeftOutGroup& group : CatalogImporter::groups(files)) {
        Section section;
        section.kind = group.kind;
        section.heading = CatalogImporter::title(group.kind) + QStringLiteral(" · ") + locale.toString(group.files.size());
        section.explanation = CatalogImporter::explanation(group.kind);
        section.waiting = waitingOf(group.files, asked);
        // A single waiting file has its own row button, so the group button starts at two. The
        // visible label groups digits by locale while the accessible text uses plain ones: 1200
        // reads "1,200" in an English locale and "1200" in the other.
        if (section.waiting.size() >= 2) {
            section.addThese = QStringLiteral("Add These ") + locale.toString(section.waiting.size());
            section.addTheseAccessible = QStringLiteral("Add these ") + QString::number(section.waiting.size()) +
                                         QStringLiteral(" files to the catalog");
        }
        for (const LeftOut& file : group.files)
            section.rows << rowOf(file, showsReason(group.kind), asked.contains(file.relPath));
        view.sections << section;
    }
    // Filtered from the full list rather than joined from the sections, which keeps the list's
    // order. Two sections with one waiting file each have no group button, yet the sheet offers
    // "Add All 2".
    view.waiting = waitingOf(files, asked);
    if (view.waiting.size() >= 2) view.addAll = QStringLiteral("Add All ") + locale.toString(view.waiting.size());
    return view;
}

// The result is always a subset of `asked`: paths that left the list, or whose file is no longer
// addable, fall out.
QSet<QString> keepAsked(const QSet<QString>& asked, const QList<LeftOut>& files) {
    QSet<QString> kept;
    for (const LeftOut& file : files)
        if (file.addable() && asked.contains(file.relPath)) kept.insert(file.relPath);
    return kept;
}

}  // namespace sonark::LeftOutView
