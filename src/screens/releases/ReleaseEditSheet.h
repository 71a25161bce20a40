#pragma once

// The release editor: a sheet over the window in which the user edits one
// published release: its name, catalog number and date; the tracks on it
// (tick to remove, move or split them off); tracks to bring onto it from a
// search; another release to merge into it, or the verdict that it is no
// release at all. It holds only what is being typed: every change is a
// model operation with its notice and Undo, shown in the sheet's own notice
// bar, and the sheet shows the release as the model last published it. It
// closes when ReleaseEditUI::editing lets go of its release (Done, Escape,
// or the release gone).
#include "screens/kit/Sheet.h"
#include "screens/releases/logic/ReleaseEditorTexts.h"

#include <QFrame>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace sonark {

class AppModel;
class RootSheets;
class TaskHandle;
namespace kit {
class Eyebrow;
class KitButton;
class NoticeBar;
class TickTable;
class TickTableModel;
class ViewBinding;
}  // namespace kit

// The split form: a popup over "Split into New Release" with the new
// release's name. Return splits, Escape closes only it.
class ReleaseSplitPopover final : public QFrame {
    Q_OBJECT
public:
    explicit ReleaseSplitPopover(QWidget* parent);
    QLabel* titleLabel() const { return title_; }
    QLineEdit* nameField() const { return name_; }
    kit::KitButton* splitButton() const { return split_; }
    kit::KitButton* cancelButton() const { return cancel_; }
    std::function<void()> split;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* title_;
    QLineEdit* name_;
    kit::KitButton* cancel_;
    kit::KitButton* split_;
};

class ReleaseEditSheet final : public kit::Sheet {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{780, 600};
    ReleaseEditSheet(AppModel& model, QString releaseID, QWidget* parent);

    const QString& releaseID() const { return releaseID_; }
    const ReleaseEditorForm& form() const { return form_; }
    const TracksPane& tracksPane() const { return tracks_; }
    const AddPane& addPane() const { return add_; }
    kit::ViewBinding* binding() const { return binding_; }

    QLineEdit* nameField() const { return name_; }
    QLineEdit* catNoField() const { return catNo_; }
    QLineEdit* dateField() const { return date_; }
    QLineEdit* searchField() const { return query_; }
    kit::KitButton* renameButton() const { return rename_; }
    kit::KitButton* doneButton() const { return done_; }
    QAbstractButton* tracksSegment() const { return tracksSegment_; }
    QAbstractButton* addSegment() const { return addSegment_; }
    QAbstractButton* tickAllBox() const { return tickAll_; }
    kit::KitButton* removeButton() const { return remove_; }
    QToolButton* moveMenuButton() const { return move_; }
    kit::KitButton* splitButton() const { return split_; }
    kit::KitButton* addButton() const { return addButton_; }
    QToolButton* mergeMenuButton() const { return merge_; }
    kit::KitButton* notReleaseButton() const { return notRelease_; }
    kit::TickTable* trackTable() const { return trackTable_; }
    kit::TickTable* candidateTable() const { return candidateTable_; }
    kit::NoticeBar* noticeBar() const { return notice_; }
    ReleaseSplitPopover* splitPopover() const { return popover_; }
    QWidget* dissolveQuestion() const { return question_; }

    // The actions, as their controls run them.
    void save();
    void finish();
    void openSplit();
    void askDissolve();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void loadFields();
    void refresh();
    void refreshForm();
    void refreshTracks();
    void refreshAdd();
    void pressReturn();
    // Keeps `control` off from the press until the task it started ends.
    void hold(QWidget* control, const std::optional<TaskHandle>& task);
    bool held(QWidget* control) const { return busy_.contains(control); }

    AppModel& model_;
    const QString releaseID_;
    ReleaseEditorForm form_;
    TracksPane tracks_;
    AddPane add_;
    QList<ReleaseEditRow> rows_;
    QList<AddCandidate> candidates_;
    QSet<QWidget*> busy_;
    bool closing_ = false;

    kit::ViewBinding* binding_;
    QLabel* gone_;
    QWidget* content_;
    kit::Eyebrow* eyebrow_;
    QLabel* note_;
    QLineEdit* name_;
    QLineEdit* catNo_;
    QLineEdit* date_;
    kit::KitButton* rename_;
    QLabel* warning_;
    QAbstractButton* tracksSegment_;
    QAbstractButton* addSegment_;
    QStackedWidget* panes_;
    // The tracks pane.
    QAbstractButton* tickAll_;
    QLabel* status_;
    kit::KitButton* remove_;
    QToolButton* move_;
    kit::KitButton* split_;
    QLabel* thirdTracksHeader_;
    kit::TickTableModel* trackRows_;
    kit::TickTable* trackTable_;
    // The add pane.
    QLineEdit* query_;
    kit::KitButton* addButton_;
    kit::TickTableModel* candidateRows_;
    kit::TickTable* candidateTable_;
    QLabel* emptyCandidates_;
    QScrollArea* candidateScroll_;
    kit::NoticeBar* notice_;
    QToolButton* merge_;
    kit::KitButton* notRelease_;
    kit::KitButton* done_;
    ReleaseSplitPopover* popover_;
    QPointer<QWidget> question_;
};

// Registers the editor with the window's sheets: shown while
// ReleaseEditUI::editing holds a release; the sheet itself lets go of the
// release when it closes.
void registerReleaseEditor(RootSheets& sheets, AppModel& model);

}  // namespace sonark
