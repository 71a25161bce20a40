/*
 * Shows the tracks without a release as a table with ticks, and turns the ticked ones into a
 * release or marks them as belonging to none. The owner passes ids through setTrackIDs; refresh
 * combines them with the model's track index and reasons and with the table's ticks, and runs
 * again whenever a tick changes. The ticks live in the table's model alone, and both buttons read
 * them from there through act.
 */
#include "screens/releases/UnfiledList.h"

#include "model/AppModel.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"
#include "screens/kit/TickTable.h"
#include "screens/releases/ReleasesPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sonark {

UnfiledList::UnfiledList(AppModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("unfiledList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::inkMuted, this);
    header->addWidget(eyebrow_);
    header->addStretch(1);
    make_ = new kit::KitButton(QString(), kit::SecondaryButtonStyle{}, this);
    notRelease_ = new kit::KitButton(UnfiledRows::notReleaseTitle(), kit::SecondaryButtonStyle{Palette::bad}, this);
    // As buttons in a dialog they must not answer Return, and a click on them should not move the
    // keyboard focus.
    for (kit::KitButton* b : {make_, notRelease_}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        header->addWidget(b);
    }
    column->addLayout(header);
    QLabel* note = kit::plainLabel(UnfiledRows::note(), kit::font(12), Palette::inkMuted, this);
    note->setWordWrap(true);
    column->addWidget(note);

    rowsModel_ = new kit::TickTableModel(this);
    using Column = kit::TickTableModel::Column;
    rowsModel_->setColumns({
        Column{300, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, kit::font(13), Palette::ink},
        Column{0, Qt::AlignRight | Qt::AlignVCenter, Qt::ElideRight, kit::font(11), Palette::inkFaint},
        Column{44, Qt::AlignRight | Qt::AlignVCenter, Qt::ElideNone, releases_paint::mono(11, QFont::Medium), Palette::inkMuted},
    });
    table_ = new kit::TickTable(rowsModel_, this);
    table_->setObjectName(QStringLiteral("unfiledRows"));
    column->addWidget(table_);

    // Titles and buttons are worked out from the ticks, so a tick needs a full refresh.
    connect(rowsModel_, &kit::TickTableModel::tickedChanged, this, [this] { refresh(); });
    connect(make_, &QPushButton::clicked, this, [this] { act(true); });
    connect(notRelease_, &QPushButton::clicked, this, [this] { act(false); });
    // Hidden until the first refresh decides from the ids whether there is anything to show.
    setVisible(false);
}

void UnfiledList::setTrackIDs(const QStringList& trackIDs) {
    trackIDs_ = trackIDs;
    refresh();
}

void UnfiledList::refresh() {
    shown_ = UnfiledRows::of(trackIDs_, model_.trackIndex, model_.releasePlan().unfiledWhy, rowsModel_->ticked());
    setVisible(shown_.shown);
    eyebrow_->setEyebrowText(shown_.eyebrow);
    make_->setVisible(shown_.makeTitle.has_value());
    make_->setTitle(shown_.makeTitle.value_or(QString()));
    notRelease_->setVisible(shown_.notReleaseShown);
    QList<kit::TickTableModel::Row> rows;
    rows.reserve(shown_.rows.size());
    // The cells must keep the order of setColumns: title, reason, duration.
    for (const UnfiledRows::Row& row : shown_.rows)
        rows << kit::TickTableModel::Row{row.id, {row.title, row.why, row.duration}, QStringLiteral("Tick ") + row.title};
    rowsModel_->setRows(rows);
}

void UnfiledList::act(bool make) {
    // Read before the ticks are cleared below, as they are its source.
    const QStringList ids = UnfiledRows::tickedInOrder(trackIDs_, rowsModel_->ticked());
    // With nothing ticked neither model call is made.
    if (ids.isEmpty()) return;
    // The ticks go whether the write works or not; a failure is the model's notice.
    rowsModel_->setTicked({});
    if (make) model_.makeRelease(ids);
    else model_.putOnNoRelease(ids);
}

// QFrame's own painting is not called, so this surface is all that lies behind the child widgets,
// which Qt paints after their parent.
void UnfiledList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    releases_paint::surface(p, rect(), 20, kit::colour(Palette::panel, 0.6), Qt::transparent, 0);
}

}  // namespace sonark

