#pragma once

// The player's look-up of a clip's kept sound. The player asks on the main
// thread as it starts a Dropbox clip, where the library may not be read: the
// names the library gives kept sounds are read off the main thread after
// each reload and held here, and a look-up only joins a held name to the
// sound folder and sees that the file is there.
#include "core/Rows.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace sonark {

class AppModel;

class KeptSoundLookup final : public QObject {
    Q_OBJECT

public:
    // The model's one look-up, made on first use; it reads the names again
    // whenever a reload publishes.
    static KeptSoundLookup& of(AppModel& model);

    // The kept sound of the clip's video, or of one of its copies, in the
    // data folder's "Dropbox Sound" folder, when the library names one for
    // the video's current revision and the file exists; the file is marked
    // used off the main thread. None otherwise, also before the first read
    // or without a library. Main thread; never fails.
    std::optional<QString> file(const Clip& clip) const;

    // Reads the names again off the main thread; a read asked while one runs
    // follows it. Main thread.
    void refresh();

    // Tests: whether a read runs or is owed, and whether a use is being marked.
    bool refreshing() const { return reading_; }
    bool marking() const { return marks_->load() > 0; }

private:
    explicit KeptSoundLookup(AppModel& model);
    void readDone(quint64 turn, QHash<QString, QString> names, bool read);

    QPointer<AppModel> model_;
    QHash<QString, QString> names_;
    quint64 turn_ = 0;
    bool reading_ = false;
    bool readAgain_ = false;
    std::shared_ptr<std::atomic<int>> marks_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace sonark
