#pragma once

// The column of details of the focused find under the player: its answer
// row (confidence, file, when it was filmed, yes / not it / different
// track), the link badge, the correction with its Undo, where it is heard,
// the other moments as buttons that move the player, a slot for the folded
// copies line, and what it was matched as with the copies menu and the keys.
#include "core/Rows.h"
#include "screens/finds/logic/CopiesTexts.h"
#include "screens/finds/logic/FindDetailsTexts.h"

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace sonark {

class AppModel;
namespace kit {
class ConfidencePill;
class KitButton;
}  // namespace kit

// "Also heard at 0:40, 1:30 and 3 more places": the times are buttons that
// seek the one player.
class AlsoHeardLine final : public QWidget {
    Q_OBJECT
public:
    AlsoHeardLine(AppModel& model, QWidget* parent = nullptr);
    void setMoments(const QList<Moment>& moments);
    QString text() const;
    QList<QToolButton*> buttons() const { return buttons_; }

private:
    AppModel& model_;
    QHBoxLayout* row_;
    QList<QWidget*> pieces_;
    QList<QToolButton*> buttons_;
    QList<FindDetailsTexts::Piece> shown_;
};

// "3 copies": every place of the find; a local one reveals its file.
class CopiesMenu final : public QToolButton {
    Q_OBJECT
public:
    CopiesMenu(AppModel& model, QWidget* parent = nullptr);
    void setClip(const Clip& clip);
    const CopiesTexts::Menu& texts() const { return texts_; }

private:
    AppModel& model_;
    Clip clip_;
    CopiesTexts::Menu texts_;
};

// The badge of a find read from a shared Dropbox link.
class ViaLink final : public QWidget {
    Q_OBJECT
public:
    explicit ViaLink(QWidget* parent = nullptr);
    void setName(const QString& name);
    QString text() const { return label_->text(); }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* symbol_;
    QLabel* label_;
    QString full_;
};

class FindDetails final : public QWidget {
    Q_OBJECT
public:
    FindDetails(AppModel& model, QWidget* parent = nullptr);
    void setClip(const Clip& clip);
    const std::optional<Clip>& clip() const { return clip_; }
    const FindDetailsTexts::Details& details() const { return details_; }

    kit::KitButton* yesButton() const { return yes_; }
    kit::KitButton* notItButton() const { return notIt_; }
    kit::KitButton* differentButton() const { return different_; }
    QToolButton* undoButton() const { return undo_; }
    ViaLink* viaLink() const { return via_; }
    AlsoHeardLine* alsoHeard() const { return also_; }
    CopiesMenu* copiesMenu() const { return copies_; }
    QLabel* correction() const { return correction_; }
    QLabel* momentLine() const { return moment_; }
    // Where the folded copies line goes (its own view fills it).
    QWidget* foldedCopiesSlot() const { return folded_; }
    bool answerRowWide() const { return wide_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutAnswerRow();

    AppModel& model_;
    std::optional<Clip> clip_;
    FindDetailsTexts::Details details_;
    QWidget* answerRow_;
    QWidget* status_;
    QWidget* buttons_;
    kit::ConfidencePill* pill_;
    QLabel* fileName_;
    QLabel* filmed_;
    kit::KitButton* yes_;
    kit::KitButton* notIt_;
    kit::KitButton* different_;
    ViaLink* via_;
    QWidget* correctionRow_;
    QLabel* correction_;
    QToolButton* undo_;
    QLabel* moment_;
    AlsoHeardLine* also_;
    QWidget* folded_;
    QLabel* matched_;
    CopiesMenu* copies_;
    QLabel* hint_;
    bool wide_ = true;
};

}  // namespace sonark
