/*
 * Keeps the stage text of each running read in one mutex-guarded hash. A Note makes its id at its
 * first set(), replaces that entry on later ones, and removes it when destroyed.
 */
#include "scan/ReadStages.h"

namespace sonark {

ReadStages& ReadStages::shared() {
    static ReadStages* const table = new ReadStages;
    return *table;
}

void ReadStages::set(const QUuid& read, const QString& stage) {
    std::lock_guard guard(lock_);
    stages_.insert(read, stage);
}

void ReadStages::remove(const QUuid& read) {
    std::lock_guard guard(lock_);
    stages_.remove(read);
}

QHash<QUuid, QString> ReadStages::stages() const {
    std::lock_guard guard(lock_);
    return stages_;
}

std::map<QString, qint64> ReadStages::countByStage() const {
    std::lock_guard guard(lock_);
    std::map<QString, qint64> counts;
    // A stage seen for the first time starts from zero, so only stages in use appear.
    for (const QString& stage : stages_) counts[stage] += 1;
    return counts;
}

ReadStages::Note::~Note() {
    if (!id_.isNull()) table_->remove(id_);
}

void ReadStages::Note::set(const QString& stage) {
    if (id_.isNull()) id_ = QUuid::createUuid();
    table_->set(id_, stage);
}

}  // namespace sonark
