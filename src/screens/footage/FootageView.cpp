/*
 * Builds the Footage screen as one scrolling column and keeps it in step with the model. The
 * constructor lays out the sections in a fixed order; refresh() then turns the model's facts into
 * a FootageLayout that says what is visible and which source IDs each card list holds. After that,
 * refreshCards() brings the cards up to date from the model's source rows. Some sections are made
 * or left out once, at construction, so their factories have to be registered before the view is
 * built. While the view is shown, a task refreshes the cards each minute.
 */
#include "screens/footage/FootageView.h"

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "screens/footage/CopiesSection.h"
#include "screens/footage/DropboxStatusCard.h"
#include "screens/footage/FootageParts.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/KeyedCards.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/ScrollFit.h"
#include "screens/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sonark {

namespace footage_view {

// A static inside a function is created on first use, so registration works however early it runs.
// The reference is writable because registerDropboxFolders() assigns through it. Until then the
// factory is empty and tests false.
FootageView::DropboxFoldersFactory& dropboxFolders() {
    static FootageView::DropboxFoldersFactory factory;
    return factory;
}

FootageView::LinksFactory& linksSection() {
    static FootageView::LinksFactory factory;
    return factory;
}

// The row that leads to the videos not read: one button that draws itself.
class NotReadRow final : public QPushButton {
public:
    // Keeps its words in the button's own text: refresh() sets it and paintEvent() draws it. The
    // height is fixed at 46, while the width follows the column.
    explicit NotReadRow(QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("notReadRow"));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setMinimumHeight(46);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {400, 46}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::colour(underMouse() ? Palette::cardPressed : Palette::card));
        painter.drawRoundedRect(QRectF(rect()), 20, 20);
        const int px = 18;
        painter.drawPixmap(QRect(14, (height() - px) / 2, px, px),
                           kit::symbols::pixmap(QStringLiteral("icloud.and.arrow.down"), kit::colour(Palette::accent),
                                                px, devicePixelRatioF()));
        const QFont link = kit::font(12, QFont::Medium);
        const QString more = QStringLiteral("Not read →");
        // Measured in the link's font, since the words on the left get what this leaves over.
        const int moreWidth = QFontMetrics(link).horizontalAdvance(more);
        painter.setFont(kit::font(13, QFont::Medium));
        painter.setPen(kit::colour(Palette::ink));
        // The words start at 14 + 18 + 10 = 42. In a row 400 wide with a link 70 wide they get 400
        // - 70 - 42 - 18 = 270 and end at 312, while the link starts at 316, so the two do not
        // overlap.
        painter.drawText(QRect(14 + px + 10, 0, width() - moreWidth - 3 * 14 - px, height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
        painter.setFont(link);
        painter.setPen(kit::colour(Palette::accent));
        painter.drawText(QRect(width() - 14 - moreWidth, 0, moreWidth, height()), Qt::AlignVCenter, more);
    }
};

// Returns a holder widget and hands its layout back through `column`. With a holder, a whole
// section can be shown or hidden in one call, and its zero margins keep it in line with the rest
// of the page.
QWidget* section(QWidget* parent, QVBoxLayout** column, int spacing = 12) {
    auto* holder = new QWidget(parent);
    *column = new QVBoxLayout(holder);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(spacing);
    return holder;
}

}  // namespace footage_view

struct FootageViewSteps {
    // Writes the "checked … ago" texts again every minute while shown.
    static QCoro::Task<void> tick(TaskGuard guard, QPointer<FootageView> view, std::weak_ptr<Scheduler> scheduler) {
        for (;;) {
            // The scheduler comes as a weak pointer, so a waiting task does not keep it alive.
            co_await guard.sleep(scheduler, 60);
            // The view may have been destroyed during the minute, so it is tested after each sleep
            // before it is used. Apart from this, the loop runs until hideEvent() cancels the
            // task.
            if (!view) co_return;
            view->refreshCards();
        }
    }
};

// The constructor calls the factory once, so a registration reaches the views built after it and
// leaves existing ones as they are. A second registration replaces the first.
void FootageView::registerDropboxFolders(DropboxFoldersFactory factory) {
    footage_view::dropboxFolders() = std::move(factory);
}

void FootageView::registerLinksSection(LinksFactory factory) { footage_view::linksSection() = std::move(factory); }

