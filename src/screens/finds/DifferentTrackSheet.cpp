/*
 * A dialog that gives the finds of a request another track, either picked from a searchable list
 * or typed into a form. state_ holds the query, the rows, the highlight and the typed fields; the
 * list model and the delegate read it by reference, so a change to it has to be followed by
 * reset() or changed() on rows_. builder_ turns the query into rows that point into its own songs,
 * first without an index and again when the candidates arrive. choose() and saveTyped() both close
 * the sheet before they hand copies of the finds to RetrackCalls.
 */
#include "screens/finds/DifferentTrackSheet.h"

#include "model/AppModel.h"
#include "model/review/RetrackCalls.h"
#include "model/review/TrackCandidates.h"
#include "results/PeakBars.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Shapes.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace sonark {

namespace different_track_sheet {

using DifferentTrack::Row;

constexpr int rowHorizontal = 6;
constexpr int rowVertical = 5;
constexpr int rowLine = 18;         // the 13 px name's line
// 18 for the title, 1 between and 14 for the line below make 33. paint() draws the second line at
// 19, so the numbers there have to change along with this one.
constexpr int typeItLines = 33;     // title, 1 px, the 11 px line
constexpr int sectionHeight = 14;   // the eyebrow's line
constexpr int sectionAbove = 10;
constexpr int sectionBelow = 2;
constexpr int dividerHeight = 9;    // 4 px, the line, 4 px
constexpr int iconWidth = 34;
constexpr int iconHeight = 18;
constexpr int peakCount = 10;

QFont sheetEyebrowFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    return f;
}

// The rows as the list shows them; the sheet's state stays the one truth.
class CandidateRows final : public QAbstractListModel {
public:
    // Keeps a reference and copies no rows, so the state must outlive any use of the model.
    CandidateRows(const DifferentTrack::State& state, QObject* parent) : QAbstractListModel(parent), state_(state) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(state_.rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= state_.rows.size()) return {};
        if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return accessibleText(index.row());
        return {};
    }
    // Rows are not selectable: the highlight is state_.picked, which the delegate paints itself.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled;
    }
    // The state has already been replaced when this is called, so there is nothing to do between
    // the two calls but let the view read it anew.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    // Takes the highlight as it is: none, or a row past the end of a shorter list, tells nothing.
    void changed(std::optional<qsizetype> row) {
        if (row && *row < state_.rows.size()) emit dataChanged(index(int(*row)), index(int(*row)));
    }
    QString accessibleText(qsizetype i) const;
    // Must be set before a text is asked for, since calling an empty std::function throws. The
    // sheet sets it before the list gets the model.
    std::function<QString(const QString&)> label;

private:
    const DifferentTrack::State& state_;
};

QString CandidateRows::accessibleText(qsizetype i) const {
    const Row& row = state_.rows[i];
    switch (row.kind) {
    case Row::Kind::alsoHeard:
        return label(row.clip->trackID) + QStringLiteral(", ") + DifferentTrack::alsoHeardDetail(*row.clip);
    case Row::Kind::recent:
    case Row::Kind::track: {
        const QString detail = DifferentTrack::entryDetail(*row.entry, DifferentTrack::isCurrent(row, state_.ownSongs));
        return DifferentTrack::entryName(*row.entry) + (detail.isEmpty() ? QString() : QStringLiteral(", ") + detail);
    }
    case Row::Kind::typeIt: break;
    }
    // Reached by the type-it row alone. The count passed includes that row itself.
    return DifferentTrack::typeItTitle(state_.query, state_.rows.size());
}

// Paints each row with its section title and, above the type-it row, the
// divider: no widget per row, so an empty search over 10,000 songs lists fast.
class CandidateDelegate final : public QStyledItemDelegate {
public:
    CandidateDelegate(const DifferentTrack::State& state, AppModel& model, QObject* parent)
        : QStyledItemDelegate(parent), state_(state), model_(model) {}

