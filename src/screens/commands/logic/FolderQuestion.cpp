/*
 * Builds the strings of the question from a path, a file kind and a survey's result. These are
 * plain functions without state: the name from folderName fits the texts that take a name, and the
 * word from kindWord goes into informativeText.
 */
#include "screens/commands/logic/FolderQuestion.h"

#include "foundation/Wording.h"

#include <QDir>

namespace sonark::FolderQuestion {

QString folderName(const QString& path) {
    // Cleaning removes a trailing slash, which would otherwise leave an empty last section:
    // "/media/disk/" becomes "/media/disk" and gives "disk".
    const QString clean = QDir::cleanPath(path);
    const QString name = clean.section(u'/', -1);
    if (clean == QStringLiteral("/") || name.isEmpty()) return QStringLiteral("this drive");
    return name;
}

QString lookingText(const QString& name) {
    return QStringLiteral("Looking through ") + name + QStringLiteral(" to see what to leave out…");
}

QString title(const QString& name) { return QStringLiteral("Read all of ") + name + QStringLiteral("?"); }

QString kindWord(FolderWalker::Kind kind) {
    return kind == FolderWalker::Kind::audio ? QStringLiteral("audio file") : QStringLiteral("video");
}

QString informativeText(const FolderWalker::Survey& survey, const QString& kindWord) {
    const QString files = Wording::counted(survey.files, kindWord);
    QStringList sentences;
    // An unfinished survey has only a lower bound, so its count moves into "at least"; kindWord
    // stays singular there because it follows "every".
    if (survey.complete)
        sentences << QStringLiteral("Sonark will read the ") + files + QStringLiteral(" in it, every folder deep.");
    else
        sentences << QStringLiteral("Sonark will read every ") + kindWord +
                         QStringLiteral(" in it, every folder deep (at least ") + files + QStringLiteral(").");
    // With no count line the "Left out" sentence is omitted altogether.
    if (const auto leftOut = FolderWalker::countLine(survey.skipped, survey.complete))
        sentences << QStringLiteral("Left out: ") + *leftOut + QStringLiteral(".");
    sentences << QStringLiteral("A footage or releases folder is quicker and keeps results clean.");
    return sentences.join(u' ');
}

}  // namespace sonark::FolderQuestion
