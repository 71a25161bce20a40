/*
 * Lays out the finds screen: an optional release header above a stack of three pages, of which
 * refresh() picks one from the number of tracks and videos. Two routes lead from the model to the
 * view: the binding runs refresh() for layout, while a direct connection handles focus as soon as
 * a field changes. The flag clipsFocused_ is shared by the event filter, selectionGone() and
 * focusRequest(), and can stay true while the window is in the background.
 */
#include "screens/finds/FoundView.h"

#include "model/AppModel.h"
#include "screens/commands/ReviewKeysFilter.h"
#include "screens/finds/ClipsPane.h"
#include "screens/finds/ReleaseHeader.h"
#include "screens/finds/SongList.h"
#include "screens/kit/Components.h"
#include "screens/kit/Theme.h"
#include "screens/window/Panels.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace sonark {

namespace found_view {

// A hairline under the release header.
class HeaderLine final : public QFrame {
public:
    explicit HeaderLine(QWidget* parent) : QFrame(parent) { setFixedHeight(1); }

protected:
    // The base class is not called, so no frame of QFrame's own is drawn over the fill.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kit::colour(Palette::hairline));
    }
};

}  // namespace found_view

using found_view::HeaderLine;

// The widgets are all built before the first refresh, because refresh() uses the header, its line
// and the three pages without null checks.
FoundView::FoundView(AppModel& model, Panels& panels, QWidget* parent) : QWidget(parent), model_(model), panels_(panels) {
    setObjectName(QStringLiteral("finds"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new ReleaseHeader(model_, panels_, this);
    header_->hide();
    column->addWidget(header_);
    line_ = new HeaderLine(this);
    line_->setObjectName(QStringLiteral("releaseHeaderLine"));
    line_->hide();
    column->addWidget(line_);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    catalog_ = new kit::EmptyState(FindsContent::catalogSymbol, FindsContent::catalogTitle, FindsContent::catalogLine, stack_);
    catalog_->setObjectName(QStringLiteral("emptyCatalog"));
    addTracks_ = new kit::KitButton(FindsContent::addTracksFolder, kit::PrimaryButtonStyle{}, catalog_);
    addFootage_ = new kit::KitButton(FindsContent::addFootageFolder, kit::SecondaryButtonStyle{}, catalog_);
    catalog_->actions()->addWidget(addTracks_);
    catalog_->actions()->addWidget(addFootage_);
    connect(addTracks_, &QPushButton::clicked, this, [this] { panels_.chooseTrackFolders(); });
    connect(addFootage_, &QPushButton::clicked, this, [this] { panels_.chooseFootageFolders(); });
    stack_->addWidget(catalog_);

    // No photo library on this system: the footage is folders alone.
    footage_ = new kit::EmptyState(FindsContent::footageSymbol, FindsContent::footageTitle, FindsContent::footageLine, stack_);
    footage_->setObjectName(QStringLiteral("noFootage"));
    // A second button with the same title, since a widget has one parent and the other one sits in
    // the catalog block.
    addFootage2_ = new kit::KitButton(FindsContent::addFootageFolder, kit::PrimaryButtonStyle{}, footage_);
    footage_->actions()->addWidget(addFootage2_);
    connect(addFootage2_, &QPushButton::clicked, this, [this] { panels_.chooseFootageFolders(); });
    stack_->addWidget(footage_);

    panes_ = new QSplitter(Qt::Horizontal, stack_);
    panes_->setObjectName(QStringLiteral("panes"));
    // Dragging the handle stops at a pane's least width instead of folding the pane away.
    panes_->setChildrenCollapsible(false);
    songs_ = new SongList(model_, panes_);
    songs_->setMinimumWidth(listLeast);
    songs_->setMaximumWidth(listMost);
    clips_ = new ClipsPane(model_, panes_);
    clips_->setMinimumWidth(clipsLeast);
    panes_->addWidget(songs_);
    panes_->addWidget(clips_);
    // Extra width goes to the clips pane; the song list changes width mainly by the handle,
    // between 240 and 340.
    panes_->setStretchFactor(0, 0);
    panes_->setStretchFactor(1, 1);
    panes_->setSizes({listFirst, 1000});
    stack_->addWidget(panes_);
    // The review keys act wherever focus is in the two panes; arrows step the moment.
    ReviewKeysFilter::attach(songs_->view(), model_, true);
    ReviewKeysFilter::attach(clips_->clipTable(), model_, true);
    // The filter only watches focus going in and out, which keeps clipsFocused_ up to date.
    clips_->clipTable()->installEventFilter(this);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::screen, AppField::releases, AppField::tracks, AppField::counts, AppField::songs,
                     AppField::selectedSongID});
    binding_->refreshNow();
    // The request is acted on as it is raised, and when the view comes with
    // it already raised.
    connect(&model_, &AppModel::changed, this, [this](AppField field) {
        // focusClips is not among the fields the binding watches, so this is where it is answered.
        if (field == AppField::focusClips) focusRequest();
        // At once, before the pane's queued refresh hides the clip table:
        // focus leaves it while it is still shown.
        if (field == AppField::selectedSongID || field == AppField::songs)
            selectionGone(FindsContent::selectedSong(model_.songs(), model_.selectedSongID(), &songHint_) == nullptr);
    });
    focusRequest();
}