FootageView::FootageView(AppModel& model, std::optional<FootagePart> only, Hosts hosts, QWidget* parent)
    : QScrollArea(parent), model_(model), only_(only), hosts_(std::move(hosts)) {
    setObjectName(QStringLiteral("footage"));
    // The page takes the width of the viewport, and with the horizontal bar switched off the texts
    // have to wrap to fit it.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kit::fitScrollBar(this);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("footagePage"));
    page->setAutoFillBackground(true);
    kit::tint(page, Palette::canvas, QPalette::Window);
    setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    // 1. The header.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::accent, page);
    title_ = kit::plainLabel({}, kit::displayFont(26), Palette::ink, page);
    words->addWidget(eyebrow_);
    words->addWidget(title_);
    words->addWidget(footage::wrappingLabel(FootageLayout::privacyLine(), 12, Palette::inkMuted, page));
    header->addLayout(words, 1);
    addPhotos_ = new kit::KitButton(QStringLiteral("Add Photos Library"), kit::SecondaryButtonStyle{}, page);
    addPhotos_->setObjectName(QStringLiteral("addPhotos"));
    addFolder_ = new kit::KitButton(QStringLiteral("Add Footage Folder…"), kit::PrimaryButtonStyle{}, page);
    addFolder_->setObjectName(QStringLiteral("addFolder"));
    addLink_ = new kit::KitButton(QStringLiteral("Add a Dropbox Link…"), kit::PrimaryButtonStyle{}, page);
    addLink_->setObjectName(QStringLiteral("addLink"));
    for (kit::KitButton* button : {addPhotos_, addFolder_, addLink_}) header->addWidget(button, 0, Qt::AlignBottom);
    column->addLayout(header);
    connect(addPhotos_, &QPushButton::clicked, this, [this] { model_.addPhotosSource(); });
    connect(addFolder_, &QPushButton::clicked, this, [this] {
        // The host callbacks are optional. Calling an empty std::function throws, so each is
        // tested, and without one the click does nothing.
        if (hosts_.addFolders) hosts_.addFolders();
    });
    connect(addLink_, &QPushButton::clicked, this, [this] {
        if (hosts_.addLink) hosts_.addLink();
    });

    const FootageFacts facts = FootageFacts::of(model_);
    // This first layout decides which optional sections are made at all. refresh() shows or hides
    // what exists but creates none of them later.
    const FootageLayout first = FootageLayout::from(only_, facts);

    // 2. The near copies.
    if (first.copies) {
        // refresh() does not touch this section: it has its own binding and hides itself when it
        // has nothing to show.
        copies_ = new CopiesSection(model_, hosts_.thumbnails, page);
        column->addWidget(copies_);
    }

    // 3. Dropbox: the account card, then the folders card when it is there.
    if (first.dropbox) {
        // The empty argument selects the card's own way of measuring. An empty connectDropbox does
        // the same for the sign-in through the model.
        dropboxCard_ = new DropboxStatusCard(model_, {}, hosts_.connectDropbox, page);
        column->addWidget(dropboxCard_);
        if (footage_view::dropboxFolders()) {
            dropboxFolders_ = footage_view::dropboxFolders()(model_, page);
            // A factory may return null, so refresh() also tests the pointer before using it.
            if (dropboxFolders_) column->addWidget(dropboxFolders_);
        }
    }

    // 4. The footage folders.
    QVBoxLayout* inner = nullptr;
    folders_ = footage_view::section(page, &inner);
    foldersEyebrow_ = new kit::Eyebrow(QString(), Palette::accent, folders_);
    inner->addSpacing(4);
    inner->addWidget(foldersEyebrow_);
    // The empty box and the card list are both built, and the layout's values decide which of them
    // is visible.
    emptyFolders_ = new footage::SurfaceBox(16, true, folders_);
    emptyFolders_->setObjectName(QStringLiteral("emptyFolders"));
    emptyFolders_->setMinimumHeight(100);
    auto* emptyLine = new QVBoxLayout(emptyFolders_);
    QLabel* emptyText = footage::wrappingLabel(FootageLayout::emptyFoldersText(), 13, Palette::inkMuted, emptyFolders_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLine->addWidget(emptyText);
    inner->addWidget(emptyFolders_);
    folderCards_ = new kit::KeyedCards(folders_, 12);
    inner->addWidget(folderCards_);
    column->addWidget(folders_);

    // 5. The Photos library.
    photos_ = footage_view::section(page, &inner);
    photosEyebrow_ = new kit::Eyebrow(QStringLiteral("Photos"), Palette::accent, photos_);
    inner->addSpacing(4);
    inner->addWidget(photosEyebrow_);
    // Holds at most one card, but being a KeyedCards it goes through the same setKeys(), card()
    // and refreshCards() paths as the folder lists.
    photosCard_ = new kit::KeyedCards(photos_, 12);
    inner->addWidget(photosCard_);
    photosBox_ = new footage::SurfaceBox(20, false, photos_);
    auto* boxLine = new QHBoxLayout(photosBox_);
    boxLine->setContentsMargins(16, 16, 16, 16);
    photosText_ = footage::wrappingLabel({}, 13, Palette::inkMuted, photosBox_);
    boxLine->addWidget(photosText_, 1);
    photosAdd_ = new kit::KitButton(QStringLiteral("Add Photos Library"), kit::PrimaryButtonStyle{}, photosBox_);
    boxLine->addWidget(photosAdd_);
    connect(photosAdd_, &QPushButton::clicked, this, [this] { model_.addPhotosSource(); });
    inner->addWidget(photosBox_);
    column->addWidget(photos_);

    // 6. The shared links.
    if (first.links && footage_view::linksSection()) {
        // The links section is told at construction whether it stands alone; refresh() does not
        // pass that on again.
        links_ = footage_view::linksSection()(model_, first.linksAlone, page);
        if (links_) column->addWidget(links_);
    }

    // 7. The videos not read, then the track folders.
    notRead_ = new footage_view::NotReadRow(page);
    column->addWidget(notRead_);
    connect(notRead_, &QPushButton::clicked, this, [this] { model_.setScreen(Screen::Kind::skipped); });
    notReadText_ = nullptr;
    tracksEyebrow_ = new kit::Eyebrow(QStringLiteral("Track folders"), Palette::accent, page);
    auto* tracksGap = new QVBoxLayout;
    tracksGap->setContentsMargins(0, 8, 0, 0);
    tracksGap->addWidget(tracksEyebrow_);
    column->addLayout(tracksGap);
    trackCards_ = new kit::KeyedCards(page, 12);
    column->addWidget(trackCards_);
    // Takes up the height left over, so that a short page keeps its sections at the top instead of
    // spreading them out.
    column->addStretch(1);

    // Comes after all the widgets, because refresh() writes to most of them without a null test.
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::sources, AppField::counts, AppField::skippedVideos, AppField::failedCount,
                     AppField::sourceCounts, AppField::heldHere, AppField::leftOut, AppField::tracksNotAdded,
                     AppField::leftOutTracks, AppField::importProgress, AppField::tracks, AppField::photosStatus});
    // This field belongs to the Dropbox state and the setting below arrives by a signal of its
    // own, so the watch on AppModel::changed covers neither.
    binding_->watch(&model_.dropboxUI(), &DropboxUI::changed, {DropboxField::heldBy});
    binding_->watchKeys(&model_, &AppModel::settingChanged, {QStringLiteral("photos.wanted")});
    refresh();
}

