/*
 * Two widgets that show the state of the sound backfill and rewrite themselves when the model
 * reports a change. Each constructor builds its labels, tells a ViewBinding which fields and keys
 * to watch, and calls refreshNow() for the first fill. refresh() takes everything from the model
 * and keeps no copy, so a value newly read there needs a watch in the constructor as well, or the
 * text goes stale.
 */
#include "screens/settings/SoundBackfillViews.h"

#include "dropbox/WholeSpan.h"
#include "model/AppModel.h"
#include "model/playback/SoundBackfillState.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/settings/logic/SoundBackfillTexts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonark {

SoundBackfillLine::SoundBackfillLine(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), line_(kit::plainLabel({}, kit::font(11), Palette::inkMuted, this)),
      binding_(new kit::ViewBinding(this, [this] { refresh(); })) {
    setObjectName(QStringLiteral("soundBackfillLine"));
    kit::tint(line_, Palette::inkMuted);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    line_->setWordWrap(true);
    layout->addWidget(line_);
    binding_->watch(&SoundBackfillState::of(model_), &SoundBackfillState::changed, {SoundBackfillField::progress});
    binding_->refreshNow();
}

void SoundBackfillLine::refresh() {
    const std::optional<SoundBackfill::Progress>& progress = SoundBackfillState::of(model_).progress();
    // Two cases hide the line: no progress at all, and progress for which soundBackfillText() has
    // no words.
    const std::optional<QString> text = progress ? soundBackfillText(*progress) : std::nullopt;
    line_->setText(text.value_or(QString()));
    setVisible(text.has_value());
}

FullReadOffer::FullReadOffer(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), explanation_(kit::plainLabel({}, kit::font(12), Palette::inkMuted, this)),
      button_(new QPushButton(this)), binding_(new kit::ViewBinding(this, [this] { refresh(); })) {
    setObjectName(QStringLiteral("fullReadOffer"));
    kit::tint(explanation_, Palette::inkMuted);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    explanation_->setWordWrap(true);
    stack->addWidget(explanation_);
    stack->addWidget(button_, 0, Qt::AlignLeft);
    connect(button_, &QPushButton::clicked, this, [this] { SoundBackfillState::of(model_).readRefusedInFull(); });
    // One watch for each thing refresh() reads: the task switches the button between offer and
    // running, the refused list gives the count and total size, and the setting gives the daily
    // allowance in the explanation.
    binding_->watch(&model_, &AppModel::changed, {AppField::fullReadTask});
    binding_->watch(&SoundBackfillState::of(model_), &SoundBackfillState::changed, {SoundBackfillField::refusedSounds});
    binding_->watchKeys(&model_, &AppModel::settingChanged, {QStringLiteral("dropbox.wholeSpanGBPerDay")});
    binding_->refreshNow();
}

void FullReadOffer::refresh() {
    const std::vector<SoundBackfill::Candidate>& refused = SoundBackfillState::of(model_).refusedSounds();
    setVisible(!refused.empty());
    // The hidden labels keep their old text; the next refresh with a refused video rewrites them.
    if (refused.empty()) return;
    const qint64 n = qint64(refused.size());
    qint64 total = 0;
    for (const SoundBackfill::Candidate& candidate : refused) total += candidate.size;
    const qint64 gigabytes = WholeSpan::gigabytesPerDay(*model_.services().settings);
    // Stays empty for a negative setting, which means no limit. A setting of 0 is still an
    // allowance, of zero bytes, and 25 gives 25,000,000,000 bytes.
    std::optional<qint64> allowance;
    if (gigabytes >= 0) allowance = gigabytes * 1'000'000'000;
    explanation_->setText(fullReadExplanation(n, allowance));
    const bool reading = model_.fullReadTask().has_value();
    button_->setText(kit::menuText(reading ? fullReadRunningTitle() : fullReadButtonTitle(n, total)));
    // A full read already under way blocks the button, so a second click cannot ask for another.
    button_->setEnabled(!reading);
}

}  // namespace sonark
