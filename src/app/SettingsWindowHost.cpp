#include "app/SettingsWindowHost.h"

#include "screens/kit/logic/Texts.h"
#include "screens/settings/SettingsView.h"

#include <QVBoxLayout>
#include <QWidget>

namespace sonark {

SettingsWindowHost::SettingsWindowHost(AppModel& model, QObject* parent) : QObject(parent), model_(model) {}

SettingsWindowHost::~SettingsWindowHost() { delete window_; }

SettingsView* SettingsWindowHost::form() const { return form_; }

void SettingsWindowHost::show() {
    if (!window_) {
        // A tool window: it is not a main window, so closing the main window
        // with only this one open still counts as the last window closed.
        auto* window = new QWidget(nullptr, Qt::Tool);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setObjectName(QStringLiteral("settings"));
        window->setWindowTitle(kit::windowTitle(QStringLiteral("Settings — Sonark")));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        form_ = new SettingsView(model_, nullptr, window);
        layout->addWidget(form_);
        window->resize(form_->width(), SettingsView::formMinHeight);
        window_ = window;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace sonark
