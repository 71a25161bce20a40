/*
 * Shows one release at a time and sends its buttons' actions to the model or the panels.
 * showRelease is the entry: it stores the id the buttons act on, applies the texts if they differ
 * from those last shown, and has fitName set the name. Resizing calls fitName again, which works
 * from the full name kept in shown_, not from the label, whose text may already be cut.
 */
#include "screens/finds/ReleaseHeader.h"

#include "model/AppModel.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"
#include "screens/window/Panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sonark {

namespace release_header {
constexpr int nameSize = 26;
}
using release_header::nameSize;

ReleaseHeader::ReleaseHeader(AppModel& model, Panels& panels, QWidget* parent)
    : QWidget(parent), model_(model), panels_(panels) {
    setObjectName(QStringLiteral("releaseHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(16);
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::accent, this);
    name_ = kit::plainLabel(QString(), kit::displayFont(nameSize), Palette::ink, this);
    name_->setObjectName(QStringLiteral("releaseName"));
    name_->setMinimumWidth(40);
    // The Ignored policy keeps the text's own width out of the layout, so a long name can't widen
    // the band. fitName needs this too, as it fits the text to the width the layout gave.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summary_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, this);
    songs_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, this);
    songs_->setWordWrap(true);
    songs_->setToolTip(kit::tooltip(ReleaseHeaderTexts::songsHelp));
    // Two lines at most.
    songs_->setMaximumHeight(QFontMetrics(songs_->font()).lineSpacing() * 2 + 2);
    for (QWidget* w : {static_cast<QWidget*>(eyebrow_), static_cast<QWidget*>(name_), static_cast<QWidget*>(summary_),
                       static_cast<QWidget*>(songs_)})
        block->addWidget(w);
    row->addLayout(block, 1);
    row->addSpacing(16);

    edit_ = new kit::KitButton(ReleaseHeaderTexts::edit, kit::SecondaryButtonStyle{}, this);
    edit_->setToolTip(kit::tooltip(ReleaseHeaderTexts::editHelp));
    report_ = new kit::KitButton(ReleaseHeaderTexts::report, kit::SecondaryButtonStyle{}, this);
    report_->setToolTip(kit::tooltip(ReleaseHeaderTexts::reportHelp));
    markers_ = new kit::KitButton(ReleaseHeaderTexts::markers, kit::SecondaryButtonStyle{}, this);
    markers_->setToolTip(kit::tooltip(ReleaseHeaderTexts::markersHelp));
    clips_ = new kit::KitButton(ReleaseHeaderTexts::clips, kit::PrimaryButtonStyle{}, this);
    clips_->setToolTip(kit::tooltip(ReleaseHeaderTexts::clipsHelp));
    for (kit::KitButton* button : {edit_, report_, markers_, clips_}) row->addWidget(button, 0, Qt::AlignVCenter);

    // The buttons read releaseID_ when clicked, so one connection serves whichever release is
    // shown.
    connect(edit_, &QPushButton::clicked, this, [this] { model_.releaseReview.edit.open(releaseID_); });
    connect(report_, &QPushButton::clicked, this, [this] { panels_.saveReport(ReportScope{ReportScope::Release{releaseID_}}); });
    connect(markers_, &QPushButton::clicked, this, [this] {
        // The kind is asked for before the export opens, so it is in place when the export starts.
        model_.askExportKind(ExportKind::markers);
        model_.openExport(ExportScope{ExportScope::Release{releaseID_}});
    });
    connect(clips_, &QPushButton::clicked, this,
            [this] { model_.openExport(ExportScope{ExportScope::Release{releaseID_}}); });
}

void ReleaseHeader::showRelease(const ReleaseGroup& release) {
    // The id is stored before the comparison: two releases can have equal texts, and the buttons
    // must still act on the new one.
    releaseID_ = release.id;
    const ReleaseHeaderTexts texts = ReleaseHeaderTexts::of(release);
    if (!shown_.update(texts)) return;
    eyebrow_->setEyebrowText(texts.eyebrow);
    name_->setText(texts.name);
    summary_->setText(texts.summary);
    songs_->setText(texts.songsLine);
    songs_->setVisible(!texts.songsLine.isEmpty());
    markers_->setEnabled(texts.exportsEnabled);
    clips_->setEnabled(texts.exportsEnabled);
    fitName();
}

void ReleaseHeader::fitName() {
    // The name keeps one line: it shrinks to 70 % of its size, then is cut.
    const QString text = shown_.last() ? shown_.last()->name : QString();
    const int room = std::max(name_->width(), 40);
    QFont font = kit::displayFont(nameSize);
    // Whole pixel sizes are tried from 26 down to 18, since 26 * 7 / 10 is 18 in integers. If none
    // fits, font is left at 18 and the text is elided below.
    for (int px = nameSize; px >= nameSize * 7 / 10; --px) {
        font = kit::displayFont(px);
        if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
    }
    name_->setFont(font);
    name_->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, room));
    // The full name appears as a tooltip only when the label had to cut it; otherwise the old
    // tooltip is cleared.
    name_->setToolTip(name_->text() == text ? QString() : kit::tooltip(text));
}

void ReleaseHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitName();
}

void ReleaseHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kit::colour(Palette::canvas));
}

}  // namespace sonark
