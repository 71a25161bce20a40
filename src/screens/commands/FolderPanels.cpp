/*
 * Builds the file dialogs and the message box behind the commands. The file dialogs run modally
 * and return their result directly, while ask opens its box and returns a future at once, filled
 * when the box finishes. Qt's own dialog is used in place of the platform's because the code adds
 * rows to its grid and finds its child widgets by object name. In the save dialog a ReportChoice
 * links the parts: the Include picker writes to it, and its change signal lets the name rule
 * rewrite the file name.
 */
#include "screens/commands/FolderPanels.h"

#include "screens/kit/Messages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QStandardPaths>

#include <memory>

namespace sonark {

namespace {

// A standard location may be listed without existing on disk, so they are tried in order. An empty
// result leaves the start folder to the dialog.
QString firstExisting(QStandardPaths::StandardLocation location) {
    for (const QString& folder : QStandardPaths::standardLocations(location))
        if (QDir(folder).exists()) return folder;
    return {};
}

// The audio files the track panel offers.
const QStringList& audioPatterns() {
    static const QStringList patterns{"*.wav", "*.wave", "*.aif", "*.aiff", "*.aifc", "*.flac", "*.mp3",
                                      "*.m4a", "*.aac", "*.ogg", "*.oga", "*.opus", "*.caf", "*.alac"};
    return patterns;
}

// The "Include:" row under the save dialog's fields.
QWidget* includeRow(QWidget* parent, ReportChoice* choice) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("includeRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(8);
    auto* label = new QLabel(ReportSave::includeLabel, row);
    label->setTextFormat(Qt::PlainText);
    auto* picker = new QComboBox(row);
    picker->setObjectName(QStringLiteral("includePicker"));
    // Each item carries its enum value as an int, which the handler below reads back, so the
    // choice does not depend on the order of the items.
    for (CSVReport::Include include : CSVReport::allIncludes())
        picker->addItem(CSVReport::label(include), static_cast<int>(include));
    // Set before the signal is connected, so that showing the present choice is not taken for a
    // change by the user.
    picker->setCurrentIndex(picker->findData(static_cast<int>(choice->include())));
    label->setBuddy(picker);
    QObject::connect(picker, &QComboBox::currentIndexChanged, choice, [picker, choice](int index) {
        choice->setInclude(static_cast<CSVReport::Include>(picker->itemData(index).toInt()));
    });
    auto* note = new QLabel(ReportSave::notAppliedLine, row);
    note->setTextFormat(Qt::PlainText);
    QFont small = note->font();
    small.setPixelSize(11);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    layout->addWidget(picker);
    layout->addWidget(note);
    layout->addStretch(1);
    return row;
}

}  // namespace

QString DesktopFolderPanels::musicFolder() { return firstExisting(QStandardPaths::MusicLocation); }
QString DesktopFolderPanels::videosFolder() { return firstExisting(QStandardPaths::MoviesLocation); }

QStringList DesktopFolderPanels::choose(QWidget* parent, const OpenAsk& ask) {
    QFileDialog dialog(parent, ask.title, ask.startFolder);
    // The views and the grid used below belong to Qt's own dialog; a native one would offer
    // neither, and both multiple folders and the message line would be lost.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, ask.prompt);
    if (ask.folders) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Qt's own dialog takes one folder unless its list allows more.
        for (auto* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("listView")))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (auto* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFiles);
        // Makes one filter of the form "Audio files (*.wav *.wave ...)"; Qt expects the patterns
        // in the brackets to be separated by spaces.
        dialog.setNameFilter(QStringLiteral("Audio files (") + audioPatterns().join(u' ') + QStringLiteral(")"));
    }
    if (!ask.message.isEmpty())
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* line = new QLabel(ask.message, &dialog);
            line->setTextFormat(Qt::PlainText);
            line->setWordWrap(true);
            // rowCount is the index of the next free row: with rows 0 to 3 in use it is 4. The
            // line spans all columns. If the layout were not a grid, the dialog would simply open
            // without the line.
            grid->addWidget(line, grid->rowCount(), 0, 1, grid->columnCount());
        }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