// Searches the three lists in turn and returns null when none has the ID. The cast also passes
// over the plain widgets that makeCard() returns for unknown IDs.
SourceCard* FootageView::card(const QString& sourceID) const {
    for (kit::KeyedCards* cards : {folderCards_, photosCard_, trackCards_})
        if (auto* found = qobject_cast<SourceCard*>(cards->card(sourceID))) return found;
    return nullptr;
}

QWidget* FootageView::makeCard(const QString& id) {
    for (const SourceRow& source : model_.sources())
        if (source.id == id) return new SourceCard(model_, source, hosts_.now);
    // An ID without a source row still gets a widget, an empty one. It is not a SourceCard, so
    // card() and refreshCards() skip it.
    return new QWidget;
}

// Works in two steps: the frame of the page is rewritten only when the layout differs from the
// last one shown, while the cards are refreshed each time, because a count or a status can change
// without altering the layout.
void FootageView::refresh() {
    layout_ = FootageLayout::from(only_, FootageFacts::of(model_));
    if (shown_.update(layout_)) {
        eyebrow_->setEyebrowText(layout_.eyebrow);
        title_->setText(layout_.title);
        addPhotos_->setVisible(layout_.addPhotos);
        addFolder_->setVisible(layout_.addFolder);
        addLink_->setVisible(layout_.addLink);
        // The Dropbox and links parts can be null, depending on the first layout and on the
        // registered factories.
        if (dropboxCard_) dropboxCard_->setVisible(layout_.dropbox);
        if (dropboxFolders_) dropboxFolders_->setVisible(layout_.dropbox);
        if (links_) links_->setVisible(layout_.links);

        folders_->setVisible(layout_.folders);
        foldersEyebrow_->setVisible(layout_.foldersEyebrow.has_value());
        foldersEyebrow_->setEyebrowText(layout_.foldersEyebrow.value_or(QString()));
        emptyFolders_->setVisible(layout_.emptyFolders.has_value());
        // Passes the full list of IDs in the order wanted; the callback makes the card for an ID
        // that needs one.
        folderCards_->setKeys(layout_.folderIDs, [this](const QString& id) { return makeCard(id); });
        folderCards_->setVisible(!layout_.folderIDs.isEmpty());

        photos_->setVisible(layout_.photos);
        photosEyebrow_->setVisible(layout_.photosEyebrow.has_value());
        // Turns the optional ID into a list of one or none, so losing the library empties the list
        // in the same way as removing a folder does.
        photosCard_->setKeys(layout_.photosID ? QStringList{*layout_.photosID} : QStringList{},
                             [this](const QString& id) { return makeCard(id); });
        photosCard_->setVisible(layout_.photosID.has_value());
        photosBox_->setVisible(layout_.photosBox.has_value());
        // Without a box its texts keep their old values, which is not seen because the box is
        // hidden just above.
        if (layout_.photosBox) {
            photosText_->setText(layout_.photosBox->text);
            kit::tint(photosText_, layout_.photosBox->problem ? Palette::bad : Palette::inkMuted);
            photosAdd_->setVisible(layout_.photosBox->addButton);
        }

        notRead_->setVisible(layout_.notRead.has_value());
        notRead_->setText(layout_.notRead.value_or(QString()));
        // The words are painted by the row itself, so the same text is also given to screen
        // readers, and cleared along with it.
        notRead_->setAccessibleName(layout_.notRead.value_or(QString()));
        tracksEyebrow_->setVisible(!layout_.trackFolderIDs.isEmpty());
        trackCards_->setVisible(!layout_.trackFolderIDs.isEmpty());
        trackCards_->setKeys(layout_.trackFolderIDs, [this](const QString& id) { return makeCard(id); });
    }
    refreshCards();
}

