// The player's look-up of kept sound: names read from a real library off the
// main thread after a reload, joined to the data folder's sound folder and
// given only while the file is there.
#include "index/IndexLinks.h"
#include "index/MainThreadUses.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"
#include "model/player/KeptSoundLookup.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark::kept_sound_lookup_test {

using test::waitUntil;

class KeptSoundLookupTest : public test::LibraryTest {
protected:
    KeptSoundLookupTest() {
        addSource(QStringLiteral("s1"), QStringLiteral("dropbox"));
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = dir.path();
        QDir(dir.path()).mkpath(QStringLiteral("Dropbox Sound"));
    }
    // The marking of a use reads the library's clock, which goes with the fixture.
    ~KeptSoundLookupTest() override {
        EXPECT_TRUE(waitUntil([&] { return !KeptSoundLookup::of(*model).marking(); }));
    }
    void addKept(const QString& video, const QString& rev, const QString& file, bool onDisk = true) {
        addVideo({.id = video, .source = QStringLiteral("s1"), .status = 1});
        db().run("UPDATE videos SET rev=? WHERE id=?", {rev, video});
        index->links().keepSound({file, rev, 10}, video);
        if (onDisk) {
            QFile out(soundPath(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("sound");
        }
    }
    QString soundPath(const QString& file) const { return dir.path() + QStringLiteral("/Dropbox Sound/") + file; }
    // The library handed to the model, as its opening does; the names are
    // read once the read it starts has ended.
    void openLibrary() {
        writeField(model->index).set(index);
        settle();
    }
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !KeptSoundLookup::of(*model).refreshing(); }));
    }
    // Asked as the player asks: on the main thread, where no statement may run.
    std::optional<QString> lookUp(const Clip& clip) {
        const MainThreadUsesSetAside checked;
        return model->keptSoundFile(clip);
    }
    static Clip clipOf(const QString& video, const QStringList& copies = {}) {
        Clip clip;
        clip.videoID = video;
        clip.trackID = QStringLiteral("t1");
        for (const QString& id : copies) {
            ClipCopy copy;
            copy.videoID = id;
            clip.copies.append(copy);
        }
        return clip;
    }
    double usedAt(const QString& video) {
        return db().scalar("SELECT CAST(used_at * 1000 AS INTEGER) FROM sounds WHERE video_id=?", {video}) / 1000.0;
    }

    test::ModelKit kit;
    std::unique_ptr<AppModel> model;
};

TEST_F(KeptSoundLookupTest, GivesTheKeptFileOfTheVideoOrACopyWhileItIsThere) {
    addKept(QStringLiteral("d:s1:a"), QStringLiteral("r1"), QStringLiteral("a.mov"));
    addKept(QStringLiteral("d:s1:gone"), QStringLiteral("r1"), QStringLiteral("gone.mov"), false);
    addKept(QStringLiteral("d:s1:old"), QStringLiteral("r1"), QStringLiteral("old.mov"));
    db().run("UPDATE videos SET rev='r2' WHERE id='d:s1:old'");
    addKept(QStringLiteral("d:s1:out"), QStringLiteral("r1"), QStringLiteral("../out.mov"), false);
    addKept(QStringLiteral("d:s1:b"), QStringLiteral("r1"), QStringLiteral("b.mov"));

    // No library yet: nothing, and nothing asked of one.
    EXPECT_EQ(lookUp(clipOf(QStringLiteral("d:s1:a"))), std::nullopt);
    openLibrary();

    struct Case {
        const char* name;
        Clip clip;
        std::optional<QString> file;
    };
    const std::vector<Case> table{
        {"kept and there", clipOf(QStringLiteral("d:s1:a")), QStringLiteral("a.mov")},
        {"named but not on disk", clipOf(QStringLiteral("d:s1:gone")), std::nullopt},
        {"kept for an older revision", clipOf(QStringLiteral("d:s1:old")), std::nullopt},
        {"a name leading out of the folder", clipOf(QStringLiteral("d:s1:out")), std::nullopt},
        {"never kept", clipOf(QStringLiteral("d:s1:none")), std::nullopt},
        {"the video's own first", clipOf(QStringLiteral("d:s1:a"), {QStringLiteral("d:s1:b")}), QStringLiteral("a.mov")},
        {"a copy's when the video has none", clipOf(QStringLiteral("d:s1:gone"), {QStringLiteral("d:s1:b")}),
         QStringLiteral("b.mov")},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> got = lookUp(c.clip);
        EXPECT_EQ(got, c.file ? std::optional<QString>(soundPath(*c.file)) : std::nullopt);
    }
}

TEST_F(KeptSoundLookupTest, ALookUpMarksTheSoundUsedAndAReloadSeesNewSounds) {
    addKept(QStringLiteral("d:s1:a"), QStringLiteral("r1"), QStringLiteral("a.mov"));
    openLibrary();
    const double before = usedAt(QStringLiteral("d:s1:a"));
    clock.now += 60;
    ASSERT_TRUE(lookUp(clipOf(QStringLiteral("d:s1:a"))));
    EXPECT_TRUE(waitUntil([&] { return usedAt(QStringLiteral("d:s1:a")) > before; }));

    // Kept after the last read (a backfill, a scan): seen once a reload publishes.
    addKept(QStringLiteral("d:s1:new"), QStringLiteral("r1"), QStringLiteral("new.mov"));
    EXPECT_EQ(lookUp(clipOf(QStringLiteral("d:s1:new"))), std::nullopt);
    writeField(model->counts).modify([](IndexTotals& totals) { ++totals.videos; });
    settle();
    EXPECT_EQ(lookUp(clipOf(QStringLiteral("d:s1:new"))), soundPath(QStringLiteral("new.mov")));

    // The library closed: nothing is given.
    writeField(model->index).set(nullptr);
    EXPECT_EQ(lookUp(clipOf(QStringLiteral("d:s1:a"))), std::nullopt);
}

}  // namespace sonark::kept_sound_lookup_test
