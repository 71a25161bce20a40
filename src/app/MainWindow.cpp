#include "app/MainWindow.h"

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "screens/kit/logic/Texts.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace sonark {

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(kit::windowTitle(QStringLiteral("Sonark")));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addStretch();
    headline_ = new QLabel(central);
    line_ = new QLabel(central);
    for (QLabel* label : {headline_, line_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
    setCentralWidget(central);

    auto* quit = new QAction(kit::menuText(QStringLiteral("Quit Sonark")), this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::quitAsked);
    addAction(quit);
    auto* settings = new QAction(kit::menuText(QStringLiteral("Settings…")), this);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &MainWindow::settingsAsked);
    addAction(settings);

    connect(&model_, &AppModel::changed, this, [this](AppField field) {
        if (field == AppField::loadProblem || field == AppField::openingLine || field == AppField::index) refresh();
    });
    refresh();
}

void MainWindow::refresh() {
    QString headline;
    QString line;
    if (const auto& problem = model_.loadProblem()) {
        headline = problem->title;
        line = problem->line;
    } else if (!model_.index()) {
        headline = QStringLiteral("Opening your library…");
        line = model_.openingLine().value_or(QString());
    }
    if (headline_->text() != headline) headline_->setText(headline);
    if (line_->text() != line) line_->setText(line);
}

void MainWindow::placeOnScreen() {
    const QByteArray kept = model_.services().settings->data(geometryKey);
    const bool restored = !kept.isEmpty() && restoreGeometry(kept);
    QScreen* screen = restored ? this->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, defaultSize.width(), defaultSize.height());
    // Never larger than the screen, even where the least size does not fit.
    setMinimumSize(leastSize.boundedTo(room.size()));
    QSize size = restored ? this->size() : defaultSize;
    size = size.expandedTo(minimumSize()).boundedTo(room.size());
    QRect frame(restored ? pos() : QPoint(), size);
    if (!restored) frame.moveCenter(room.center());
    frame.moveLeft(std::clamp(frame.left(), room.left(), room.right() - size.width() + 1));
    frame.moveTop(std::clamp(frame.top(), room.top(), room.bottom() - size.height() + 1));
    resize(frame.size());
    move(frame.topLeft());
}

void MainWindow::keepGeometry() { model_.services().settings->set(geometryKey, saveGeometry()); }

void MainWindow::closeEvent(QCloseEvent* event) {
    keepGeometry();
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    emit shownAgain();
}

}  // namespace sonark
