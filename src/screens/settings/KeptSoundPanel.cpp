/*
 * Shows how much Dropbox sound is kept on disk, lets the user change the cap or clear it all, and
 * measures again after each of these. The disk work runs through SettingsActions as futures that
 * the KeptSoundSteps coroutines await before they touch the panel. Measurements can overlap, so
 * each takes a number from `measureSeq_`, and an answer whose number is no longer the newest is
 * not shown.
 */
#include "screens/settings/KeptSoundPanel.h"

#include "foundation/SettingsStore.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/settings/SettingsActions.h"
#include "screens/settings/SoundBackfillViews.h"
#include "screens/settings/logic/SettingsForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonark {

namespace form = settingsform;

struct KeptSoundSteps {
    // `seq` is the number refresh() drew for this measurement. If 4 is still under way when 5 is
    // asked, the answer to 4 finds 5 in the panel and is dropped, whichever finishes first.
    static QCoro::Task<void> measure(TaskGuard guard, QPointer<KeptSoundPanel> panel, quint64 seq) {
        QFuture<PlaybackPort::KeptSoundState> measuring = panel->actions_.measureKeptSound();
        const PlaybackPort::KeptSoundState kept = co_await guard(std::move(measuring));
        // A later measurement was asked meanwhile: it tells the truer story.
        if (seq != panel->measureSeq_) co_return;
        panel->state_.held = KeptSoundPanelText::Held{kept.bytes, kept.files};
        panel->show_();
    }

    static QCoro::Task<void> clear(TaskGuard guard, QPointer<KeptSoundPanel> panel) {
        QFuture<void> clearing = panel->actions_.clearKeptSound();
        co_await guard(std::move(clearing));
        // Drawn only after the clearing is done: a measurement begun earlier may have counted
        // files that are gone now, and the new number makes it stale.
        const quint64 seq = ++panel->measureSeq_;
        QFuture<PlaybackPort::KeptSoundState> measuring = panel->actions_.measureKeptSound();
        const PlaybackPort::KeptSoundState kept = co_await guard(std::move(measuring));
        if (seq == panel->measureSeq_) panel->state_.held = KeptSoundPanelText::Held{kept.bytes, kept.files};
        // Reset even when a newer measurement took over the figure, since nothing else ends the
        // clearing state.
        panel->state_.clearing = false;
        panel->show_();
    }

    // After a cap change the trim runs unawaited; the panel looks again
    // 300 ms later, whatever the trim has done by then.
    // The scheduler is held weakly: its going ends the wait, and the task
    // with it, rather than the two keeping each other alive.
    static QCoro::Task<void> refreshSoon(TaskGuard guard, QPointer<KeptSoundPanel> panel, std::weak_ptr<Scheduler> weak) {
        std::shared_ptr<Scheduler> scheduler = weak.lock();
        if (!scheduler) co_return;
        Scheduler::Sleep waiting = scheduler->sleep(0.3);
        // The sleep is already started, so the strong reference can go; kept across the wait, it
        // would hold the scheduler alive.
        scheduler.reset();
        // A wait cut short still refreshes, unless the panel or the program went.
        co_await std::move(waiting);
        if (!weak.lock()) co_return;
        // The sleep was awaited without the guard, so the panel's life is checked by hand before
        // it is used.
        guard.check();
        panel->refresh();
    }
};

