#include "app/SettingsWindowHost.h"

#include "screens/kit/logic/Texts.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace sonark {

SettingsWindowHost::SettingsWindowHost(AppModel& model, QObject* parent) : QObject(parent), model_(model) {}

SettingsWindowHost::~SettingsWindowHost() { delete window_; }

void SettingsWindowHost::show() {
    if (!window_) {
        // A tool window: it is not a main window, so closing the main window
        // with only this one open still counts as the last window closed.
        auto* window = new QWidget(nullptr, Qt::Tool);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setObjectName(QStringLiteral("settings"));
        window->setWindowTitle(kit::windowTitle(QStringLiteral("Settings — Sonark")));
        auto* layout = new QVBoxLayout(window);
        auto* label = new QLabel(QStringLiteral("Settings"), window);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        window->resize(560, 420);
        window_ = window;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace sonark
