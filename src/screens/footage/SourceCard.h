#pragma once

// One source of the library as a card: what and where it is, how many of its
// videos were read, what went wrong and what to do about it, and its own
// buttons (look again, show it where it lives, remove it after a question).
// It keeps no model data: refresh() reads the source's facts afresh and
// applies what changed. Removing asks first; the question's counts are read
// off the main thread while the remove button waits disabled.
#include "core/Rows.h"
#include "foundation/Wording.h"
#include "screens/footage/logic/SourceCardText.h"
#include "screens/kit/Components.h"
#include "screens/kit/ViewBinding.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

class QLabel;

class QPushButton;

namespace sonark {

class AppModel;
namespace footage {
class Badge;
class LinkButton;
class PathLine;
class SymbolButton;
}  // namespace footage

class SourceCard final : public kit::Card {
    Q_OBJECT
public:
    // Seconds since 1970 now; empty: the system's clock.
    using WallClock = std::function<double()>;

    SourceCard(AppModel& model, SourceRow source, WallClock now = {}, QWidget* parent = nullptr);

    // The source as the model lists it now.
    void setSource(const SourceRow& source);
    const SourceRow& source() const { return source_; }
    // Reads the model's facts again and shows what changed.
    void refresh();
    const SourceCardText& text() const { return text_; }
    // The removal question while it is up.
    QMessageBox* question() const { return question_; }

private:
    friend struct SourceCardSteps;
    void apply(const SourceCardText& text, const SourceCardText* before);
    void askRemoval();
    void showQuestion(const std::optional<Wording::Ask>& ask);
    void addThem();

    AppModel& model_;
    SourceRow source_;
    WallClock now_;
    SourceCardText text_;
    kit::Shown<SourceCardText> shown_;
    bool counting_ = false;
    bool adding_ = false;
    QPointer<QMessageBox> question_;

    QLabel* symbol_;
    QLabel* name_;
    footage::Badge* badge_;
    footage::PathLine* path_;
    QLabel* held_;
    QLabel* counts_;
    QLabel* problem_;
    QWidget* notAddedRow_;
    QLabel* notAdded_;
    footage::LinkButton* addThem_;
    QWidget* leftOutTracksRow_;
    QLabel* leftOutTracks_;
    footage::LinkButton* leftOutButton_;
    QLabel* leftOut_;
    QLabel* access_;
    footage::SymbolButton* lookAgain_;
    footage::SymbolButton* reveal_;
    footage::SymbolButton* remove_;
};

}  // namespace sonark
