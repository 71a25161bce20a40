#include "screens/window/WindowActions.h"

#include "model/AppModel.h"
#include "model/finds/WindowAsks.h"
#include "screens/kit/logic/Texts.h"

#include <QAction>
#include <QWidget>

namespace sonark {

WindowActions::WindowActions(AppModel& model, QWidget* window) : QObject(window) {
    scan_ = new QAction(kit::menuText(QStringLiteral("Scan")), this);
    scan_->setObjectName(QStringLiteral("scanAction"));
    scan_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(scan_, &QAction::triggered, &model, [&model] { model.toggleScan(); });
    window->addAction(scan_);

    find_ = new QAction(kit::menuText(QStringLiteral("Find")), this);
    find_->setObjectName(QStringLiteral("findAction"));
    find_->setShortcut(QKeySequence::Find);
    connect(find_, &QAction::triggered, &model, [&model] { WindowAsks::askSearchFocus(model); });
    window->addAction(find_);
}

QString WindowActions::keyText(const QAction* action) {
    return action->shortcut().toString(QKeySequence::NativeText);
}

}  // namespace sonark
