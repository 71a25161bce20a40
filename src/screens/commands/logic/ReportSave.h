#pragma once

// The report save dialog's pure half: which answers the report takes (an
// observable choice, new for each dialog), the texts of the dialog, and the
// rule by which the proposed file name follows the choice until the user
// types a name of their own.
#include "exports/CSVReport.h"

#include <QObject>
#include <QString>

#include <optional>

namespace sonark {

// Which answers the report takes; tells a change only when the value differs.
class ReportChoice final : public QObject {
    Q_OBJECT
public:
    explicit ReportChoice(CSVReport::Include include, QObject* parent = nullptr)
        : QObject(parent), include_(include) {}

    CSVReport::Include include() const { return include_; }
    void setInclude(CSVReport::Include include) {
        if (include == include_) return;
        include_ = include;
        emit changed(include_);
    }

signals:
    void changed(CSVReport::Include include);

private:
    CSVReport::Include include_;
};

namespace ReportSave {

// Each dialog opens on this choice, whatever was picked last time.
inline constexpr CSVReport::Include firstChoice = CSVReport::Include::found;
inline const QString includeLabel = QStringLiteral("Include:");
inline const QString notAppliedLine = QStringLiteral("The search and filters on screen are not applied.");
inline const QString saveButton = QStringLiteral("Save Report");

// "A report of what was found for TITLE. The search and the filters on screen are not applied."
QString message(const QString& title);

// Follows the proposed name: the name in the dialog and the name last
// proposed, each without its extension. Only the proposed name follows the
// choice; one the user typed (other than by its extension) stays.
class NameRule {
public:
    NameRule(QString title, double date) : title_(std::move(title)), date_(date) {}

    // The first name: the title, the choice and the date.
    QString propose(CSVReport::Include include);
    // The name after a change of choice, none to leave the typed name alone.
    std::optional<QString> afterChange(const QString& current, CSVReport::Include include);

    static QString withoutExtension(const QString& name);

private:
    QString title_;
    double date_;
    QString lastProposed_;
};

}  // namespace ReportSave
}  // namespace sonark
