/*
 * Runs the model's tag and note coroutines as main-thread tasks. Reads are spawned for the
 * caller's owner and end in a callback, while edits are spawned for the model and so do not depend
 * on the bar that asked. Each task holds the model by QPointer and does nothing if it is gone at
 * the start. Note saves also leave their handle in a NoteSaves child of the model, which
 * finishNoteSaves waits on.
 */
#include "model/review/NotesCalls.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace sonark::NotesCalls {

namespace {

// The coroutines are static functions with parameters by value, so what they need lives in their
// own frame. A lambda that was itself a coroutine would lose its captures once the lambda object
// is destroyed; the lambdas below therefore only forward to these.
struct NotesSteps {
    static QCoro::Task<void> load(TaskGuard guard, QPointer<AppModel> model, Clip clip,
                                  std::function<void(Loaded)> done) {
        if (!model) co_return;
        QCoro::Task<Loaded> loading = model->loadNotes(std::move(clip));
        Loaded got = co_await guard(std::move(loading));
        done(std::move(got));
    }
    static QCoro::Task<void> suggest(TaskGuard guard, QPointer<AppModel> model, IndexTags::TagKind kind, QString typed,
                                     std::function<void(QStringList)> done) {
        if (!model) co_return;
        QCoro::Task<QStringList> asking = model->tagSuggestions(kind, std::move(typed));
        QStringList got = co_await guard(std::move(asking));
        done(std::move(got));
    }
    static QCoro::Task<void> edit(TaskGuard guard, QPointer<AppModel> model,
                                  std::function<QCoro::Task<void>(AppModel&)> start) {
        if (!model) co_return;
        QCoro::Task<void> editing = start(*model);
        co_await guard(std::move(editing));
    }
};

TaskHandle startEdit(AppModel& model, std::function<QCoro::Task<void>(AppModel&)> start) {
    return spawnMain(&model, [model = QPointer<AppModel>(&model), start = std::move(start)](TaskGuard guard) {
        return NotesSteps::edit(std::move(guard), model, start);
    });
}

// The note saves under way, kept on the model.
class NoteSaves final : public QObject {
public:
    explicit NoteSaves(QObject* parent) : QObject(parent) {}
    std::vector<TaskHandle> running;
    void prune() {
        std::erase_if(running, [](const TaskHandle& task) { return task.isFinished(); });
    }
};

NoteSaves& noteSaves(AppModel& model) {
    // NoteSaves has no Q_OBJECT, so findChild cannot search for the type itself: the child is
    // found by name and then checked with dynamic_cast. As a child of the model it is deleted with
    // it.
    static const QString name = QStringLiteral("sonarkNoteSaves");
    if (auto* found = model.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        if (auto* saves = dynamic_cast<NoteSaves*>(found)) return *saves;
    auto* made = new NoteSaves(&model);
    made->setObjectName(name);
    return *made;
}

}  // namespace

TaskHandle load(QObject* owner, AppModel& model, Clip clip, std::function<void(Loaded)> done) {
    return spawnMain(owner, [model = QPointer<AppModel>(&model), clip = std::move(clip),
                             done = std::move(done)](TaskGuard guard) {
        return NotesSteps::load(std::move(guard), model, clip, done);
    });
}

TaskHandle suggest(QObject* owner, AppModel& model, IndexTags::TagKind kind, QString typed,
                   std::function<void(QStringList)> done) {
    return spawnMain(owner, [model = QPointer<AppModel>(&model), kind, typed = std::move(typed),
                             done = std::move(done)](TaskGuard guard) {
        return NotesSteps::suggest(std::move(guard), model, kind, typed, done);
    });
}

void addTag(AppModel& model, IndexTags::TagKind kind, QString value, Clip clip) {
    startEdit(model, [kind, value = std::move(value), clip = std::move(clip)](AppModel& m) {
        return m.addTag(kind, value, clip);
    });
}

void removeTag(AppModel& model, IndexTags::TagKind kind, QString value, Clip clip) {
    startEdit(model, [kind, value = std::move(value), clip = std::move(clip)](AppModel& m) {
        return m.removeTag(kind, value, clip);
    });
}

void saveNote(AppModel& model, QString text, Clip clip) {
    NoteSaves& saves = noteSaves(model);
    // Finished handles are dropped at each new save, so the list does not grow over a long
    // session.
    saves.prune();
    // Of the edits, only note saves are kept; finishNoteSaves does not wait for tags or an undo.
    saves.running.push_back(startEdit(
        model, [text = std::move(text), clip = std::move(clip)](AppModel& m) { return m.saveNote(text, clip); }));
}

void undoEdit(AppModel& model) {
    startEdit(model, [](AppModel& m) { return m.undoNotesEdit(); });
}

bool finishNoteSaves(AppModel& model, std::chrono::milliseconds bound) {
    NoteSaves& saves = noteSaves(model);
    saves.prune();
    if (saves.running.empty()) return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The nested loop runs arbitrary events, which may destroy the model and this list with it.
    // After the loop only `held` may be used, not `saves`.
    const QPointer<NoteSaves> held(&saves);
    for (const TaskHandle& task : saves.running)
        task.onFinished(&loop, [&loop, held] {
            if (!held) return loop.quit();
            held->prune();
            if (held->running.empty()) loop.quit();
        });
    limit.start(bound);
    loop.exec();
    if (!held) return true;
    // The loop may have ended by the time limit, so the list is counted anew: with three saves and
    // two finished in time the answer is false.
    held->prune();
    return held->running.empty();
}

}  // namespace sonark::NotesCalls
