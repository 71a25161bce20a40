/*
 * Words the report's save message and keeps a proposed file name in step with the chosen contents
 * until the user edits it.
 */
#include "screens/commands/logic/ReportSave.h"

namespace sonark::ReportSave {

QString message(const QString& title) {
    return QStringLiteral("A report of what was found for ") + title +
           QStringLiteral(". The search and the filters on screen are not applied.");
}

QString NameRule::withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place is no extension: ".report" stays whole, "a.b.csv" becomes "a.b".
    return dot > 0 ? name.left(dot) : name;
}

QString NameRule::propose(CSVReport::Include include) {
    lastProposed_ = CSVReport::fileName(title_, include, date_);
    return lastProposed_;
}

std::optional<QString> NameRule::afterChange(const QString& current, CSVReport::Include include) {
    // Extensions are ignored, so changing only that still counts as unedited; none means keep the
    // user's name.
    if (withoutExtension(current) != withoutExtension(lastProposed_)) return std::nullopt;
    return propose(include);
}

}  // namespace sonark::ReportSave

#include "moc_ReportSave.cpp"
