#include "foundation/SettingsStore.h"

#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace sonark;

TEST(SettingsStore, FileKeepsTypesAcrossRuns) {
    test::TempDir dir;
    const QString path = dir.file("config/settings.json");
    {
        FileSettingsStore store(path);
        store.set("flag", true);
        store.set("count", qint64(3));
        store.set("ratio", 3.0);
        store.set("big", qint64(9'007'199'254'740'993));  // not exact as a JSON double
        store.set("name", QString("Morva"));
        store.set("blob", QByteArray("\x00\x01\xff", 3));
        store.set("gone", qint64(1));
        store.remove("gone");
    }
    FileSettingsStore again(path);
    EXPECT_EQ(again.value("flag"), SettingValue{true});
    EXPECT_EQ(again.value("count"), SettingValue{qint64(3)});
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
