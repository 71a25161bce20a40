/*
 * Exercises the settings stores in memory and on disk. A set or remove takes effect in memory at
 * once, while the file store may write later on a queue and combine several changes into one save.
 * The tests cover what must survive that delay: value types, changes still pending when a store
 * goes, and a file that cannot be parsed. Listeners are checked on both kinds of store.
 */
#include "foundation/SettingsStore.h"

#include "foundation/concurrency/SerialQueue.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace sonark;

TEST(SettingsStore, FileKeepsTypesAcrossRuns) {
    test::TempDir dir;
    const QString path = dir.file("config/settings.json");
    {
        FileSettingsStore store(path);
        store.set("flag", true);
        store.set("count", qint64(3));
        store.set("ratio", 3.0);
        // This is 2^53 + 1, which a double would round to 9007199254740992.
        store.set("big", qint64(9'007'199'254'740'993));  // not exact as a JSON double
        store.set("name", QString("Morva"));
        // The explicit length is needed, because the literal's first byte is zero and would
        // otherwise end the array at once.
        store.set("blob", QByteArray("\x00\x01\xff", 3));
        store.set("gone", qint64(1));
        store.remove("gone");
    }
    FileSettingsStore again(path);
    EXPECT_EQ(again.value("flag"), SettingValue{true});
    EXPECT_EQ(again.value("count"), SettingValue{qint64(3)});
    // JSON itself does not tell 3.0 from 3, so the file has to record the type for this to come
    // back as a double and "count" as an integer.
    EXPECT_EQ(again.value("ratio"), SettingValue{3.0});
    EXPECT_EQ(again.integer("big"), 9'007'199'254'740'993);
    EXPECT_EQ(again.text("name"), "Morva");
    EXPECT_EQ(again.data("blob"), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(again.contains("gone"));
}

TEST(SettingsStore, TypedReadsFallBack) {
    MemorySettingsStore store;
    store.set("n", qint64(4));
    store.set("t", QString("x"));
    EXPECT_EQ(store.integer("n"), 4);
    // An integer is widened to a double, but text and numbers are not converted into each other:
    // those reads give the fallback.
    EXPECT_EQ(store.doubleValue("n"), 4.0);
    EXPECT_EQ(store.integer("t", 9), 9);
    EXPECT_TRUE(store.boolValue("absent", true));
    EXPECT_EQ(store.text("n", "fb"), "fb");
}

TEST(SettingsStore, UnreadableFileIsSetAsideNotOverwritten) {
    test::TempDir dir;
    const QString path = dir.file("settings.json");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    FileSettingsStore store(path);
    EXPECT_FALSE(store.contains("anything"));
    QFile bad(path + ".bad");
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), "{ not json");
    store.set("k", true);
    EXPECT_TRUE(FileSettingsStore(path).boolValue("k"));
}

namespace settingsstoretest {

// A writer queue the test holds: nothing is written until release().
struct HeldWriter {
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("held settings"));
    std::promise<void> gate;
    // The first job blocks the queue, so writes posted later wait behind it. If a test ends
    // without release(), the gate is destroyed before the queue, and the abandoned promise wakes
    // the job; the ten seconds are a further limit.
    HeldWriter() {
        queue->post([ready = gate.get_future().share()] { ready.wait_for(std::chrono::seconds(10)); });
    }
    // Call it once per writer, since a second set_value throws.
    void release() {
        gate.set_value();
        queue->sync([] {});  // every write posted before has run
    }
};

}  // namespace settingsstoretest

TEST(SettingsStore, WritesOffTheCallerTogetherAndLosesNothingAtTheEnd) {
    test::TempDir dir;
    const QString path = dir.file("settings.json");
    settingsstoretest::HeldWriter writer;
    FileSettingsStore store(path, writer.queue);
    for (qint64 i = 1; i <= 10; ++i) store.set("volume", i);
    store.set("look", QString("dark"));
    // In memory at once, on disk not yet.
    EXPECT_EQ(store.integer("volume"), 10);
    EXPECT_FALSE(QFile::exists(path));
    writer.release();
    // Eleven changes were made while the queue was held, and they end in one write.
    EXPECT_EQ(store.saves(), 1u);
    EXPECT_EQ(FileSettingsStore(path).integer("volume"), 10);

    // Setting a value it already holds writes nothing.
    store.set("volume", qint64(10));
    // Forces out any pending write, so an unchanged count shows there was none.
    store.flush();
    EXPECT_EQ(store.saves(), 1u);
}

TEST(SettingsStore, PendingChangesReachTheFileWhenTheStoreGoesOrAnotherOpensIt) {
    test::TempDir dir;
    const QString path = dir.file("settings.json");
    settingsstoretest::HeldWriter writer;
    {
        FileSettingsStore store(path, writer.queue);
        store.set("a", true);
        // Another store of this process opened on the file reads the latest.
        EXPECT_TRUE(FileSettingsStore(path).boolValue("a"));
        store.set("b", QString("quit"));
        store.remove("a");
    }  // ends with its writer still held
    FileSettingsStore again(path);
    EXPECT_EQ(again.text("b"), "quit");
    EXPECT_FALSE(again.contains("a"));
    // Whatever the store left in the queue runs only now, after the store itself is gone.
    writer.release();
}

TEST(SettingsStore, ListenersHearEachChangeUntilTheirTokenGoes) {
    test::TempDir dir;
    MemorySettingsStore memory;
    FileSettingsStore file(dir.file("settings.json"));
    for (SettingsStore* store : std::initializer_list<SettingsStore*>{&memory, &file}) {
        QStringList heard;
        auto token = store->observe([&heard](const QString& key) { heard << key; });
        store->set("look", QString("dark"));
        store->set("look", QString("dark"));  // no change
        store->set("volume", qint64(3));
        store->remove("volume");
        store->remove("absent");  // no change
        // "volume" is heard twice, once for the set and once for the remove.
        EXPECT_EQ(heard, (QStringList{"look", "volume", "volume"}));
        token.reset();
        store->set("look", QString("light"));
        EXPECT_EQ(heard.size(), 3);
    }
}
