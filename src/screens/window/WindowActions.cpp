/*
 * Builds one QAction per MenuModel command when constructed, then lets a ViewBinding rerun refresh
 * whenever a watched model field or the undo stack changes. A triggered action goes to run, which
 * switches screen, calls the model, calls a hook the window filled in, or hands edit commands to
 * editCommand. The menu bar shows these same QAction objects, so one refresh updates keys, menus
 * and buttons together. MenuModel supplies titles, keys and enabled states, while undo and redo
 * take theirs from the undo stack. The covered flag is applied last and overrides both.
 */
#include "screens/window/WindowActions.h"

#include "exports/SendRequest.h"
#include "model/AppModel.h"
#include "model/finds/WindowAsks.h"
#include "model/jobs/Jobs.h"
#include "screens/commands/logic/WindowDrop.h"
#include "screens/kit/UndoStackRegistrar.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/window/Panels.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUndoStack>
#include <QUrl>
#include <QWidget>

namespace sonark {

namespace {

using C = MenuModel::Command;

// Null when the model has no registrar or holds one that is not a kit::UndoStackRegistrar. Callers
// must test the result; without a stack, undo and redo stay disabled.
QUndoStack* undoStackOf(const AppModel& model) {
    const auto registrar = std::dynamic_pointer_cast<kit::UndoStackRegistrar>(model.undoRegistrar);
    return registrar ? registrar->stack() : nullptr;
}

// A null widget gives false, because qobject_cast of null is null. Callers can therefore pass
// QApplication::focusWidget() without testing it first.
bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// Object names that tests and the screenshot tour find the actions by.
QString objectNameOf(C command) {
    // The default name is made from the enum's number, so inserting or reordering commands in
    // MenuModel::Command changes the names of the ones after it.
    switch (command) {
    case C::toggleScan: return QStringLiteral("scanAction");
    case C::find: return QStringLiteral("findAction");
    default: return QStringLiteral("command%1").arg(static_cast<int>(command));
    }
}

}  // namespace

// The actions come from a default State, so MenuModel::items must list a command here whatever its
// state. One that appeared only in a later state would have no action for refresh to find. The
// actions are children of this object, which is itself a child of the window.
WindowActions::WindowActions(AppModel& model, QWidget* window) : QObject(window), model_(model), window_(window) {
    for (const MenuModel::Menu& menu : MenuModel::items(MenuModel::State{}))
        for (const MenuModel::Item& item : menu.items) {
            auto* action = new QAction(kit::menuText(item.title), this);
            action->setObjectName(objectNameOf(item.command));
            // Copied out of the item so that the lambda holds its own value: the menu list is a
            // temporary that is gone once the constructor's loop ends.
            const C command = item.command;
            connect(action, &QAction::triggered, this, [this, command] { run(command); });
            // Quit works from every window of the program.
            if (command == C::quit) action->setShortcutContext(Qt::ApplicationShortcut);
            if (command == C::sendNote) action->setEnabled(false);
            actions_[command] = action;
            window->addAction(action);
        }
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    // These are the fields whose changes bring the menus up to date. When MenuModel::state starts
    // to read another one, add it here, or titles and enabled states lag until some listed field
    // changes.
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::screen, AppField::clips, AppField::songs, AppField::selectedSongID,
                     AppField::selectedClipIDs, AppField::clipSort, AppField::runner, AppField::counts,
                     AppField::engine, AppField::scanPhase, AppField::searchFieldFocused, AppField::showExport,
                     AppField::retrack, AppField::selectedTrackIDs, AppField::releases, AppField::releaseOfTrack});
    // refresh also reads the undo stack, which signals for itself. The connection is made once, to
    // the stack found now, so the model's registrar has to be set before this object is built.
    if (QUndoStack* stack = undoStackOf(model_)) {
        connect(stack, &QUndoStack::canUndoChanged, binding_, &kit::ViewBinding::refreshLater);
        connect(stack, &QUndoStack::canRedoChanged, binding_, &kit::ViewBinding::refreshLater);
    }
    // The loop above gives the actions no shortcuts; their keys arrive with this first refresh.
    binding_->refreshNow();
}

