#pragma once

// The release suggestions sheet: every suggestion of the plan (or of one
// folder) as a card, the folder splits before them and the unfiled tracks
// after, decided one by one from the keyboard: Return accepts the chosen
// card, Backspace or Delete says it is not a release, ↓ and ↑ move the
// choice, Escape closes. Decisions are the model's; the sheet follows the
// plan the model publishes after each.
#include "screens/kit/Sheet.h"
#include "screens/releases/logic/SuggestionsSheetModel.h"

#include <QStringList>

#include <map>
#include <optional>

class QLabel;
class QScrollArea;

namespace sonark {

class AppModel;
class FolderSplitCard;
class SuggestionCard;
class SuggestionColumn;
class UnfiledList;
namespace kit {
class Eyebrow;
class KeyedCards;
class KitButton;
class ViewBinding;
}  // namespace kit

class SuggestionsSheet final : public kit::Sheet {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{780, 700};
    SuggestionsSheet(AppModel& model, QWidget* parent);

    const SuggestionsSheetModel& shownModel() const { return shown_; }
    std::optional<QString> chosen() const { return chosen_; }
    std::optional<QString> editing() const { return editing_; }
    std::optional<QString> splitting() const { return splitting_; }
    // The card of a shown suggestion, made now if it has not been in view yet.
    SuggestionCard* card(const QString& id) const;
    SuggestionColumn* column() const { return cards_; }
    FolderSplitCard* splitCard(const QString& folderKey) const;
    UnfiledList* unfiled() const { return unfiled_; }
    QScrollArea* scroller() const { return scroll_; }
    kit::ViewBinding* binding() const { return binding_; }
    kit::KitButton* acceptAllSureButton() const { return acceptSure_; }
    kit::KitButton* showAllButton() const { return showAll_; }
    kit::KitButton* doneButton() const { return done_; }

    // The choice, as a click on a card makes it.
    void choose(const QString& id);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applyChoice(const std::optional<QString>& chosen, bool scroll);
    void setMode(const QString& id, int mode);

    AppModel& model_;
    SuggestionsSheetModel shown_;
    std::optional<QString> chosen_, editing_, splitting_;
    bool firstChoice_ = true;
    // What the cards read besides their suggestions, changed since the last refresh.
    bool releasesChanged_ = false;
    bool tracksChanged_ = false;
    std::map<QString, QStringList> aliases_;  // the plan's, as the cards last read them
    kit::ViewBinding* binding_;
    kit::Eyebrow* eyebrow_;
    QLabel* headline_;
    QLabel* summary_;
    kit::KitButton* showAll_;
    kit::KitButton* acceptSure_;
    kit::KitButton* done_;
    QScrollArea* scroll_;
    kit::KeyedCards* splits_;
    SuggestionColumn* cards_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    UnfiledList* unfiled_;
};

}  // namespace sonark