// The dialog takes ownership of `choice`, which therefore has to be on the heap and must not be
// deleted by the caller. The returned dialog is the caller's to delete.
QFileDialog* DesktopFolderPanels::reportDialog(QWidget* parent, const SaveAsk& ask, ReportChoice* choice) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Save Report"));
    dialog->setObjectName(QStringLiteral("reportDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Comma-separated text (*.csv)"));
    // A name typed without a suffix gets this one: "tour" is saved as "tour.csv".
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setLabelText(QFileDialog::Accept, ReportSave::saveButton);
    choice->setParent(dialog);
    // One rule object proposes the first name and answers later changes. The handler's shared
    // pointer keeps it alive after this method returns.
    auto rule = std::make_shared<ReportSave::NameRule>(ask.title, ask.date);
    dialog->selectFile(rule->propose(choice->include()));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* message = new QLabel(ask.message, dialog);
        message->setObjectName(QStringLiteral("reportMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        const int row = grid->rowCount();
        grid->addWidget(message, row, 0, 1, grid->columnCount());
        grid->addWidget(includeRow(dialog, choice), row + 1, 0, 1, grid->columnCount());
    }
    QPointer<QFileDialog> held(dialog);
    QObject::connect(choice, &ReportChoice::changed, dialog, [held, rule](CSVReport::Include include) {
        if (!held) return;
        auto* field = held->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field) return;
        // No value means the field stays as it is, which is how a name typed by the user survives
        // a change of the Include choice.
        if (const auto name = rule->afterChange(field->text(), include)) field->setText(*name);
    });
    return dialog;
}

std::optional<FolderPanels::Saved> DesktopFolderPanels::saveReport(QWidget* parent, const SaveAsk& ask) {
    auto* choice = new ReportChoice(ReportSave::firstChoice);
    // `choice` has no parent until reportDialog adopts it; from then on this pointer frees both,
    // on cancel as on success.
    std::unique_ptr<QFileDialog> dialog(reportDialog(parent, ask, choice));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    // The path and the choice are copied out before the dialog, and `choice` with it, is
    // destroyed.
    return Saved{dialog->selectedFiles().first(), choice->include()};
}

QFuture<int> DesktopFolderPanels::ask(QWidget* parent, const Question& question) {
    // A QPromise cannot be copied, so a shared pointer lets the handler hold it after this method
    // has returned.
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    QMessageBox* box = kit::plainMessageBox(parent, QMessageBox::Question, question.title, question.title,
                                            question.informative);
    // The box deletes itself once closed; the caller holds just the future.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QList<QPushButton*> buttons;
    // The list keeps the question's order, and the answer is an index into it. The message box may
    // place the buttons differently on screen, according to their roles.
    for (int i = 0; i < question.buttons.size(); ++i)
        buttons << kit::addPlainButton(box, question.buttons[i],
                                       i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (question.defaultButton >= 0 && question.defaultButton < buttons.size())
        box->setDefaultButton(buttons[question.defaultButton]);
    // With cancelButton 0 this is 0; with cancelButton -1 and defaultButton 1 it is 1. Escape and
    // the fallback answer below both use it.
    const int onClose = question.cancelButton >= 0 ? question.cancelButton : question.defaultButton;
    if (onClose >= 0 && onClose < buttons.size()) box->setEscapeButton(buttons[onClose]);
    // One answer, however the box goes.
    QObject::connect(box, &QMessageBox::finished, box, [promise, box, buttons, onClose](int) {
        // indexOf gives -1 when the box ended without one of these buttons, and onClose is
        // answered instead.
        const int chosen = static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box->clickedButton())));
        promise->addResult(chosen >= 0 ? chosen : onClose);
        promise->finish();
    });
    // open() does not block, so the future is returned while the box is still on screen.
    box->open();
    return future;
}

}  // namespace sonark
