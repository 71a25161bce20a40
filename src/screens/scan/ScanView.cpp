/*
 * Builds the whole scan page once, then keeps it in step with AppModel. A watched change leads to
 * refresh(), which condenses the model into a ScanScreenModel value and applies it to the widgets
 * if it differs from the last one shown. The controls row and the idle block take turns, while the
 * live group has a flag of its own. Track and clip details of the finds are looked up in the model
 * apart from that value, through an index that is rebuilt when the model's data generation moves.
 */
#include "screens/scan/ScanView.h"

#include "foundation/concurrency/Clock.h"
#include "model/AppModel.h"
#include "model/dropbox/DropboxUI.h"
#include "model/playback/PictureDelay.h"
#include "playback/ScanPictures.h"
#include "scan/LiveLevels.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/ScrollFit.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"
#include "screens/scan/ScanCards.h"
#include "screens/scan/ScanParts.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace sonark {

namespace scan_view {

// Built the same way as scan_parts::mono; keep the two alike so figures on this page match those
// in the painted parts.
QFont mono(int px, QFont::Weight weight) {
    QFont font = kit::font(px, weight);
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    return font;
}

QLabel* wrapped(const Shade& shade, const QFont& font, QWidget* parent) {
    QLabel* label = kit::plainLabel({}, font, shade, parent);
    label->setWordWrap(true);
    return label;
}

void setText(QLabel* label, const QString& text) {
    // An unchanged text is left alone, as apply() passes every line again even when just one value
    // moved.
    if (label->text() != text) label->setText(text);
}

void setShown(QLabel* label, const std::optional<QString>& text) {
    // Without a text the label is hidden and keeps its old words; a hidden widget takes no room in
    // its layout.
    label->setVisible(text.has_value());
    if (text) setText(label, *text);
}

// A line with a symbol in front (Dropbox lines, the held note).
QWidget* symbolLine(const QString& symbol, const QString& text, const Shade& shade, int px, QWidget* parent) {
    // `parent` must not be null, because its pixel ratio is read for the symbol. The line belongs
    // to `parent` until clearLayout deletes it.
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(line);
    icon->setPixmap(kit::symbols::pixmap(symbol, kit::colour(shade), px + 1, parent->devicePixelRatioF()));
    icon->setFixedSize(px + 1, px + 1);
    // Aligned to the top, so the symbol stays beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = wrapped(shade, kit::font(px), line);
    label->setText(text);
    row->addWidget(label, 1);
    return line;
}

void clearLayout(QLayout* layout) {
    // takeAt hands over the layout item, but an item does not own its widget, so both are deleted.
    // This suits flat layouts such as the Dropbox lines and the notes: for a nested layout,
    // widget() is null and the widgets inside it would stay behind.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace scan_view

ScanView::ScanView(AppModel& model, Options options, QWidget* parent)
    : QScrollArea(parent), model_(model), options_(std::move(options)) {
    // Empty options fall back to the shared services. This has to come before the strip is built
    // below, since it receives the levels and the clock in its constructor.
    if (!options_.levels) options_.levels = LiveLevels::shared();
    if (!options_.awakeNow) options_.awakeNow = [] { return Clock::shared()->awake(); };
    if (!options_.thumbnails) options_.thumbnails = sharedThumbnails();

    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kit::fitScrollBar(this);
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(page);
    column_->setMaximumWidth(columnWidth);
    // The column takes the width it can get up to columnWidth, and the empty stretch takes the
    // rest, so on a wide window the page stays at the left.
    pageRow->addWidget(column_, 1);
    pageRow->addStretch(0);
    setWidget(page);
    viewport()->setAutoFillBackground(false);

    auto* body = new QVBoxLayout(column_);
    body->setContentsMargins(28, 28, 28, 28);
    body->setSpacing(20);

    // The header.
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    headline_ = new kit::Eyebrow({}, Palette::accent, column_);
    count_ = kit::plainLabel({}, kit::displayFont(34), Palette::ink, column_);
    count_->setWordWrap(true);
    third_ = scan_view::wrapped(Palette::inkMuted, kit::font(14), column_);
    header->addWidget(headline_);
    header->addWidget(count_);
    header->addWidget(third_);
    // Left empty here; apply() fills it with one line for each Dropbox message.
    dropboxLines_ = new QVBoxLayout;
    dropboxLines_->setSpacing(4);
    header->addLayout(dropboxLines_);
    body->addLayout(header);

    // The live group: strip, finds, lanes, notes.
    live_ = new QWidget(column_);
    auto* live = new QVBoxLayout(live_);
    live->setContentsMargins(0, 0, 0, 0);
    live->setSpacing(20);
    strip_ = new LiveStrip(options_.levels, options_.awakeNow, live_);
    live->addWidget(strip_);

    findsSection_ = new QWidget(live_);
    auto* findsColumn = new QVBoxLayout(findsSection_);
    findsColumn->setContentsMargins(0, 0, 0, 0);
    findsColumn->setSpacing(10);
    auto* findsHeading = new QHBoxLayout;
    findsHeading->setSpacing(8);
    findsHeading->addWidget(new kit::Eyebrow(QStringLiteral("Found while scanning"), Palette::accent, findsSection_),
                            0, Qt::AlignBaseline);
    findsTotal_ = kit::plainLabel({}, scan_view::mono(11, QFont::Bold), Palette::goodInk, findsSection_);
    findsHeading->addWidget(findsTotal_, 0, Qt::AlignBaseline);
    findsHeading->addStretch(1);
    auto* showThem = new QPushButton(QStringLiteral("Show Them"), findsSection_);
    showThem->setFlat(true);
    showThem->setCursor(Qt::PointingHandCursor);
    showThem->setFont(kit::font(12, QFont::Medium));
    kit::tint(showThem, Palette::accent, QPalette::ButtonText);
    showThem->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    connect(showThem, &QPushButton::clicked, this, [this] { model_.setScreen(Screen::Kind::newFinds); });
    showThem_ = showThem;
    findsHeading->addWidget(showThem, 0, Qt::AlignBaseline);
    findsColumn->addLayout(findsHeading);
    finds_ = new KeyedGrid(280, 10, findsSection_);
    findsColumn->addWidget(finds_);
    live->addWidget(findsSection_);

    laneRow_ = new LaneCardRow(live_);
    live->addWidget(laneRow_);
    notes_ = new QWidget(live_);
    notesLayout_ = new QVBoxLayout(notes_);
    notesLayout_->setContentsMargins(0, 0, 0, 0);
    notesLayout_->setSpacing(4);
    live->addWidget(notes_);
    body->addWidget(live_);

    // The controls row.
    controls_ = new QWidget(column_);
    auto* controls = new QHBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    pause_ = new kit::KitButton(QStringLiteral("Pause"), kit::PrimaryButtonStyle{Palette::brand, plainWhite}, controls_);
    stop_ = new kit::KitButton(QStringLiteral("Stop"), kit::SecondaryButtonStyle{Palette::ink}, controls_);
    // One command each: the button triggers the menu's action, whose key
    // (Ctrl+R, Ctrl+.) is the only one; a second shortcut on the same key
    // would make Qt fire neither.
    connect(pause_, &QPushButton::clicked, this, [this] {
        // Without a menu action in the options, the button calls the model itself. The option is
        // read at the click, not when the button is made.
        if (options_.pause) options_.pause->trigger();
        else model_.toggleScan();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (options_.stop) options_.stop->trigger();
        else model_.stopWithQuestion();
    });
    pauseText_ = kit::plainLabel({}, kit::font(12), Palette::inkMuted, controls_);
    controls->addWidget(pause_);
    controls->addWidget(stop_);
    controls->addWidget(pauseText_);
    controls->addStretch(1);
    auto* facts = new QVBoxLayout;
    facts->setSpacing(2);
    lanesLine_ = kit::plainLabel({}, scan_view::mono(11, QFont::Medium), Palette::inkFaint, controls_);
    scanLine_ = kit::plainLabel({}, scan_view::mono(11, QFont::Medium), Palette::inkFaint, controls_);
    lanesLine_->setAlignment(Qt::AlignRight);
    scanLine_->setAlignment(Qt::AlignRight);
    facts->addWidget(lanesLine_, 0, Qt::AlignRight);
    facts->addWidget(scanLine_, 0, Qt::AlignRight);
    controls->addLayout(facts);
    body->addWidget(controls_);

    // The idle block.
    idle_ = new QWidget(column_);
    auto* idle = new QVBoxLayout(idle_);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(14);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(40);
    // The four figures start empty and are filled by position in apply(), so their order is that
    // of the model's `stats`. The third one has the "good" ink.
    for (int i = 0; i < 4; ++i) {
        auto* stat = new kit::Stat({}, {}, i == 2 ? Palette::goodInk : Palette::ink, idle_);
        stats_ << stat;
        stats->addWidget(stat);
    }
    stats->addStretch(1);
    idle->addLayout(stats);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    scan_ = new kit::KitButton(QStringLiteral("Scan"), kit::PrimaryButtonStyle{Palette::brand, plainWhite}, idle_);
    match_ = new kit::KitButton(QStringLiteral("Match Everything Again"), kit::SecondaryButtonStyle{Palette::ink}, idle_);
    match_->setToolTip(kit::tooltip(scantexts::matchHelp));
    connect(scan_, &QPushButton::clicked, this, [this] { model_.toggleScan(); });
    connect(match_, &QPushButton::clicked, this, [this] { model_.enqueue(Job::rematch(true)); });
    buttons->addWidget(scan_);
    buttons->addWidget(match_);
    buttons->addStretch(1);
    idle->addLayout(buttons);
    lastScan_ = kit::plainLabel({}, scan_view::mono(11, QFont::Medium), Palette::inkMuted, idle_);
    lastScan_->setWordWrap(true);
    idle->addWidget(lastScan_);
    QLabel* note = scan_view::wrapped(Palette::inkMuted, kit::font(12), idle_);
    note->setText(scantexts::idleNote);
    note->setMaximumWidth(560);
    // In a row of its own, so the block's height is worked out for the
    // note's own width: asked at the full width, the wrapped note counted one
    // line too few and the block squeezed the figures above it.
    auto* noteRow = new QHBoxLayout;
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->addWidget(note, 1);
    noteRow->addStretch(0);
    idle->addLayout(noteRow);
    body->addWidget(idle_);
    body->addStretch(1);

    // One card for each lane kind is made up front and reused for the life of the view. They start
    // hidden, and apply() hands the ones in use to the lane row.
    for (auto kind : {scantexts::LaneKind::local, scantexts::LaneKind::remote, scantexts::LaneKind::cloud}) {
        auto* card = new LaneCard(
            kind,
            [this](const Shade& tint) {
                // The picture source is chosen when a tile is made, not when the card is, so the
                // shared one is left alone until it is needed.
                ScanPictures& pictures = options_.pictures ? *options_.pictures : ScanPictures::shared();
                return new ItemTile(tint, pictures, pictureAskAfter(this, model_.services().scheduler));
            },
            laneRow_);
        card->hide();
        laneCards_ << card;
    }

    // Bound last, because refresh() writes to the widgets and lane cards made above.
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    // The page follows these fields. If ScanScreenModel comes to read another part of the model,
    // its field belongs in this list, or the page would go on showing the old value until
    // something else changes.
    binding_->watch(&model_, &AppModel::changed,
                    {F::scanPhase, F::scanProgress, F::counts, F::tracks, F::lastScanLine, F::runner, F::importProgress,
                     F::rematchProgress, F::notRead, F::clips});
    binding_->watch(&model_.dropboxUI(), &DropboxUI::changed, {DropboxField::lines});
    // Fills the page at once, without waiting for a first change.
    binding_->refreshNow();
}

ScanView::~ScanView() = default;

const ScanScreenModel& ScanView::shown() const {
    // Stands in until a first model has been shown, so callers get a valid reference either way.
    // What it refers to can change with the next refresh(), so it should not be kept for long.
    static const ScanScreenModel none;
    return shown_.last() ? *shown_.last() : none;
}

// Null for a kind without a card. apply() uses the result unchecked, so a new lane kind in the
// model also needs a card in the constructor's loop.
LaneCard* ScanView::laneCard(scantexts::LaneKind kind) const {
    for (LaneCard* card : laneCards_)
        if (card->kind() == kind) return card;
    return nullptr;
}

QWidget* ScanView::showThemButton() const { return showThem_; }

void ScanView::refresh() {
    const ScanScreenModel m = ScanScreenModel::make(ScanScreenInputs::of(model_), QLocale());
    // A moved generation means the positions in clipIndex_ may no longer fit the clip list. The
    // rebuild comes before apply(), whose finds are looked up through that index.
    const bool findsLookUpsMoved = model_.dataGen != clipIndexGen_;
    if (findsLookUpsMoved) rebuildClipIndex();
    if (shown_.update(m)) apply(m);
    else if (findsLookUpsMoved) applyFinds(m);
    // Called on each refresh, even when nothing else differs, so that the strip can notice a
    // changed motion setting.
    strip_->setRunning(m.stripRunning);
}

void ScanView::rebuildClipIndex() {
    // The first clip of each (video, track) pair is the one a card shows.
    clipIndex_.clear();
    const FindList& clips = model_.clips();
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const QPair<QString, QString> key{clips[i].videoID, clips[i].trackID};
        // insert would replace an earlier entry, so pairs already present are skipped. Clips (v1,
        // t1), (v2, t1), (v1, t1) give v1/t1 position 0 and v2/t1 position 1; the third is passed
        // over.
        if (!clipIndex_.contains(key)) clipIndex_.insert(key, i);
    }
    // Marks which data the positions belong to. Without it, each refresh would rebuild the index.
    clipIndexGen_ = model_.dataGen;
}

void ScanView::apply(const ScanScreenModel& m) {
    headline_->setEyebrowText(m.headline);
    scan_view::setText(count_, m.countLine);
    scan_view::setShown(third_, m.thirdLine);

    // These lines are made anew on each apply, unlike the notes below, which are compared first.
    scan_view::clearLayout(dropboxLines_);
    for (const auto& line : m.dropboxLines)
        dropboxLines_->addWidget(scan_view::symbolLine(line.waiting ? QStringLiteral("clock") : QStringLiteral("list.bullet.indent"),
                                                       line.text, line.waiting ? Palette::warnInk : Palette::inkMuted, 13,
                                                       column_));

    live_->setVisible(m.liveGroup);
    // The contents of a hidden group are not brought up to date. When the group comes back the
    // screen value differs from the last one, so this runs again and fills it.
    if (m.liveGroup) {
        applyFinds(m);
        QList<LaneCard*> shownCards;
        for (const LaneCardModel& lane : m.lanes) {
            LaneCard* card = laneCard(lane.kind);
            card->setCard(lane);
            shownCards << card;
        }
        // Cards of lanes that are not in the model are hidden, not deleted, so laneCard() can find
        // them when their lane returns.
        for (LaneCard* card : laneCards_)
            if (!shownCards.contains(card)) card->hide();
        laneRow_->setCards(shownCards, m.laneMinWidth);
        // Notes are rebuilt when they differ from the ones in the layout. notesShown_ has to be
        // set together with the layout, or later changes would be missed or repeated.
        if (m.notes != notesShown_) {
            scan_view::clearLayout(notesLayout_);
            for (const auto& note : m.notes) {
                if (note.warn) {
                    notesLayout_->addWidget(scan_view::symbolLine(QStringLiteral("clock"), note.text, Palette::warnInk, 12, notes_));
                } else {
                    QLabel* label = scan_view::wrapped(Palette::inkMuted, kit::font(12), notes_);
                    label->setText(note.text);
                    notesLayout_->addWidget(label);
                }
            }
            notesShown_ = m.notes;
        }
        notes_->setVisible(!m.notes.isEmpty());
    }

    controls_->setVisible(m.controls);
    if (m.controls) {
        pause_->setTitle(m.pauseTitle);
        scan_view::setShown(pauseText_, m.pauseText);
        scan_view::setText(lanesLine_, m.lanesLine);
        scan_view::setShown(scanLine_, m.scanLine);
    }
    // The idle block is the exact opposite of the controls row, so one of the two is on the page
    // at any time.
    idle_->setVisible(!m.controls);
    if (!m.controls) {
        // Bounded by both lists, so a model with fewer figures than widgets leaves the remaining
        // ones as they were.
        for (qsizetype i = 0; i < stats_.size() && i < m.stats.size(); ++i) {
            stats_[i]->setValue(m.stats[i].value);
            stats_[i]->setLabel(m.stats[i].label);
        }
        scan_->setEnabled(m.scanEnabled);
        match_->setEnabled(m.matchEnabled);
        scan_view::setShown(lastScan_, m.lastScan);
    }
}

void ScanView::applyFinds(const ScanScreenModel& m) {
    // refresh() can call this while the live group is off, so the flag is tested here as well.
    findsSection_->setVisible(m.liveGroup && !m.finds.isEmpty());
    scan_view::setText(findsTotal_, m.findsTotal);
    QStringList ids;
    for (const ScanProgress::Find& find : m.finds) ids << find.id();
    // The grid is keyed by find id; the function given makes a card for a key, and the loop below
    // then fills the cards by id. Ids and cards must come from the same list, m.finds.
    finds_->setKeys(ids, [this](const QString&) -> QWidget* { return new FindCard(options_.thumbnails); });
    for (const ScanProgress::Find& find : m.finds) {
        auto* card = qobject_cast<FindCard*>(finds_->widget(find.id()));
        // A find without a card of this type in the grid is skipped.
        if (!card) continue;
        std::optional<TrackRow> track;
        std::optional<Clip> clip;
        if (!find.trackIDs.isEmpty()) {
            // The first track id decides what the card shows. A find in video v1 with tracks t5
            // and t9 is looked up as t5 and as the pair (v1, t5); t9 plays no part in either
            // lookup.
            const QString& main = find.trackIDs.front();
            if (const auto it = model_.trackIndex.constFind(main); it != model_.trackIndex.cend()) track = *it;
            if (const auto at = clipIndex_.constFind({find.videoID, main}); at != clipIndex_.cend())
                clip = model_.clips()[*at];
        }
        // Track and clip are looked up separately, and each stays empty when its lookup finds
        // nothing, so the card has to cope with either one missing.
        card->setFind(find, track, clip);
    }
}

}  // namespace sonark
