/*
 * Opens the model's pending sheets and questions one at a time over the main window. The
 * constructor watches the fields that ask and registers an entry for each of its sheets; check()
 * then opens the first entry whose field asks, or closes the open sheet once its field stops
 * asking. Closing ends in the finished handler, which frees the slot, runs the entry's closed
 * callback and requests another look, so a waiting ask follows.
 */
#include "screens/commands/RootSheets.h"

#include "model/AppModel.h"
#include "model/finds/WindowAsks.h"
#include "screens/commands/LeftOutSheet.h"
#include "model/sources/SourceCardOps.h"
#include "screens/copies/CopiesSheet.h"
#include "screens/kit/Messages.h"
#include "screens/kit/ViewBinding.h"

#include <QMessageBox>
#include <QSet>
#include <QUuid>
#include <QPushButton>

namespace sonark {

namespace root_sheets {

// "This is a different Dropbox": only its buttons answer it; closing the box
// any other way does nothing.
QDialog* dropboxQuestion(AppModel& model, QWidget* window, std::shared_ptr<QSet<QUuid>> answered) {
    const auto question = model.dropboxQuestion();
    // The model may still hold a question that was answered here, so its id is checked as well as
    // its presence.
    if (!question || answered->contains(question->id)) return nullptr;
    const QUuid id = question->id;
    QMessageBox* box = kit::plainMessageBox(window, QMessageBox::Warning, QStringLiteral("This is a different Dropbox"),
                                            QStringLiteral("This is a different Dropbox"), question->message());
    box->setObjectName(QStringLiteral("dropboxQuestion"));
    QPushButton* keep = kit::addPlainButton(box, QStringLiteral("Keep Them"), QMessageBox::AcceptRole);
    QPushButton* over = kit::addPlainButton(box, QStringLiteral("Start Over"), QMessageBox::DestructiveRole);
    box->setDefaultButton(keep);
    // No escape button: a close attempt is refused and the question stays.
    box->setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    const QPointer<AppModel> held(&model);
    // Each question is answered once, though the answer clears it only later.
    auto answer = [held, answered, id](bool keepThem) {
        if (!held || answered->contains(id)) return;
        // The id is recorded before the model is told, so anything that call sets off already
        // finds the question answered.
        answered->insert(id);
        held->answerDropboxQuestion(keepThem);
    };
    // Answers hang on the buttons' clicks and not on the box finishing, because check() can also
    // finish the box with done(), and that must not count as an answer.
    QObject::connect(keep, &QPushButton::clicked, box, [answer] { answer(true); });
    QObject::connect(over, &QPushButton::clicked, box, [answer] { answer(false); });
    return box;
}

// The question about clips kept only in iCloud: Return answers by whether
// they fit; closing it answers "only what is here", once.
QDialog* iCloudQuestion(AppModel& model, QWidget* window) {
    const auto question = model.photosICloudAsk();
    if (!question) return nullptr;
    QMessageBox* box = kit::plainMessageBox(window, QMessageBox::Question, question->title, question->title,
                                            question->message);
    box->setObjectName(QStringLiteral("iCloudQuestion"));
    QPushButton* read = kit::addPlainButton(box, QStringLiteral("Read Them"), QMessageBox::AcceptRole);
    QPushButton* here = kit::addPlainButton(box, QStringLiteral("Only What’s on This Computer"), QMessageBox::RejectRole);
    box->setDefaultButton(question->fits ? read : here);
    box->setEscapeButton(here);
    const QPointer<AppModel> held(&model);
    // This handler is connected while the box is being made, ahead of the one in check(), so the
    // answer reaches the model before the next sheet is looked for. If the field was cleared
    // elsewhere, the box closes without answering.
    QObject::connect(box, &QMessageBox::finished, box, [held, box, read] {
        if (!held || !held->photosICloudAsk()) return;
        // Any close other than a click on Read Them, Escape included, gives false.
        held->answerICloudAsk(box->clickedButton() == read);
    });
    return box;
}

}  // namespace root_sheets

RootSheets::RootSheets(AppModel& model, QWidget* window) : QObject(window), model_(model), window_(window) {
    // The binding has to exist before the first add(), which calls refreshLater() on it.
    binding_ = new kit::ViewBinding(this, [this] { check(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::suggestionsShown, AppField::retrack, AppField::sendRequest, AppField::leftOutShown,
                     AppField::showExport, AppField::photosICloudAsk, AppField::dropboxQuestion});
    AppModel* m = &model_;
    // One set is shared by the wanted test and the question's buttons. An answered id makes wanted
    // false even while the model still holds that question, so it does not reopen; a question with
    // a new id does open.
    auto answered = std::make_shared<QSet<QUuid>>();
    add({QStringLiteral("dropboxQuestion"),
         [m, answered] { return m->dropboxQuestion() && !answered->contains(m->dropboxQuestion()->id); },
         [m, answered](QWidget* w) { return root_sheets::dropboxQuestion(*m, w, answered); }, [] {}});
    add({QStringLiteral("leftOut"), [m] { return m->leftOutShown().has_value(); },
         [m](QWidget* w) -> QDialog* {
             // The field is read again here, since it is a separate call from the wanted test; an
             // empty one yields no sheet.
             const auto id = m->leftOutShown();
             return id ? new LeftOutSheet(*m, *id, w) : nullptr;
         },
         [m] { WindowAsks::sheetClosed(*m, WindowAsks::RootSheet::leftOut); }});
    add({QStringLiteral("iCloudQuestion"), [m] { return m->photosICloudAsk().has_value(); },
         [m](QWidget* w) { return root_sheets::iCloudQuestion(*m, w); }, [] {}});
    // The near-copies review, over whatever screen opened it.
    binding_->watch(&model_.copies, &CopiesState::changed, {CopiesField::showing});
    add({QStringLiteral("copies"), [m] { return m->copies.showing(); },
         [m](QWidget* w) -> QDialog* { return new CopiesSheet(*m, w); }, [m] { closeCopies(m->copies); }});
}

void RootSheets::add(Entry entry) {
    // Position in the list is priority: if two fields ask at once, the entry added earlier opens
    // first. The refresh covers a field that was already asking when its entry was added.
    entries_.push_back(std::move(entry));
    binding_->refreshLater();
}

void RootSheets::refreshLater() { binding_->refreshLater(); }

void RootSheets::check() {
    if (!window_) return;
    // While a sheet is up, no other is opened. done() emits finished synchronously, which clears
    // current_ and currentName_, so later passes of this loop no longer match the closed sheet's
    // name.
    if (current_) {
        // The field let go of its sheet (answered elsewhere): it closes.
        for (const Entry& entry : entries_)
            if (entry.name == currentName_ && !entry.wanted()) current_->done(QDialog::Rejected);
        return;
    }
    for (const Entry& entry : entries_) {
        if (!entry.wanted() || !entry.make) continue;
        QDialog* sheet = entry.make(window_);
        // A maker that returns null does not block the queue; the next entry is tried.
        if (!sheet) continue;
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        current_ = sheet;
        currentName_ = entry.name;
        // Copied out of the entry, because a later add() can reallocate the vector and leave a
        // reference to it dangling.
        const auto closed = entry.closed;
        connect(sheet, &QDialog::finished, this, [this, closed] {
            // The slot is freed before closed() runs, so a check that follows from it does not
            // take the finished sheet for an open one.
            current_ = nullptr;
            currentName_.clear();
            if (closed) closed();
            // The next ask, if one waits.
            binding_->refreshLater();
        });
        // open() returns immediately, unlike exec(), so the rest of the work happens in the
        // finished handler connected above.
        sheet->open();
        return;
    }
}

}  // namespace sonark

#include "moc_RootSheets.cpp"
