/*
 * Keeps one row (symbol, note, link button) in step with what the model's copies state says about
 * one clip. A new clip from setClip and a change of the folded field both end in refresh, which
 * asks for the line anew, so the label holds the only copy of the text.
 */
#include "screens/copies/FoldedCopiesLine.h"

#include "model/AppModel.h"
#include "screens/footage/FootageParts.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"

#include <QHBoxLayout>
#include <QLabel>

namespace sonark {

FoldedCopiesLine::FoldedCopiesLine(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("foldedCopies"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    symbol_ = new QLabel(this);
    symbol_->setPixmap(kit::symbols::pixmap(QStringLiteral("square.on.square"), kit::colour(Palette::inkFaint), 11,
                                            devicePixelRatioF()));
    line->addWidget(symbol_);
    text_ = kit::plainLabel({}, kit::font(12), Palette::inkMuted, this);
    line->addWidget(text_);
    auto* show = new footage::LinkButton(QStringLiteral("Show"), 12, this);
    show->setObjectName(QStringLiteral("showFolded"));
    line->addWidget(show);
    line->addStretch(1);
    connect(show, &QPushButton::clicked, this, [this] { model_.setScreen(Screen::Kind::footage); });
    auto* binding = new kit::ViewBinding(this, [this] { refresh(); });
    binding->watch(&model_.copies, &CopiesState::changed, {CopiesField::folded});
    // Settles the text and the visibility while clip_ is still the default one, before setClip is
    // first called.
    refresh();
}

void FoldedCopiesLine::setClip(const Clip& clip) {
    clip_ = clip;
    refresh();
}

QString FoldedCopiesLine::text() const { return text_->text(); }

void FoldedCopiesLine::refresh() {
    const std::optional<QString> folded = model_.copies.foldedLine(clip_);
    text_->setText(folded.value_or(QString()));
    // The whole widget is hidden, not just emptied: a layout gives a hidden widget no room, and
    // the symbol and the button go with it.
    setVisible(folded.has_value());
}

}  // namespace sonark
