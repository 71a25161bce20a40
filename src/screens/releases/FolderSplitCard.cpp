/*
 * Shows one folder split as a warning card and can be refilled in place. The constructor makes the
 * labels, and the buttons only in the full form, then calls setSplit, which derives the texts from
 * the split and the compact flag. The buttons read split_ at the moment of the click, so a
 * refilled card acts on its new folder. A button whose request the model accepts stays off until
 * the next setSplit.
 */
#include "screens/releases/FolderSplitCard.h"

#include "model/AppModel.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"
#include "screens/releases/ReleasesPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace sonark {

FolderSplitCard::FolderSplitCard(AppModel& model, const FolderSplit& split, bool compact, QWidget* parent)
    : QFrame(parent), model_(model), compact_(compact) {
    setObjectName(QStringLiteral("split:") + split.folderKey);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::warnInk, this);
    column->addWidget(eyebrow_);
    headline_ = kit::plainLabel(QString(), kit::displayFont(compact ? 18 : 22), Palette::ink, this);
    headline_->setWordWrap(true);
    column->addWidget(headline_);
    why_ = kit::plainLabel(QString(), releases_paint::monoAt(11.5, QFont::DemiBold), Palette::warnInk, this);
    why_->setWordWrap(true);
    column->addWidget(why_);
    explanation_ = kit::plainLabel(QString(), kit::font(13), Palette::inkMuted, this);
    explanation_->setWordWrap(true);
    column->addWidget(explanation_);
    if (!compact) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 2, 0, 0);
        row->setSpacing(8);
        acceptAll_ = new kit::KitButton(QString(), kit::PrimaryButtonStyle{}, this);
        leave_ = new kit::KitButton(FolderSplitCardText::leaveTitle(), kit::SecondaryButtonStyle{}, this);
        for (kit::KitButton* b : {acceptAll_, leave_}) {
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::TabFocus);
            row->addWidget(b);
        }
        row->addStretch(1);
        column->addLayout(row);
        // The QPointer turns null when the model is destroyed, and a click after that does
        // nothing.
        const QPointer<AppModel> held(&model_);
        connect(acceptAll_, &QPushButton::clicked, this, [this, held] {
            if (!held) return;
            // The folder's suggestions as published now; those gone are skipped.
            const QList<ReleaseSuggestion> found = FolderSplitCardText::acceptAllTargets(split_, held->releasePlan());
            // The button goes off only when the model answers true, so after an empty list or a
            // refusal it can be clicked again.
            if (!found.isEmpty() && held->acceptSuggestions(found)) acceptAll_->setEnabled(false);
        });
        connect(leave_, &QPushButton::clicked, this, [this, held] {
            if (held && held->leaveFolderUnfiled(split_)) leave_->setEnabled(false);
        });
    }
    // Comes last, as setSplit writes into the widgets made above.
    setSplit(split);
}

void FolderSplitCard::setSplit(const FolderSplit& split) {
    split_ = split;
    text_ = FolderSplitCardText::of(split, compact_);
    eyebrow_->setEyebrowText(text_.eyebrow);
    headline_->setText(text_.headline);
    why_->setText(text_.why);
    why_->setVisible(!text_.why.isEmpty());
    explanation_->setText(text_.explanation);
    setAccessibleName(text_.accessible);
    // The two buttons are made together, so this one test covers leave_ as well; both are null in
    // the compact form.
    if (acceptAll_) {
        acceptAll_->setVisible(text_.acceptAll.has_value());
        acceptAll_->setTitle(text_.acceptAll.value_or(QString()));
        // A refill offers both decisions again, even if a click had switched them off.
        acceptAll_->setEnabled(true);
        leave_->setToolTip(kit::tooltip(text_.leaveHelp));
        leave_->setEnabled(true);
    }
}

void FolderSplitCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    releases_paint::surface(p, rect(), 20, kit::colour(Palette::warn, 0.08), kit::colour(Palette::warn, 0.45), 1);
}

}  // namespace sonark

