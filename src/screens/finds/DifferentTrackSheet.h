#pragma once

// The Different Track sheet: open while the model holds a retrack request.
// Its search page lists the candidates (also heard in the recording, recent
// choices, the catalog's songs matching the search, and a last row to type a
// track in), highlighted with the arrows or a click and chosen with Return,
// "Use Track" or a double click; its second page is the typed-track form.
// Choosing or saving closes the sheet first and then starts the model's
// work, whose notice tells the outcome.
#include "model/review/RetrackRequest.h"
#include "screens/finds/logic/DifferentTrackState.h"
#include "screens/kit/Sheet.h"

#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace sonark {

class AppModel;
namespace kit {
class KitButton;
}
namespace different_track_sheet {
class CandidateRows;
}

class DifferentTrackSheet final : public kit::Sheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;
    static constexpr int listHeight = 300;

    DifferentTrackSheet(AppModel& model, RetrackRequest request, QWidget* parent = nullptr);

    const DifferentTrack::State& state() const { return state_; }
    // Whether the candidates read on opening have arrived.
    bool loaded() const { return loaded_; }

    QLabel* subtitleLabel() const { return subtitle_; }
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    kit::KitButton* useButton() const { return use_; }
    kit::KitButton* typeItButton() const { return typeIt_; }
    QLineEdit* artistField() const { return artist_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* releaseField() const { return release_; }
    kit::KitButton* saveButton() const { return save_; }
    kit::KitButton* backButton() const { return back_; }

    // The search text changed: the rows follow.
    void setQuery(const QString& query);
    void moveHighlight(int d);
    void choose();
    void startTyping();
    void back();
    void saveTyped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void candidatesArrived(std::shared_ptr<const QList<TrackSearch::Entry>> entries, const QStringList& recentIDs);
    void rebuild();
    void showHighlight();
    void refreshButtons();
    void showPage(int page);
    void closeFirst();

    AppModel& model_;
    RetrackRequest request_;
    DifferentTrack::State state_;
    QList<std::pair<Clip, QString>> alsoHeard_;
    DifferentTrack::RowBuilder builder_;
    bool loaded_ = false;
    bool closing_ = false;

    QLabel* subtitle_;
    QStackedWidget* pages_;
    QLineEdit* search_;
    QListView* list_;
    different_track_sheet::CandidateRows* rows_;
    kit::KitButton* typeIt_;
    kit::KitButton* use_;
    QLineEdit* artist_;
    QLineEdit* title_;
    QLineEdit* release_;
    kit::KitButton* back_;
    kit::KitButton* save_;
};

}  // namespace sonark
