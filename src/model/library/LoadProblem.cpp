/*
 * Turns an error that kept the index from opening into a title, a line of text and, where one is
 * usable, the offer of a safety copy. forError looks for the copy first, then sorts the error by
 * its dynamic type: a newer schema, an SQLite failure or something else. The result carries the
 * copy it found, and restoreTitle and restoreMessage take their date from it, so button and text
 * speak of the same one.
 */
#include "model/library/LoadProblem.h"

#include "index/IndexSchema.h"
#include "index/SQLiteDB.h"
#include "results/DisplayTexts.h"

#include <QFileInfo>

#include <algorithm>

namespace sonark {

// One shared value, built on the first call. It carries no backup, so restoreTitle and
// restoreMessage give nothing and AppModel::restoreCopy returns at once.
const LoadProblem& LoadProblem::alreadyOpen() {
    static const LoadProblem problem{
        AlreadyOpen{}, QStringLiteral("Sonark is already open"),
        QStringLiteral("Another Sonark is using this library. Use that one; two at once would read every video twice."),
        std::nullopt, false};
    return problem;
}

QString LoadProblem::advice(int code) {
    // Extended SQLite codes keep the primary code in their low byte: 522 & 0xff is 10, so a short
    // read gets the disk's advice.
    switch (code & 0xff) {
    case 5:
    case 6:
        return QStringLiteral("Something else is using it. Quit Sonark and open it again in a minute.");
    case 8:
        return QStringLiteral(
            "The system won\u2019t let Sonark change its data folder. Check the folder\u2019s permissions in the file "
            "manager, then open Sonark again.");
    case 10:
        return QStringLiteral("The disk didn\u2019t answer. Free some space or check the disk, then open Sonark again.");
    case 13:
        return QStringLiteral("This computer\u2019s disk is full. Free some space and open Sonark again.");
    case 11:
    case 14:
    case 26:
        return QStringLiteral("The file looks damaged.");
    default:
        return QStringLiteral("Open Sonark again; if it happens again, write to %1.")
            .arg(QLatin1String(IndexSafety::supportAddress));
    }
}

std::optional<IndexSafety::Backup> LoadProblem::newestUsableCopy(const QString& indexPath) {
    // Copies written by a newer schema would refuse to open as well.
    for (const IndexSafety::Backup& backup : IndexSafety::backups(QFileInfo(indexPath).absolutePath()))
        if (!backup.schema || *backup.schema <= IndexSchema::version) return backup;
    return std::nullopt;
}

LoadProblem LoadProblem::forError(const std::exception& error, const QString& indexPath) {
    const std::optional<IndexSafety::Backup> copy = newestUsableCopy(indexPath);
    const QString suffix = copy ? restoreSuffix : QString();

    LoadProblem problem;
    problem.backup = copy;
    // This branch returns early and leaves restoreLeads false: the file is newer, not damaged.
    if (const auto* newer = dynamic_cast<const IndexSafety::NewerSchema*>(&error)) {
        problem.kind = Newer{newer->onDisk()};
        problem.title = QStringLiteral("This library is from a newer Sonark");
        problem.line = QString::fromStdString(newer->userText()) + suffix;
        return problem;
    }
    problem.kind = WontOpen{};
    problem.title = QStringLiteral("Your Sonark library won\u2019t open");
    QString detail;
    QString advised;
    bool damaged = false;
    if (const auto* failure = dynamic_cast<const SQLiteDB::Failure*>(&error)) {
        detail = QStringLiteral("SQLite %1: %2").arg(failure->resultCode()).arg(failure->message());
        advised = advice(failure->resultCode());
        const int primary = failure->resultCode() & 0xff;
        damaged = std::ranges::find(IndexSafety::damageCodes, primary) != IndexSafety::damageCodes.end();
    } else {
        detail = QString::fromUtf8(error.what());
        advised = advice(0);  // no SQLite code: the general advice
    }
    // The suffix brings its own leading space, so an empty one leaves no gap at the end.
    problem.line = QStringLiteral("Sonark can\u2019t open its library (") + detail + QStringLiteral("). ") + advised +
                   QStringLiteral(" Your videos and music are untouched.") + suffix;
    // Damage alone is not enough: without a copy there is nothing to lead with.
    problem.restoreLeads = damaged && copy.has_value();
    return problem;
}

std::optional<QString> LoadProblem::restoreTitle() const {
    if (!backup) return std::nullopt;
    return QStringLiteral("Restore the Copy from ") + dateTimeText(backup->made) + QStringLiteral("\u2026");
}

std::optional<QString> LoadProblem::restoreMessage() const {
    if (!backup) return std::nullopt;
    return QStringLiteral("Sonark goes back to the library as it was on ") + dateTimeText(backup->made) +
           QStringLiteral(
               ". Answers, finds and tracks added since then are not in that copy; the index as it is now is moved "
               "aside in Sonark\u2019s data folder, never deleted.");
}

}  // namespace sonark