// Null for a command that appears in no menu, so test the result unless the command is known to be
// listed.
QAction* WindowActions::action(MenuModel::Command command) const {
    const auto found = actions_.find(command);
    return found != actions_.end() ? found->second : nullptr;
}

// Call it once per menu bar, since a second call would append the menus again. Entries appear in
// MenuModel's order.
void WindowActions::fillMenuBar(QMenuBar* bar) {
    for (const MenuModel::Menu& menu : MenuModel::items(MenuModel::state(model_))) {
        QMenu* shown = bar->addMenu(kit::menuText(menu.title));
        // Built from the raw title, not from the kit::menuText result that is shown: a title
        // "File" gives the name "menuFile".
        shown->setObjectName(QStringLiteral("menu") + menu.title);
        for (const MenuModel::Item& item : menu.items) {
            if (item.separatorBefore) shown->addSeparator();
            shown->addAction(action(item.command));
        }
    }
}

void WindowActions::refresh() {
    const QUndoStack* stack = undoStackOf(model_);
    for (const MenuModel::Menu& menu : MenuModel::items(MenuModel::state(model_)))
        for (const MenuModel::Item& item : menu.items) {
            // at() throws std::out_of_range for a command the constructor did not see, whereas
            // action() would return null.
            QAction* action = actions_.at(item.command);
            const QString title = kit::menuText(item.title);
            if (action->text() != title) action->setText(title);
            // MenuModel writes keys in Qt's portable form, the same on each desktop and in each
            // language. An empty key gives an empty sequence, which removes the shortcut.
            const QKeySequence key(item.key, QKeySequence::PortableText);
            if (action->shortcut() != key) action->setShortcut(key);
            action->setVisible(item.shown);
            bool enabled = item.enabled;
            // The order matters: the model's value first, then the stack's answer for undo and
            // redo, then the covered rule, which must come last so that nothing turns a command
            // back on beneath the overlay.
            if (item.command == C::undo) enabled = stack && stack->canUndo();
            if (item.command == C::redo) enabled = stack && stack->canRedo();
            if (covered_ && item.command != C::quit && item.command != C::settings && item.command != C::about)
                enabled = false;
            action->setEnabled(enabled);
        }
    // The loop has just put MenuModel's plain titles back, so this has to follow it. With an
    // undoText of "Rename" the entry reads "Undo Rename"; with nothing to undo, or a step without
    // a text, it reads "Undo".
    if (stack) {
        action(C::undo)->setText(kit::menuText(stack->canUndo() && !stack->undoText().isEmpty()
                                                   ? QStringLiteral("Undo ") + stack->undoText()
                                                   : QStringLiteral("Undo")));
        action(C::redo)->setText(kit::menuText(stack->canRedo() && !stack->redoText().isEmpty()
                                                   ? QStringLiteral("Redo ") + stack->redoText()
                                                   : QStringLiteral("Redo")));
    }
}

// The flag is kept as well as applied, so refreshes that the binding runs while the window is
// covered respect it too.
void WindowActions::setCovered(bool covered) {
    covered_ = covered;
    refresh();
}

