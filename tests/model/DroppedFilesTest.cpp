/*
 * Drops files and folders onto an AppModel and checks which library sources and queued imports
 * come out. Each test writes a small tree, passes its paths to drop, which waits for the model's
 * task, and then polls the sources table and the import queue until both show the expected counts.
 * The question hook set in the constructor turns down broad folders and leaves its record in
 * asked, so a test can tell whether a question was raised and for which list.
 */
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <QDir>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

// Drops on a small temp tree, with a question hook that records what it was
// asked and says no to broad folders only.
class DroppedFiles : public test::LibraryTest {
protected:
    struct Asked {
        QStringList folders;
        QString noun;
    };

    // The tests count imports while they are queued, so the runner is held before the first drop.
    DroppedFiles() {
        writeField(model.index).set(index);
        model.runnerHeld = true;
        model.confirmBroad = [this](QStringList folders, QString noun, FolderWalker::Kind) -> QCoro::Task<bool> {
            const bool broad = AppModel::firstBroadFolder(folders).has_value();
            // Only broad lists are recorded, so an empty asked means that no broad folder was put
            // to the hook, not that the hook was never called.
            if (broad) asked.push_back({folders, noun});
            return answer(!broad);
        };
    }
    // A separate coroutine with a by-value parameter keeps the answer in its own frame. The hook
    // itself is a plain lambda and is done with its captures when it returns.
    static QCoro::Task<bool> answer(bool yes) { co_return yes; }

    QString tree(const QString& rel, const QStringList& files) {
        const QString path = dir.file(rel);
        QDir().mkpath(path);
        for (const QString& file : files) test::writeFile(path + QLatin1Char('/') + file);
        return path;
    }
    // ASSERT_TRUE returns from this helper only, so after a timeout the calling test still runs
    // its own checks.
    void drop(const QStringList& paths, std::optional<AppModel::FolderKind> kind) {
        const TaskHandle task = model.addDropped(paths, kind);
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    qint64 sourcesOf(const char* kind) {
        return count(QStringLiteral("SELECT COUNT(*) FROM sources WHERE kind='%1'").arg(QLatin1String(kind)).toUtf8().constData());
    }

    // Declared before model, so it outlives the hook that writes into it; kit must also come
    // first, because model is built from its services.
    std::vector<Asked> asked;
    test::ModelKit kit;
    AppModel model{kit.services};
};

TEST_F(DroppedFiles, EachDropBecomesTheRightAdds) {
    using K = AppModel::FolderKind;
    const QStringList twoEach{"a.wav", "b.mp3", "c.mov", "d.mp4"};
    const QStringList moreAudio{"a.wav", "b.mp3", "c.flac", "d.mov", "e.mp4"};
    struct Case {
        const char* name;
        QStringList files;  // written into a fresh folder "drop"
        QStringList dropped;  // relative to it; "." is the folder itself
        std::optional<K> kind;
        qint64 footage;
        qint64 tracks;
        qsizetype imports;
    };
    // An explicit kind beats the content: a folder with only a video still becomes a track source
    // when dropped as one. Without a kind the majority decides, so 3 audio against 2 videos gives
    // tracks and 2 against 2 gives footage. Two videos from one folder make one source.
    const std::vector<Case> table{
        {"two videos of one folder", {"a.mov", "b.MP4"}, {"a.mov", "b.MP4"}, std::nullopt, 1, 0, 0},
        {"track kind, only videos", {"a.mov"}, {"."}, K::trackFolder, 0, 1, 1},
        {"video kind, only audio", {"a.wav"}, {"."}, K::footageFolder, 1, 0, 0},
        {"no kind, 3 audio 2 videos", moreAudio, {"."}, std::nullopt, 0, 1, 1},
        {"no kind, tie goes to footage", twoEach, {"."}, std::nullopt, 1, 0, 0},
        {"upper-case M4A", {"X.M4A"}, {"X.M4A"}, std::nullopt, 0, 1, 1},
        {"a text file", {"notes.txt"}, {"notes.txt"}, std::nullopt, 0, 0, 0},
        {"only missing paths", {}, {"gone.mov", "gone.wav", "gone"}, std::nullopt, 0, 0, 0},
    };
    // Each row gets its own folder, drop1, drop2 and so on, so files from an earlier row cannot
    // sway the majority.
    int round = 0;
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM sources");
        writeField(model.jobs).set({});
        const QString folder = tree(QStringLiteral("drop%1").arg(++round), c.files);
        QStringList paths;
        for (const QString& rel : c.dropped) paths << (rel == QLatin1String(".") ? folder : folder + QLatin1Char('/') + rel);
        drop(paths, c.kind);
        ASSERT_TRUE(waitUntil([&] { return sourcesOf("videos") == c.footage && sourcesOf("tracks") == c.tracks; }));
        ASSERT_TRUE(waitUntil([&] { return test::queuedImports(model).size() == c.imports; }));
        EXPECT_TRUE(asked.empty());
    }
}

TEST_F(DroppedFiles, ADeclinedHomeFolderSkipsOnlyItsList) {
    const QString music = tree(QStringLiteral("music"), {QStringLiteral("song.wav")});
    // The list is split by content: the song goes to tracks although the drop asks for footage.
    // Declining the home folder therefore loses the video list, while the song still gives one
    // source and one import.
    drop({QDir::homePath(), music + QStringLiteral("/song.wav")}, AppModel::FolderKind::footageFolder);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].folders, QStringList{QDir::homePath()});
    EXPECT_EQ(asked[0].noun, QStringLiteral("video"));
    ASSERT_TRUE(waitUntil([&] { return sourcesOf("tracks") == 1 && test::queuedImports(model).size() == 1; }));
    EXPECT_EQ(sourcesOf("videos"), 0);

    asked.clear();
    drop({QDir::homePath()}, AppModel::FolderKind::trackFolder);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].noun, QStringLiteral("audio file"));
    // Still the one source from the first drop; the declined folder added none.
    EXPECT_EQ(sourcesOf("tracks"), 1);
}

}  // namespace
}  // namespace sonark