void FootageView::refreshCards() {
    // Looking rows up by ID keeps the work in proportion to the cards: 300 sources with 300 cards
    // take 300 inserts and 300 lookups, where searching the list for each card could take up to
    // 90,000 comparisons.
    QHash<QString, SourceRow> byID;
    for (const SourceRow& source : model_.sources()) byID.insert(source.id, source);
    for (kit::KeyedCards* cards : {folderCards_, photosCard_, trackCards_}) {
        for (const QString& id : cards->keys()) {
            auto* card = qobject_cast<SourceCard*>(cards->card(id));
            if (!card) continue;
            // A card is given a new row only if that row differs from the one it holds. Otherwise
            // refresh() is enough, which also covers a card whose source has just left the model:
            // it keeps its last row.
            if (auto it = byID.constFind(id); it != byID.constEnd() && !(card->source() == *it)) {
                card->setSource(*it);
            } else {
                card->refresh();
            }
        }
    }
}

void FootageView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Another show event while the task still runs must not start a second one, or the cards would
    // be refreshed twice a minute.
    if (ticking_ && !ticking_->isFinished()) return;
    // The task sleeps before its first refresh, so without this call texts that aged while the
    // view was hidden would stay old for up to a minute more.
    refreshCards();
    // The task holds the view through a QPointer and the scheduler through a weak pointer, so it
    // keeps neither alive.
    ticking_ = spawnMain(this, [view = QPointer<FootageView>(this),
                                scheduler = std::weak_ptr<Scheduler>(model_.services().scheduler)](TaskGuard guard) {
        return FootageViewSteps::tick(std::move(guard), view, scheduler);
    });
}

// Stops the minute task, since nobody sees the texts while the view is hidden. Dropping the handle
// after the cancel lets the next showEvent() start a fresh task even if the old one has not
// finished yet.
void FootageView::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    if (ticking_) ticking_->cancel();
    ticking_.reset();
}

}  // namespace sonark