// A command that stands for a screen is finished before the switch and needs no case there. The
// hooks and the panels pointer are optional: while one is unset, its command does nothing.
void WindowActions::run(C command) {
    if (const auto screen = MenuModel::screenOf(command)) {
        model_.setScreen(*screen);
        return;
    }
    switch (command) {
    case C::addFootage:
        if (panels) panels->chooseFootageFolders();
        break;
    case C::addTrackFolder:
        if (panels) panels->chooseTrackFolders();
        break;
    case C::addTrackFiles:
        if (panels) panels->chooseTrackFiles();
        break;
    case C::addPhotos: model_.addPhotosSource(); break;
    case C::addLink:
        if (panels) panels->addLink();
        break;
    // The scope is taken from the screen shown at the moment of the command, as is the report's
    // target below.
    case C::exportClips: model_.openExport(MenuModel::exportScope(model_.screen())); break;
    case C::report:
        if (panels) panels->saveReport(MenuModel::reportTarget(model_.screen()));
        break;
    case C::quit:
        if (quit) quit();
        break;
    case C::settings:
        if (settings) settings();
        break;
    case C::about:
        if (about) about();
        break;
    case C::undo:
    case C::redo:
    case C::cut:
    case C::copy:
    case C::paste:
    case C::selectAll: editCommand(command); break;
    case C::find: WindowAsks::askSearchFocus(model_); break;
    case C::toggleScan: model_.toggleScan(); break;
    case C::stop: model_.stopWithQuestion(); break;
    case C::matchAgain: model_.enqueue(Job::rematch(true)); break;
    case C::sendToPhone: SendRequest::make(model_, MenuModel::sendTargets(model_)); break;
    case C::sendNote: break;
    // The answers act on the clip actions of the moment the command runs.
    case C::yes:
        // With no clip actions at that moment the command has no effect, and the same holds for
        // the three answers that follow.
        if (const auto actions = model_.clipActions()) actions->yes();
        break;
    case C::notIt:
        if (const auto actions = model_.clipActions()) actions->notIt();
        break;
    case C::different:
        if (const auto actions = model_.clipActions()) actions->different();
        break;
    case C::clearAnswer:
        if (const auto actions = model_.clipActions()) actions->clear();
        break;
    case C::nextToReview: model_.nextToReview(); break;
    case C::playPause:
        if (playPause) playPause();
        break;
    case C::backToMoment:
        // Needs both a focused clip and the player's hook; with either one absent nothing happens.
        if (const auto clip = model_.focusedClip(); clip && backToMoment) backToMoment(*clip);
        break;
    case C::showInFiles:
        if (const auto clip = model_.focusedClip()) model_.revealClip(*clip);
        break;
    default: break;
    }
}

// Undo and redo go to the focused text field or else to the model's stack. The other edit commands
// go to the focused widget by slot name, except a paste outside a text field, which is read as
// files.
void WindowActions::editCommand(C command) {
    if (command == C::undo || command == C::redo) {
        QWidget* focus = QApplication::focusWidget();
        // A text field undoes its own typing.
        if (isTextField(focus)) {
            QMetaObject::invokeMethod(focus, command == C::undo ? "undo" : "redo");
            return;
        }
        if (QUndoStack* stack = undoStackOf(model_)) command == C::undo ? stack->undo() : stack->redo();
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (command == C::paste && !isTextField(focus)) {
        // Files pasted into the window are added as if dropped on it.
        const QMimeData* data = QApplication::clipboard()->mimeData();
        // Links that are not local files are passed over. If none remain, the paste ends here and
        // is not offered to the focused widget.
        QStringList paths;
        if (data)
            for (const QUrl& url : data->urls())
                if (url.isLocalFile()) paths << url.toLocalFile();
        if (!paths.isEmpty()) model_.addDropped(paths, WindowDrop::hint(model_.screen()));
        return;
    }
    if (!focus) return;
    const char* slot = command == C::cut ? "cut" : command == C::copy ? "copy" : command == C::paste ? "paste" : "selectAll";
    // Looks for the slot by its normalized signature, such as "copy()". A widget without it leaves
    // the command without effect; calling invokeMethod blindly would make Qt log a warning.
    if (focus->metaObject()->indexOfMethod(QMetaObject::normalizedSignature((QByteArray(slot) + "()").constData())) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

// Empty when the action has no shortcut. The action itself must not be null.
QString WindowActions::keyText(const QAction* action) {
    return action->shortcut().toString(QKeySequence::NativeText);
}

}  // namespace sonark