void FoundView::refresh() {
    if (const std::optional<ReleaseGroup> release = FindsContent::headerRelease(model_.screen(), model_.releases())) {
        header_->showRelease(*release);
        header_->setVisible(true);
        line_->setVisible(true);
    } else {
        header_->setVisible(false);
        line_->setVisible(false);
    }
    // Filled in only while unset. Afterwards selectionGone() alone changes it, as it needs the
    // earlier value to notice a song going away.
    if (!noSong_) noSong_ = FindsContent::selectedSong(model_.songs(), model_.selectedSongID(), &songHint_) == nullptr;
    content_ = FindsContent::main(model_.tracks().size(), model_.counts().videos);
    switch (content_) {
    case FindsContent::Main::emptyCatalog: stack_->setCurrentWidget(catalog_); break;
    case FindsContent::Main::noFootage: stack_->setCurrentWidget(footage_); break;
    case FindsContent::Main::panes: stack_->setCurrentWidget(panes_); break;
    }
}

void FoundView::selectionGone(bool none) {
    // Stores the new answer and keeps the old one. Only the step from false to true goes on: with
    // no earlier look, with no change, or when a song has just appeared, focus stays where it is.
    const std::optional<bool> before = std::exchange(noSong_, none);
    if (!before || *before == none || !none) return;
    // The clip table is about to go: focus leaves it for the song list.
    clipsFocused_ = false;
    // In a background window the table has no focus even if the flag was true, so the flag is
    // cleared apart from this check and the song list takes focus only from the table itself.
    if (clips_->clipTable()->hasFocus()) songs_->view()->setFocus(Qt::OtherFocusReason);
}

// Called on each focusClips change and once from the constructor; it does nothing unless the model
// reports a request.
void FoundView::focusRequest() {
    if (!model_.takeFocusClips()) return;
    // Next turn: the pane the new screen or song brings exists by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Looked up again in the later turn, because the selection may have changed since the
            // request; without a song there is no clip table to focus.
            if (!FindsContent::selectedSong(model_.songs(), model_.selectedSongID(), &songHint_)) return;
            // A refresh still waiting would leave the pane in its earlier state, so it is run now,
            // before the table is given focus.
            if (clips_->binding()->pending()) clips_->binding()->refreshNow();
            // Set by hand because FocusIn arrives only once the window is active; until then the
            // flag already tells that the table was handed the focus.
            clipsFocused_ = true;
            clips_->clipTable()->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// Records focus changes and passes the event on, so the table still handles it as usual.
bool FoundView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clips_->clipTable()) {
        if (event->type() == QEvent::FocusIn) {
            clipsFocused_ = true;
        } else if (event->type() == QEvent::FocusOut) {
            // A window going to the back keeps where focus is.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // An open popup, such as a menu, counts like a window in the background: focus returns
            // to the table afterwards. Other reasons, such as Tab or a click elsewhere, clear the
            // flag.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) clipsFocused_ = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace sonark
