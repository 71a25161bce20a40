#pragma once

// The suggestion cards of the suggestions sheet, one under another in the
// plan's order. A plan can hold thousands of suggestions; a card with its
// buttons is a few dozen widgets to make, lay out and keep, so the column
// makes a card only when it comes into view (or is asked for by id) and
// measures the others from their text alone. A card once made stays while its
// suggestion is shown: it holds what the user is doing with it (a decision in
// flight, typed names, ticks). A new plan adds, drops and moves cards by id:
// the cards kept are left alone, and only the made ones below a change move.
#include "releases/ReleasePlan.h"
#include "screens/releases/logic/SuggestionCardText.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace sonark {

class AppModel;
class SuggestionCard;

class SuggestionColumn final : public QWidget {
    Q_OBJECT
public:
    // Makes the card of a suggestion coming into view (the sheet sets its
    // callbacks, mode and choice); the column adopts and places it.
    using Make = std::function<SuggestionCard*(const ReleaseSuggestion&, QWidget* parent)>;
    SuggestionColumn(AppModel& model, int spacing, Make make, QWidget* parent = nullptr);

    // What changed in the model besides the suggestions since the last call:
    // the releases (read by a card's subtitle and merge menu; its height stays)
    // or the tracks, tags or aliases (read by its track lines, so its height too).
    enum class Changed { nothing, releases, tracks };
    // One card per suggestion, in this order; an id listed twice counts once.
    void setSuggestions(const QList<ReleaseSuggestion>& shown, Changed changed);

    QStringList ids() const;
    bool contains(const QString& id) const { return at_.contains(id); }
    qsizetype count() const { return qsizetype(entries_.size()); }
    // The card of a shown id, made now if it has not been in view yet; none
    // for an id not shown.
    SuggestionCard* card(const QString& id);
    // The card of a shown id only if it is made.
    SuggestionCard* madeCard(const QString& id) const;
    QList<SuggestionCard*> madeCards() const;
    // Where the card of `id` is (or would be) in the column; empty if not shown.
    QRect cardRect(const QString& id) const;

    // Makes the cards in view and a little beyond it. The sheet calls it as it
    // scrolls; the column calls it itself as it is shown, moved or resized.
    void revealVisible();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        ReleaseSuggestion suggestion;
        SuggestionCardText text;  // measured: the height of a card not made yet
        int titleAdvance = 0;
        SuggestionCard* card = nullptr;
        qsizetype index = 0;   // its place in the column
        quint64 listed = 0;    // the last list it was in
        // The height at `measuredWidth`, measured from the text or the card.
        mutable int height = 0;
        mutable int measuredWidth = -1;
    };

    void readText(Entry& entry) const;
    int heightOf(const Entry& entry, int width) const;
    // Heights at the present width, the cards' tops, the made cards placed.
    void relayout();
    SuggestionCard* make(qsizetype index);
    // The part of the column inside every widget above it.
    QRect shownArea() const;
    qsizetype firstBelow(int y) const;

    AppModel& model_;
    int spacing_;
    Make make_;
    // Held by pointer: a new plan moves thousands of entries, and a pointer
    // moves for nothing where a suggestion and its text would not.
    std::vector<std::unique_ptr<Entry>> entries_;
    QHash<QString, Entry*> at_;
    quint64 lists_ = 0;
    std::vector<int> tops_;
    int total_ = 0;
    mutable int hfwWidth_ = -1, hfwHeight_ = 0;
    bool revealPosted_ = false;
};

}  // namespace sonark