KeptSoundPanel::KeptSoundPanel(SettingsActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), label_(kit::plainLabel({}, kit::font(13), Palette::ink, this)),
      cap_(new QComboBox(this)), clear_(new QPushButton(kit::menuText(QStringLiteral("Clear")), this)),
      reveal_(new QPushButton(kit::menuText(QStringLiteral("Show in the File Manager")), this)),
      binding_(new kit::ViewBinding(this, [this] { showCap(); })) {
    setObjectName(QStringLiteral("keptSound"));
    kit::tint(label_, Palette::ink);
    cap_->setObjectName(QStringLiteral("keepUpTo"));
    cap_->setAccessibleName(QStringLiteral("Keep up to"));
    clear_->setObjectName(QStringLiteral("clearKeptSound"));
    reveal_->setObjectName(QStringLiteral("revealKeptSound"));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    // The label and its picker read as one sentence; the buttons go below,
    // so the size never pushes them out of the form's width.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    row->addWidget(cap_, 0, Qt::AlignVCenter);
    stack->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(clear_, 0, Qt::AlignVCenter);
    buttons->addWidget(reveal_, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);
    QLabel* help = kit::plainLabel(form::text::keptSoundHelp(), kit::font(11), Palette::inkMuted);
    help->setWordWrap(true);
    stack->addWidget(help);
    stack->addWidget(new SoundBackfillLine(actions_.model(), this));
    stack->addWidget(new FullReadOffer(actions_.model(), this));

    // `activated` comes from the user's picks only, so the index that showCap() sets doesn't
    // return here as an edit.
    connect(cap_, &QComboBox::activated, this, &KeptSoundPanel::capPicked);
    connect(clear_, &QPushButton::clicked, this, &KeptSoundPanel::clear);
    connect(reveal_, &QPushButton::clicked, this, [this] { actions_.revealKeptSoundFolder(); });
    binding_->watchKeys(&actions_.model(), &AppModel::settingChanged, {form::key::capGB});
    showCap();
    // No measurement is asked here; the first one comes with the first show event.
    show_();
}

void KeptSoundPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void KeptSoundPanel::refresh() {
    const quint64 seq = ++measureSeq_;
    spawnMain(this, [panel = QPointer<KeptSoundPanel>(this), seq](TaskGuard guard) {
        return KeptSoundSteps::measure(std::move(guard), panel, seq);
    });
}

// Takes the cap from the store, also when it was changed elsewhere, and rebuilds the list around
// it.
void KeptSoundPanel::showCap() {
    capGB_ = form::Values::read(*actions_.model().services().settings).capGB;
    const form::Picked picked = form::pick(form::capChoices(), SettingValue(capGB_));
    const QSignalBlocker quiet(cap_);
    cap_->clear();
    for (const form::Choice& choice : picked.choices) cap_->addItem(choice.title);
    cap_->setCurrentIndex(picked.index);
}

// Rebuilds the list from the same `capGB_` that showCap() filled the box with, so a row number
// means the same value in both. For this `capGB_` may change only after the row has been turned
// into its value.
void KeptSoundPanel::capPicked(int index) {
    const form::Picked picked = form::pick(form::capChoices(), SettingValue(capGB_));
    if (index < 0 || index >= int(picked.choices.size())) return;
    const qint64* after = std::get_if<qint64>(&picked.choices[std::size_t(index)].value);
    // A row without a whole number, or with the cap already held, sets off no write and no trim.
    if (!after || *after == capGB_) return;
    const qint64 before = capGB_;
    capGB_ = *after;
    // Stored before the trim is asked, because the trim reads the cap from the settings and not
    // from this panel.
    actions_.model().services().settings->set(form::key::capGB, *after);
    actions_.trimKeptSound();  // not awaited
    spawnMain(this, [panel = QPointer<KeptSoundPanel>(this),
                     scheduler = std::weak_ptr<Scheduler>(actions_.model().services().scheduler)](TaskGuard guard) {
        return KeptSoundSteps::refreshSoon(std::move(guard), panel, scheduler);
    });
    // `before` was saved above because `capGB_` holds the new cap by now.
    if (KeptSoundPanelText::capGrew(before, *after)) actions_.scheduleSoundBackfill(1);
}

void KeptSoundPanel::clear() {
    // Also stops a second clear while one is running.
    if (!state_.clearEnabled()) return;
    state_.clearing = true;
    show_();
    spawnMain(this, [panel = QPointer<KeptSoundPanel>(this)](TaskGuard guard) {
        return KeptSoundSteps::clear(std::move(guard), panel);
    });
}

void KeptSoundPanel::show_() {
    label_->setText(state_.label());
    clear_->setEnabled(state_.clearEnabled());
}

}  // namespace sonark