    // The height over a row's body. A first row with a section title has 0 + 14 + 2 = 16, a later
    // one 10 + 14 + 2 = 26, a type-it row below others 9, and the rest 0. Both sizeHint() and
    // paint() use it, so the space reserved and the space drawn stay equal.
    int above(qsizetype i) const {
        if (DifferentTrack::sectionTitle(state_.rows, i))
            return (i == 0 ? 0 : sectionAbove) + sectionHeight + sectionBelow;
        if (state_.rows[i].kind == Row::Kind::typeIt && i > 0) return dividerHeight;
        return 0;
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const qsizetype i = index.row();
        if (i < 0 || i >= state_.rows.size()) return {};
        // A plain row comes to 18 + 10 + 2 = 30, and a type-it row under its divider to 9 + 33 +
        // 10 + 2 = 54. The last 2 is the pixel paint() leaves free above and below the highlight.
        // The 40 taken from the width is the sheet's margin of 20 on both sides.
        const int body = state_.rows[i].kind == Row::Kind::typeIt ? typeItLines : rowLine;
        return {DifferentTrackSheet::sheetWidth - 40, above(i) + body + 2 * rowVertical + 2};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintIcon(QPainter* p, QRect box, const QString& trackID, bool typed, bool current) const;

    const DifferentTrack::State& state_;
    AppModel& model_;
};

// A typed track gets a pencil and its waveform is not looked up. Others get small bars from the
// model's waveform.
void CandidateDelegate::paintIcon(QPainter* p, QRect box, const QString& trackID, bool typed, bool current) const {
    if (typed) {
        const QPixmap pencil = kit::symbols::pixmap(QStringLiteral("pencil"), kit::colour(Palette::inkFaint), 11,
                                                    p->device()->devicePixelRatioF());
        // The source rectangle is the whole pixmap in its own pixels, so one made for a denser
        // screen still fits the 11 px box.
        p->drawPixmap(QRectF(box.center().x() - 5.5, box.center().y() - 5.5, 11, 11), pencil, pencil.rect());
        return;
    }
    QList<float> levels;
    const auto& waves = model_.waveforms();
    if (const auto it = waves.find(trackID); it != waves.end()) levels = it->second;
    // Up to 10 levels are drawn as they are, and more are brought down to 10. A track without a
    // waveform goes through with an empty list.
    const QList<float> peaks = levels.size() <= peakCount ? levels : peakBars(levels, peakCount);
    const std::vector<float> bars(peaks.cbegin(), peaks.cend());
    p->setPen(Qt::NoPen);
    p->setBrush(current ? kit::colour(Palette::inkFaint) : kit::colour(Palette::brand, 0.85));
    for (const QRectF& bar : kit::waveformBarRects(bars, QSizeF(box.size()))) {
        // The bars are laid out from the origin, so they are moved to the icon's place here.
        const QRectF placed = bar.translated(box.topLeft());
        p->drawRoundedRect(placed, placed.width() / 2, placed.width() / 2);
    }
}

// Works from the top down: first the section title or divider, then the highlight over what is
// left, then the icon and texts inside it. The painter is shared between rows, so both ways out
// below restore it.
void CandidateDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const qsizetype i = index.row();
    if (i < 0 || i >= state_.rows.size()) return;
    const Row& row = state_.rows[i];
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QRect area = option.rect.adjusted(2, 0, -2, 0);
    if (const std::optional<QString> title = DifferentTrack::sectionTitle(state_.rows, i)) {
        const int top = area.top() + (i == 0 ? 0 : sectionAbove);
        p->setFont(sheetEyebrowFont());
        p->setPen(kit::colour(Palette::accent));
        p->drawText(QRect(area.left() + 6, top, area.width() - 12, sectionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    title->toUpper());
    } else if (row.kind == Row::Kind::typeIt && i > 0) {
        p->setPen(QPen(kit::colour(Palette::hairline), 1));
        // 9 / 2 gives 4, which puts the line on the fifth of the nine pixels with four on either
        // side.
        const int y = area.top() + dividerHeight / 2;
        p->drawLine(area.left() + 4, y, area.right() - 4, y);
    }
    // Cuts off what sizeHint() added. A first row with a title is 46 high: 16 for the title and
    // one pixel at top and bottom leave 28 for the highlight, and the padding of 5 twice leaves 18
    // for the name.
    area.setTop(area.top() + above(i) + 1);
    area.setBottom(area.bottom() - 1);
    const bool highlighted = state_.picked == i;
    if (highlighted) {
        p->setPen(Qt::NoPen);
        p->setBrush(kit::colour(Palette::brand, 0.16));
        p->drawRoundedRect(area, 6, 6);
    }
    const QRect inner = area.adjusted(rowHorizontal, rowVertical, -rowHorizontal, -rowVertical);
    const QRect icon(inner.left(), inner.center().y() - iconHeight / 2, iconWidth, iconHeight);
    // QRect::right() is the last pixel inside the rectangle, so the 1 steps past it and the 10 is
    // the gap. Texts therefore start 44 px from the inner edge.
    int x = icon.right() + 1 + 10;
    const QFont nameFont = kit::font(13, highlighted ? QFont::DemiBold : QFont::Normal);
    const QFont detailFont = kit::font(11);

    if (row.kind == Row::Kind::typeIt) {
        const QPixmap pencil = kit::symbols::pixmap(QStringLiteral("pencil"), kit::colour(Palette::accent), 13,
                                                    p->device()->devicePixelRatioF());
        p->drawPixmap(QRectF(icon.center().x() - 6.5, icon.center().y() - 6.5, 13, 13), pencil, pencil.rect());
        const QPixmap chevron = kit::symbols::pixmap(QStringLiteral("chevron.right"), kit::colour(Palette::inkFaint), 10,
                                                     p->device()->devicePixelRatioF());
        p->drawPixmap(QRectF(inner.right() - 10, inner.center().y() - 5, 10, 10), chevron, chevron.rect());
        // Keeps 18 px free at the right: 10 for the chevron and 8 between it and the text.
        const int textWidth = inner.right() - 18 - x;
        p->setFont(kit::font(13, QFont::DemiBold));
        p->setPen(kit::colour(Palette::ink));
        // Measured with the painter's font, so the font has to be set before this point.
        const QString title = DifferentTrack::typeItTitle(state_.query, state_.rows.size());
        p->drawText(QRect(x, inner.top(), textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(p->font()).elidedText(title, Qt::ElideRight, textWidth));
        p->setFont(detailFont);
        p->setPen(kit::colour(Palette::inkFaint));
        p->drawText(QRect(x, inner.top() + 19, textWidth, 14), Qt::AlignLeft | Qt::AlignVCenter,
                    DifferentTrack::typeItLine);
        // This branch returns early and so has to undo the save() at the top itself.
        p->restore();
        return;
    }

    QString name;
    QString detail;
    bool current = false;
    if (row.kind == Row::Kind::alsoHeard) {
        // A find also heard takes its name from the model's label and is never drawn as the
        // current track.
        paintIcon(p, icon, row.clip->trackID, row.clip->typed, false);
        name = model_.trackLabel(row.clip->trackID);
        detail = DifferentTrack::alsoHeardDetail(*row.clip);
    } else {
        // The current track is one whose song is among those of the request's own finds. It is
        // listed in faint ink, icon and name alike.
        current = DifferentTrack::isCurrent(row, state_.ownSongs);
        paintIcon(p, icon, row.entry->id, row.entry->typed, current);
        name = DifferentTrack::entryName(*row.entry);
        detail = DifferentTrack::entryDetail(*row.entry, current);
    }
    p->setFont(detailFont);
    // The detail is measured first and may take half the width at most; the name gets the rest.
    // With an inner width of 400, a detail 260 wide is cut to 200, and the name has 399 - 200 - 8
    // - 44 = 147 px before it is elided too.
    const int detailWidth = std::min(QFontMetrics(detailFont).horizontalAdvance(detail), inner.width() / 2);
    p->setPen(kit::colour(Palette::inkFaint));
    p->drawText(QRect(inner.right() - detailWidth, inner.top(), detailWidth, inner.height()),
                Qt::AlignRight | Qt::AlignVCenter, QFontMetrics(detailFont).elidedText(detail, Qt::ElideRight, detailWidth));
    const int nameWidth = inner.right() - detailWidth - 8 - x;
    p->setFont(nameFont);
    p->setPen(kit::colour(current ? Palette::inkFaint : Palette::ink));
    p->drawText(QRect(x, inner.top(), nameWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, nameWidth));
    p->restore();
}

// The list box: a rounded card with a hairline edge around the list.
class CandidatesBox final : public QWidget {
public:
    explicit CandidatesBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::colour(Palette::hairline), 1));
        p.setBrush(kit::colour(Palette::panel));
        // The half pixel inwards puts the middle of the 1 px pen on pixel centres, so the edge is
        // not smeared over two rows and is not clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QLabel* sheetFormLabel(const QString& text, QWidget* parent) {
    return kit::plainLabel(text, kit::font(12), Palette::inkMuted, parent);
}

}  // namespace different_track_sheet

