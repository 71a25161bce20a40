#pragma once

#include <QHash>
#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <map>
#include <mutex>

namespace sonark {

// The process-wide table of sound reads in flight: for each running read (by
// its read id) the text of the stage it is in. The scan's own reads and the
// remote reader note their stages here, so that a stop that takes long can say
// what it waits for. Every operation holds the lock for the map operation
// only; it is a leaf lock.
class ReadStages {
public:
    // The one table of the process, made on first use and never destroyed
    // (abandoned reads may still drop their notes at exit).
    static ReadStages& shared();

    // Adds or replaces the read's stage.
    void set(const QUuid& read, const QString& stage);
    // Drops the read's note; an id without one changes nothing.
    void remove(const QUuid& read);
    QHash<QUuid, QString> stages() const;
    // The number of reads in flight per stage text.
    std::map<QString, qint64> countByStage() const;

    // One read's note: the read id is made with the first stage, and the note
    // is dropped with the object.
    class Note {
    public:
        Note() : Note(ReadStages::shared()) {}
        explicit Note(ReadStages& table) : table_(&table) {}
        ~Note();
        Note(const Note&) = delete;
        Note& operator=(const Note&) = delete;

        void set(const QString& stage);
        // The read id; null before the first stage.
        const QUuid& id() const { return id_; }

    private:
        ReadStages* table_;
        QUuid id_;
    };

private:
    mutable std::mutex lock_;
    QHash<QUuid, QString> stages_;
};

}  // namespace sonark
