#pragma once

// The clip notes bar under the moment of the focused find: when the video
// was filmed, the footage's tags (who played, where, the city, the event, any
// tag) as chips, the add field with earlier values to pick, the note on the
// find, and the line that undoes the last tag or note edit. Compact (the
// date and one button) while the find has nothing and the note is not being
// written. A typed note is saved by Return, by leaving the field, by a change
// of find, and whenever the bar is hidden or goes away.
#include "core/Rows.h"
#include "model/Runtime.h"
#include "screens/finds/logic/NotesBarState.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;

namespace sonark {

class AppModel;

// One tag: a dot in the kind's colour and the value; a click shows every
// clip with the value, Delete (with keyboard focus) or the × (shown while the
// pointer is over it) takes it off.
class TagChip final : public QWidget {
    Q_OBJECT
public:
    TagChip(NotesBar::Tag tag, QWidget* parent = nullptr);
    const NotesBar::Tag& tag() const { return tag_; }
    QToolButton* removeButton() const { return remove_; }
    bool hovering() const { return hovering_; }

signals:
    void clicked();
    void removeAsked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    NotesBar::Tag tag_;
    QToolButton* remove_;
    bool hovering_ = false;
};

// The day the video was filmed, on a small capsule.
class FilmedChip final : public QWidget {
    Q_OBJECT
public:
    explicit FilmedChip(QWidget* parent = nullptr);
    void setDate(double filmed);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

class ClipNotesBar final : public QWidget {
    Q_OBJECT
public:
    explicit ClipNotesBar(AppModel& model, QWidget* parent = nullptr);
    ~ClipNotesBar() override;

    // The focused find; none hides nothing but leaves the bar empty.
    void setClip(const std::optional<Clip>& clip);

    const NotesBar::State& state() const { return state_; }
    bool compact() const { return state_.compact(); }
    QWidget* compactLine() const { return compact_; }
    QAbstractButton* addButton() const { return addButton_; }
    QToolButton* addMenuButton() const { return addMenu_; }
    QToolButton* kindMenuButton() const { return kindMenu_; }
    QLineEdit* addField() const { return addField_; }
    QPlainTextEdit* noteField() const { return note_; }
    QWidget* earlierLine() const { return earlier_; }
    QWidget* undoLine() const { return undo_; }
    QAbstractButton* undoButton() const { return undoButton_; }
    QList<TagChip*> chips() const;
    QList<QAbstractButton*> earlierPills() const;

    // Opens the add field for the kind (the compact button: who).
    void openAdding(NotesBar::Kind kind);
    // Starts saving the note as typed, when it changed (the window's close
    // and the quit, before they wait for the write).
    void saveNoteNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    void askSuggestions();
    void commit();
    void apply();
    void syncNote();
    void applyChips();
    void applyEarlier();
    void applyNoteHeight();
    void refreshUndo();

    AppModel& model_;
    std::optional<Clip> clip_;
    NotesBar::State state_;
    QString loadKey_;
    // The load under way, cancelled by the next one asked: two asks of one
    // key (the find left and shown again) can land out of order, and only the
    // last one asked is current.
    TaskHandle load_;
    bool syncingNote_ = false;
    std::optional<TaskHandle> undoTimer_;

    QWidget* compact_;
    FilmedChip* compactFilmed_;
    QAbstractButton* addButton_;
    QWidget* full_;
    QScrollArea* chipsScroll_;
    QHBoxLayout* chipsRow_;
    FilmedChip* filmed_;
    QList<TagChip*> chips_;
    QToolButton* addMenu_;
    QWidget* addCapsule_;
    QToolButton* kindMenu_;
    QLineEdit* addField_;
    QWidget* earlier_;
    QHBoxLayout* earlierRow_;
    QPlainTextEdit* note_;
    QWidget* undo_;
    QLabel* undoText_;
    QAbstractButton* undoButton_;
};

}  // namespace sonark