using namespace different_track_sheet;

// State comes first, then the widgets, then the connections, and last the first rows and the
// loading of candidates. Filling a field before its connection is made keeps that from counting as
// typing.
DifferentTrackSheet::DifferentTrackSheet(AppModel& model, RetrackRequest request, QWidget* parent)
    : kit::Sheet(parent), model_(model), request_(std::move(request)) {
    setObjectName(QStringLiteral("differentTrack"));
    setWindowTitle(DifferentTrack::title);
    setFixedWidth(sheetWidth);
    kit::tint(this, Palette::canvas, QPalette::Window);
    setAutoFillBackground(true);

    // Several finds can share one song key; the set keeps it once, and isCurrent() is asked
    // against it for the list's rows.
    for (const Clip& clip : request_.clips) state_.ownSongs.insert(TrackCandidates::songKeyOf(clip, model_.catalog));
    for (const Clip& clip : TrackCandidates::alsoHeardClips(model_, request_))
        alsoHeard_.append({clip, TrackCandidates::songKeyOf(clip, model_.catalog)});
    // Starts with an empty list of songs, not a null pointer, so rows can be built before the
    // index is there.
    builder_ = DifferentTrack::RowBuilder(std::make_shared<const QList<TrackSearch::Entry>>(), alsoHeard_, {});
    state_.query = request_.query;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(kit::plainLabel(DifferentTrack::title, kit::displayFont(22), Palette::ink, this));
    const Grouping::Catalog& catalog = model_.catalog;
    const QString subtitle = DifferentTrack::subtitle(
        request_.clips, [this](const QString& id) { return model_.trackLabel(id); },
        [&catalog](const Clip& clip) { return TrackCandidates::songKeyOf(clip, catalog); });
    subtitle_ = kit::plainLabel(subtitle, kit::font(12), Palette::inkMuted, this);
    subtitle_->setWordWrap(true);
    // Room for two lines of text and 2 px to spare, so a request with many finds cannot push the
    // list down.
    subtitle_->setMaximumHeight(subtitle_->fontMetrics().lineSpacing() * 2 + 2);
    header->addWidget(subtitle_);
    column->addLayout(header);

    pages_ = new QStackedWidget(this);
    column->addWidget(pages_);

    // The search page.
    auto* searchPage = new QWidget(pages_);
    auto* searchColumn = new QVBoxLayout(searchPage);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(10);
    search_ = new QLineEdit(searchPage);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(DifferentTrack::searchPlaceholder);
    search_->setAccessibleName(DifferentTrack::searchAccessible);
    search_->setText(state_.query);
    // The list takes no focus, so Up and Down are caught here, on the field that has it.
    search_->installEventFilter(this);
    searchColumn->addWidget(search_);

    auto* box = new CandidatesBox(searchPage);
    box->setFixedHeight(listHeight);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 3, 1, 3);
    list_ = new QListView(box);
    list_->setObjectName(QStringLiteral("candidates"));
    list_->setFrameShape(QFrame::NoFrame);
    // Heights differ by section title, divider and type-it row, so the view must ask sizeHint()
    // per row.
    list_->setUniformItemSizes(false);
    // Rows are laid out in batches as they come into view: an empty search
    // lists every song of the catalog, and each keystroke lists it anew.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(60);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Without focus or selection of its own, a click in the list leaves the keyboard in the search
    // field.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Neither the list nor its viewport fills its background, so the rounded card behind shows
    // through.
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setAccessibleName(DifferentTrack::searchAccessible);
    rows_ = new CandidateRows(state_, this);
    rows_->label = [this](const QString& id) { return model_.trackLabel(id); };
    list_->setModel(rows_);
    list_->setItemDelegate(new CandidateDelegate(state_, model_, list_));
    boxLayout->addWidget(list_);
    searchColumn->addWidget(box);

    auto* searchButtons = new QHBoxLayout;
    typeIt_ = new kit::KitButton(DifferentTrack::typeItButton, kit::SecondaryButtonStyle{}, searchPage);
    typeIt_->setToolTip(DifferentTrack::typeItHelp);
    auto* cancel = new kit::KitButton(DifferentTrack::cancelButton, kit::SecondaryButtonStyle{}, searchPage);
    use_ = new kit::KitButton(DifferentTrack::useButton, kit::PrimaryButtonStyle{}, searchPage);
    searchButtons->addWidget(typeIt_);
    searchButtons->addStretch(1);
    searchButtons->addWidget(cancel);
    searchButtons->addWidget(use_);
    searchColumn->addLayout(searchButtons);
    pages_->addWidget(searchPage);

    // The typed-track form.
    auto* formPage = new QWidget(pages_);
    auto* formColumn = new QVBoxLayout(formPage);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    artist_ = new QLineEdit(formPage);
    artist_->setObjectName(QStringLiteral("artist"));
    artist_->setPlaceholderText(QStringLiteral("Artist"));
    title_ = new QLineEdit(formPage);
    title_->setObjectName(QStringLiteral("title"));
    title_->setPlaceholderText(QStringLiteral("Title"));
    release_ = new QLineEdit(formPage);
    release_->setObjectName(QStringLiteral("release"));
    release_->setPlaceholderText(QStringLiteral("Release"));
    grid->addWidget(sheetFormLabel(QStringLiteral("Artist"), formPage), 0, 0);
    grid->addWidget(artist_, 0, 1);
    grid->addWidget(sheetFormLabel(QStringLiteral("Title"), formPage), 1, 0);
    grid->addWidget(title_, 1, 1);
    grid->addWidget(sheetFormLabel(QStringLiteral("Release"), formPage), 2, 0);
    auto* releaseRow = new QHBoxLayout;
    releaseRow->setSpacing(6);
    releaseRow->addWidget(release_, 1);
    releaseRow->addWidget(kit::plainLabel(DifferentTrack::optionalWord, kit::font(11), Palette::inkFaint, formPage));
    grid->addLayout(releaseRow, 2, 1);
    grid->setColumnStretch(1, 1);
    formColumn->addLayout(grid);
    QLabel* note = kit::plainLabel(DifferentTrack::typedNote, kit::font(12), Palette::inkMuted, formPage);
    note->setWordWrap(true);
    formColumn->addWidget(note);
    formColumn->addStretch(1);
    auto* formButtons = new QHBoxLayout;
    back_ = new kit::KitButton(DifferentTrack::backButton, kit::SecondaryButtonStyle{}, formPage);
    auto* formCancel = new kit::KitButton(DifferentTrack::cancelButton, kit::SecondaryButtonStyle{}, formPage);
    save_ = new kit::KitButton(DifferentTrack::saveButton, kit::PrimaryButtonStyle{}, formPage);
    formButtons->addWidget(back_);
    formButtons->addStretch(1);
    formButtons->addWidget(formCancel);
    formButtons->addWidget(save_);
    formColumn->addLayout(formButtons);
    pages_->addWidget(formPage);
    // The search page is shown first, so the form starts out not counting towards the height, as
    // showPage() would leave it.
    formPage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    // All three texts are copied on a change of one. The names that startTyping() puts into the
    // fields pass through here too, and that refreshes the Save button as well.
    for (QLineEdit* field : {artist_, title_, release_}) {
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this] {
            state_.artist = artist_->text();
            state_.title = title_->text();
            state_.release = release_->text();
            refreshButtons();
        });
    }
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const std::optional<qsizetype> was = state_.picked;
        state_.click(index.row());
        rows_->changed(was);
        showHighlight();
    });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const std::optional<qsizetype> was = state_.picked;
        // Set directly, so what gets chosen is the row double-clicked, whatever state_.click()
        // made of the first click.
        state_.picked = index.row();
        rows_->changed(was);
        showHighlight();
        choose();
    });
    connect(typeIt_, &QPushButton::clicked, this, [this] { startTyping(); });
    connect(use_, &QPushButton::clicked, this, [this] { choose(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(formCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(back_, &QPushButton::clicked, this, [this] { back(); });
    connect(save_, &QPushButton::clicked, this, [this] { saveTyped(); });
    auto* typeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(typeKey, &QShortcut::activated, this, [this] { startTyping(); });
    // However the sheet goes (Cancel, Escape, a choice), the request goes with it.
    connect(this, &QDialog::finished, this, [this] { RetrackCalls::closeRetrack(model_); });
    // The sheet owns Return: one press chooses (or saves) once, whichever
    // field has focus.
    setReturnAction([this] {
        if (state_.typing) saveTyped();
        else choose();
    });

    rebuild();
    // Until the candidates arrive the list holds what needs no index: the
    // other finds of the recording and the type-it row.
    auto* watcher = new QFutureWatcher<RetrackCalls::Candidates>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // A cancelled future can finish without a result, and result() must not be asked for one
        // then. The list stays as it was in that case.
        if (watcher->future().resultCount() > 0) {
            RetrackCalls::Candidates got = watcher->result();
            candidatesArrived(std::move(got.entries), got.recentIDs);
        }
        // Deleted later and not at once, because this runs inside the watcher's own signal.
        watcher->deleteLater();
    });
    // Set after the connection is made, so a future that has already finished is still reported.
    watcher->setFuture(RetrackCalls::loadCandidates(model_));

    if (request_.typing) {
        startTyping();
    } else {
        // Put off to the next turn of the event loop, when the constructor has returned and the
        // caller has had the chance to show the sheet.
        QTimer::singleShot(0, this, [this] { search_->setFocus(); });
    }
}

// Swaps in the full index. The rows are built for the query as it stands now, so what was typed
// during the loading still counts. A null list is treated as an empty one.
void DifferentTrackSheet::candidatesArrived(std::shared_ptr<const QList<TrackSearch::Entry>> entries,
                                            const QStringList& recentIDs) {
    if (!entries) entries = std::make_shared<const QList<TrackSearch::Entry>>();
    DifferentTrack::RowBuilder next(std::move(entries), alsoHeard_, recentIDs);
    // The shown rows point into the builder's songs: replaced before it goes.
    state_.setRows(next.rows(state_.query));
    // The new rows already point into the songs of this builder, so moving it must leave those
    // songs where they are in memory.
    builder_ = std::move(next);
    loaded_ = true;
    rows_->reset();
    showHighlight();
}

void DifferentTrackSheet::setQuery(const QString& query) {
    // The same text again builds no rows, which matters as an empty query lists the whole catalog.
    if (state_.query == query) return;
    state_.query = query;
    rebuild();
}

// The order matters: the state gets its rows, the view is told to forget the old ones, and only
// then can it scroll to a row of the new list.
void DifferentTrackSheet::rebuild() {
    state_.setRows(builder_.rows(state_.query));
    rows_->reset();
    showHighlight();
}

// Called after a change of rows or highlight, since whether Use is enabled hangs on the state just
// changed.
void DifferentTrackSheet::showHighlight() {
    if (state_.picked) list_->scrollTo(rows_->index(int(*state_.picked)));
    refreshButtons();
}

void DifferentTrackSheet::refreshButtons() {
    use_->setEnabled(state_.canUse());
    // A title with a letter in it is enough to save; artist and release may stay empty.
    save_->setEnabled(DifferentTrack::hasLetter(state_.title));
}

void DifferentTrackSheet::moveHighlight(int d) {
    // The old row is noted before the state moves on, so both the row left and the row reached are
    // repainted.
    const std::optional<qsizetype> was = state_.picked;
    state_.moveHighlight(d);
    rows_->changed(was);
    rows_->changed(state_.picked);
    showHighlight();
}

void DifferentTrackSheet::closeFirst() {
    // Set before done(), which emits finished while still inside this call. From here on choose(),
    // startTyping(), back() and saveTyped() return at once, so a second press does nothing.
    closing_ = true;
    // The sheet is gone (and the request cleared) before the model works.
    done(QDialog::Accepted);
}

// Ends in one of three ways: the type-it row opens the form, a track closes the sheet and is
// passed on, and any other kind of choice leaves the sheet open as it is.
void DifferentTrackSheet::choose() {
    if (closing_ || state_.typing) return;
    const DifferentTrack::Choice choice = state_.choose();
    if (choice.kind == DifferentTrack::Choice::Kind::typeIt) {
        startTyping();
        return;
    }
    if (choice.kind != DifferentTrack::Choice::Kind::retrack) return;
    // Copied while the sheet is still open, so the call after closing does not read the request.
    const QList<Clip> clips = request_.clips;
    closeFirst();
    RetrackCalls::chooseTrack(model_, clips, choice.target.trackID, choice.target.source);
}

// Opens the form with the artist and title the state suggests, and puts the cursor in the field it
// names. The release is not filled in, so one typed earlier stays. A call while the form is open
// is ignored, which keeps Ctrl+T from overwriting what the user has typed.
void DifferentTrackSheet::startTyping() {
    if (closing_ || state_.typing) return;
    const DifferentTrack::Typing typing = state_.startTyping();
    artist_->setText(typing.artist);
    title_->setText(typing.title);
    showPage(1);
    refreshButtons();
    QLineEdit* focus = typing.focusTitle ? title_ : artist_;
    // The field itself is the timer's context, so the call is dropped if the field is gone by
    // then.
    QTimer::singleShot(0, focus, [focus] { focus->setFocus(); });
}

// A stacked widget asks for the size of its largest page, but a page whose policy is Ignored adds
// nothing to that. The stack is adjusted before the sheet, because the sheet's height follows from
// it.
void DifferentTrackSheet::showPage(int page) {
    // The sheet takes the height of the page it shows, not of the taller one.
    for (int i = 0; i < pages_->count(); ++i)
        pages_->widget(i)->setSizePolicy(i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                         i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    pages_->setCurrentIndex(page);
    pages_->adjustSize();
    adjustSize();
}

void DifferentTrackSheet::back() {
    if (closing_) return;
    // Return goes by this flag: once it is cleared, the key chooses from the list again and does
    // not save. The query and the rows were left alone, so the list comes back as it was.
    state_.typing = false;
    showPage(0);
    QTimer::singleShot(0, search_, [this] { search_->setFocus(); });
}

void DifferentTrackSheet::saveTyped() {
    // The title is checked again because Return gets here without passing the Save button, which
    // may be disabled.
    if (closing_ || !state_.typing || !DifferentTrack::hasLetter(state_.title)) return;
    const QList<Clip> clips = request_.clips;
    const QString artist = state_.artist;
    const QString title = state_.title;
    const QString release = state_.release;
    closeFirst();
    RetrackCalls::saveTyped(model_, clips, artist, title, release);
}

bool DifferentTrackSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys on the number pad carry the keypad modifier, so it is masked out; otherwise its
        // arrows and Enter would not count as plain.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Up and Down move the highlight from the search field and are
        // consumed; a held Return repeats nothing once the sheet is closing.
        if (watched == search_ && plain && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            moveHighlight(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
        // Ctrl+T from any field, should the shortcut not have taken it.
        if (key->key() == Qt::Key_T && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            startTyping();
            return true;
        }
        // A held Return could otherwise act twice: the first press on the type-it row opens the
        // form, and a repeat would then try to save it. A fresh press goes on to the base class.
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->isAutoRepeat()) return true;
    }
    return kit::Sheet::eventFilter(watched, event);
}

}  // namespace sonark
