#include "model/player/KeptSoundLookup.h"

#include "index/Index.h"
#include "index/IndexLinks.h"
#include "model/AppModel.h"
#include "model/Runtime.h"
#include "recognition/KeptSound.h"

#include <QDir>
#include <QFileInfo>

namespace sonark {

namespace kept_sound_lookup {

QCoro::Task<void> readNames(TaskGuard guard, QPointer<KeptSoundLookup> self, std::shared_ptr<Index> index,
                            std::function<void(QHash<QString, QString>, bool)> done) {
    QHash<QString, QString> names;
    bool read = false;
    try {
        QFuture<QHash<QString, QString>> reading = offMain([index] { return index->links().keptSoundNames(); });
        names = co_await guard(std::move(reading));
        read = true;
    } catch (const TaskEnded&) {
        co_return;
    } catch (...) {
        // A failed read keeps the names held: the next reload reads again.
    }
    if (self) done(std::move(names), read);
}

}  // namespace kept_sound_lookup

KeptSoundLookup& KeptSoundLookup::of(AppModel& model) {
    if (auto* lookup = model.findChild<KeptSoundLookup*>(QString(), Qt::FindDirectChildrenOnly)) return *lookup;
    return *new KeptSoundLookup(model);
}

KeptSoundLookup::KeptSoundLookup(AppModel& model) : QObject(&model), model_(&model) {
    // Every reload publishes its counts; a library opened or closed changes
    // what can be named.
    connect(&model, &AppModel::changed, this, [this](AppField field) {
        if (field == AppField::counts || field == AppField::index || field == AppField::clips) refresh();
    });
    refresh();
}

void KeptSoundLookup::refresh() {
    if (!model_) return;
    if (reading_) {
        readAgain_ = true;
        return;
    }
    const std::shared_ptr<Index> index = model_->index();
    if (!index) {
        names_.clear();
        return;
    }
    reading_ = true;
    const quint64 turn = ++turn_;
    const QPointer<KeptSoundLookup> self(this);
    auto done = [self, turn](QHash<QString, QString> names, bool read) {
        if (self) self->readDone(turn, std::move(names), read);
    };
    TaskHandle reading = spawnMain(this, [self, index, done](TaskGuard guard) {
        return kept_sound_lookup::readNames(std::move(guard), self, index, done);
    });
    // A read that ended without an answer (its owner stopping) frees the turn.
    reading.onFinished(this, [self, turn] {
        if (self) self->readDone(turn, {}, false);
    });
}

void KeptSoundLookup::readDone(quint64 turn, QHash<QString, QString> names, bool read) {
    // Only the read running now ends its turn, once.
    if (turn != turn_ || !reading_) return;
    reading_ = false;
    if (read) names_ = std::move(names);
    if (readAgain_) {
        readAgain_ = false;
        refresh();
    }
}

std::optional<QString> KeptSoundLookup::file(const Clip& clip) const {
    if (!model_ || !model_->index()) return std::nullopt;
    QStringList videoIDs{clip.videoID};
    for (const ClipCopy& copy : clip.copies)
        if (!videoIDs.contains(copy.videoID)) videoIDs.append(copy.videoID);
    // The folder of the data folder the model opened: the program's when none was named.
    const QString folder = model_->dataFolder.isEmpty() ? KeptSoundCache::shared().folder()
                                                        : QDir(model_->dataFolder).filePath(QStringLiteral("Dropbox Sound"));
    for (const QString& id : videoIDs) {
        const auto name = names_.constFind(id);
        if (name == names_.constEnd()) continue;
        const QString path = folder + u'/' + *name;
        if (!QFileInfo::exists(path)) continue;
        // Marks the row used, so that the trim keeps what is played.
        ++*marks_;
        QFuture<void> marking = offMain([index = model_->index(), id, marks = marks_] {
            index->links().keptSoundFile({id});
            --*marks;
        });
        Q_UNUSED(marking);
        return path;
    }
    return std::nullopt;
}

}  // namespace sonark
