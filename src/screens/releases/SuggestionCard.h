#pragma once

// One release suggestion in the suggestions sheet. Its body (eyebrow, reasons,
// title, track lines, notes) is painted from one layout function that also
// gives heightForWidth; its action row, rename fields and split ticks are real
// controls, and the fields and ticks exist only in their mode. The sheet owns
// which card is chosen, edits or splits; the card asks it through callbacks.
#include "releases/ReleasePlan.h"
#include "screens/releases/logic/SuggestionCardText.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace sonark {

class AppModel;
namespace kit {
class KitButton;
}

class SuggestionCard final : public QWidget {
    Q_OBJECT
public:
    using Mode = SuggestionCardText::Mode;

    SuggestionCard(AppModel& model, const ReleaseSuggestion& suggestion, QWidget* parent = nullptr);

    // Called by the sheet: a new published suggestion (same id), the mode it
    // holds for this card, whether it is the chosen one. A new plan also
    // enables the buttons a decision turned off.
    void setSuggestion(const ReleaseSuggestion& suggestion);
    void setMode(Mode mode);
    void setChosen(bool chosen);
    void planPublished();
    // Reads the model's tracks, tags, aliases and releases again (they changed).
    void inputsChanged();

    // The card asks the sheet for a mode, or to be chosen (a click on it).
    std::function<void(Mode)> askMode;
    std::function<void()> askChosen;

    const ReleaseSuggestion& suggestion() const { return suggestion_; }
    const SuggestionCardText& text() const { return text_; }
    Mode mode() const { return mode_; }
    bool chosen() const { return chosen_; }
    bool deciding() const { return deciding_; }

    // The decisions, as the buttons and the accessibility actions take them.
    void accept();
    void dismiss();
    void acceptTyped();
    void split(bool ownRelease);
    void merge(const QString& releaseID);

    // Controls, for tests and the sheet.
    kit::KitButton* acceptButton() const { return accept_; }
    kit::KitButton* splitButton() const { return splitButton_; }
    QToolButton* mergeButton() const { return merge_; }
    kit::KitButton* renameButton() const { return rename_; }
    kit::KitButton* dismissButton() const { return dismiss_; }
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* catNoField() const { return catNoField_; }
    QLineEdit* dateField() const { return dateField_; }
    kit::KitButton* acceptTypedButton() const { return acceptTyped_; }
    kit::KitButton* ownReleaseButton() const { return ownRelease_; }
    kit::KitButton* restButton() const { return rest_; }
    QList<QCheckBox*> ticks() const;
    QCheckBox* tickOf(const QString& trackID) const;
    QSet<QString> ticked() const { return ticked_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Where the painted parts go at `width`: the one layout the painting, the
    // height and the controls' places share.
    struct Geometry {
        QRect eyebrow, folder, reasons, title, subtitle;
        QList<QRect> tracks;        // one per shown track line
        QList<QRect> notes;
        QRect fields;               // editing: the name field, then the row below it
        QRect bottom;               // the action or split row; empty while editing
        int height = 0;
    };
    Geometry parts(int width) const;
    // The same layout for a card's text without the card: the suggestions
    // list measures the cards it has not made yet with it. `titleAdvance` is
    // the title's width on one line (titleAdvance(text.title)), measured once
    // per title since shaping it is the dear part.
    static Geometry layoutOf(const SuggestionCardText& text, int titleAdvance, int width);
    static int titleAdvance(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildText();
    void applyControls();
    void placeControls();
    void makeFields();
    void dropFields();
    void makeTicks();
    void dropTicks();
    void decided();

    AppModel& model_;
    QPointer<AppModel> held_;
    ReleaseSuggestion suggestion_;
    SuggestionCardText text_;
    int titleAdvance_ = 0;
    Mode mode_ = Mode::normal;
    bool chosen_ = false;
    bool deciding_ = false;
    QSet<QString> ticked_;
    QString typedName_, typedCatNo_, typedDate_;

    // normal
    kit::KitButton* accept_;
    kit::KitButton* splitButton_;
    QToolButton* merge_;
    kit::KitButton* rename_;
    kit::KitButton* dismiss_;
    // editing
    QLineEdit* nameField_ = nullptr;
    QLineEdit* catNoField_ = nullptr;
    QLineEdit* dateField_ = nullptr;
    kit::KitButton* cancelEdit_ = nullptr;
    kit::KitButton* acceptTyped_ = nullptr;
    // splitting
    QList<QCheckBox*> ticks_;
    QLabel* splitLine_ = nullptr;
    kit::KitButton* cancelSplit_ = nullptr;
    kit::KitButton* ownRelease_ = nullptr;
    kit::KitButton* rest_ = nullptr;
};

// Installs the accessibility of the suggestion cards: one element labelled
// with the card's sentence, with the actions "Accept" and "Not a release".
void installSuggestionCardAccessibility();

}  // namespace sonark
