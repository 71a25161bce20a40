/*
 * Runs the Dropbox connection test from one button and tells its progress and outcome on one line.
 * A click marks the state as running and spawns a task; the task awaits the model's test, copies
 * the outcome into the state and lets the button go again. Both widgets are set from `state_`
 * alone, so a change to it shows only once show_() has run.
 */
#include "screens/settings/ConnectionTestPanel.h"

#include "foundation/SettingsStore.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/logic/Texts.h"
#include "screens/settings/SettingsActions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonark {

namespace connectiontestpanel {

std::vector<DropboxSpeedTest::Result> resultsOf(const std::vector<DropboxSpeedTestPort::Result>& measured) {
    std::vector<DropboxSpeedTest::Result> results;
    for (const DropboxSpeedTestPort::Result& m : measured)
        results.push_back(DropboxSpeedTest::Result{m.connections, m.mbPerSecond, m.bytes, m.seconds});
    return results;
}

}  // namespace connectiontestpanel

struct ConnectionTestRun {
    static QCoro::Task<void> body(TaskGuard guard, QPointer<ConnectionTestPanel> panel) {
        QCoro::Task<AppModel::DropboxTest> testing = panel->actions_.testConnection();
        // The panel is used after this wait without a null check. That rests on the guard ending
        // the task when the panel goes, so a further wait added here has to pass through it too.
        AppModel::DropboxTest outcome = co_await guard(std::move(testing));
        panel->state_.results = connectiontestpanel::resultsOf(outcome.measurements);
        panel->state_.why = outcome.message;
        // A finished test has stored its outcome by now.
        panel->state_.last = loadPlaySpeedTest(*panel->actions_.model().services().settings);
        // Cleared before show_(), which reads it for the button, and needed for start() to accept
        // another click.
        panel->state_.running = false;
        panel->show_();
    }
};

ConnectionTestPanel::ConnectionTestPanel(SettingsActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), button_(new QPushButton(this)),
      line_(kit::plainLabel({}, kit::font(11), Palette::inkMuted, this)) {
    setObjectName(QStringLiteral("connectionTest"));
    kit::tint(line_, Palette::inkMuted);
    // Lets the line tell of the stored test before this panel has run one.
    state_.last = loadPlaySpeedTest(*actions_.model().services().settings);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->addWidget(kit::plainLabel(QStringLiteral("Playing from Dropbox"), kit::font(13), Palette::ink), 1);
    row->addWidget(button_);
    stack->addLayout(row);
    line_->setWordWrap(true);
    stack->addWidget(line_);
    button_->setObjectName(QStringLiteral("testConnection"));
    button_->setToolTip(kit::tooltip(ConnectionTestLine::buttonTip()));
    connect(button_, &QPushButton::clicked, this, &ConnectionTestPanel::start);
    show_();
}

void ConnectionTestPanel::start() {
    if (state_.running) return;
    state_.running = true;
    // The last run's message goes at once; its results stay until the new ones replace them.
    state_.why.reset();
    show_();
    // Owned by the panel: closing the settings drops the outcome, never the test.
    spawnMain(this, [panel = QPointer<ConnectionTestPanel>(this)](TaskGuard guard) {
        return ConnectionTestRun::body(std::move(guard), panel);
    });
}

void ConnectionTestPanel::show_() {
    button_->setText(kit::menuText(state_.buttonTitle()));
    button_->setEnabled(state_.buttonEnabled());
    line_->setText(state_.text());
}

}  // namespace sonark
