// A Dropbox folder scanned as a user scans it: separate processes against the
// virtual Dropbox behind the loopback fake server. The library's Dropbox
// folder source (written by the test) holds two generated movies; `scan`
// reads their sound by byte ranges only and keeps it, and `finds --json`
// gives each carried song with the video's Dropbox place.
#include "KeyringToolRun.h"
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "media/testing/EndToEndFixture.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace sonark::test {
namespace folderscantool {

namespace e2e = endToEnd;

class DropboxFolderScanTool : public ::testing::Test {
protected:
    QString data() const { return dir.file(QStringLiteral("data")); }
    QString journal() const {
        QFile file(data() + QStringLiteral("/journal.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir dir;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
};

TEST_F(DropboxFolderScanTool, AScanFindsTheSongsInADropboxFolderReadingOnlyRanges) {
    NEEDS_KEYRING_SESSION();
    dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
    // The library is made by the tool's connect.
    const ToolRun connected = tool.connect();
    ASSERT_EQ(connected.code, 0) << connected.err.toStdString();

    // The catalog, imported; two carried movies in the Dropbox folder /Clips.
    const QString masters = dir.file(QStringLiteral("Masters"));
    const QString footage = dir.file(QStringLiteral("Footage"));
    QDir().mkpath(masters);
    QDir().mkpath(footage);
    e2e::writeCatalog(masters.toStdString());
    e2e::writeFootage(footage.toStdString());
    const ToolRun imported = tool.run({QStringLiteral("add-tracks"), masters});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    dropbox.addFolder(QStringLiteral("/Clips"));
    QStringList movies;
    for (const e2e::Carried& carried : e2e::carried()) {
        const QString name = QString::fromStdString(carried.video).section(u'/', -1);
        if (movies.contains(name)) continue;
        QFile file(footage + u'/' + QString::fromStdString(carried.video));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        dropbox.addFile(QStringLiteral("/Clips/") + name, file.readAll());
        movies << name;
        if (movies.size() == 2) break;
    }

    // The Dropbox folder source, written into the library as the folder
    // browser's add stores it.
    Index::open(data() + QStringLiteral("/index.sqlite"))
        ->db()
        .run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES(?,?,?,?,?,?)",
             {QStringLiteral("d-0000C1A5"), QStringLiteral("dropbox"), QStringLiteral("Clips"), QStringLiteral("/Clips"),
              1.0, 1});
    const ToolRun scanned = tool.run({QStringLiteral("scan")});
    ASSERT_EQ(scanned.code, 0) << scanned.err.toStdString();

    const ToolRun finds = tool.run({QStringLiteral("finds"), QStringLiteral("--json")});
    ASSERT_EQ(finds.code, 0) << finds.err.toStdString();
    QStringList places;
    for (const QString& line : finds.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject find = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_FALSE(find.value(QStringLiteral("track")).toString().isEmpty()) << line.toStdString();
        places << find.value(QStringLiteral("video")).toString();
    }
    ASSERT_FALSE(places.isEmpty()) << scanned.out.toStdString() << scanned.err.toStdString() << journal().toStdString();
    for (const QString& place : places) EXPECT_TRUE(place.contains(QStringLiteral("Dropbox"))) << place.toStdString();

    // Only ranges were read: every request for the movies' bytes asked a range.
    for (const FakeRequest& request : server.log())
        if (request.path.rfind("/tl/", 0) == 0) {
            EXPECT_FALSE(request.header("range").empty()) << request.path;
        }
    // The sound is kept for the next scan.
    QStringList kept;
    for (QDirIterator it(data() + QStringLiteral("/Dropbox Sound"), {QStringLiteral("*.mov")}, QDir::Files);
         it.hasNext();)
        kept << it.next();
    EXPECT_EQ(kept.size(), movies.size());
}

}  // namespace folderscantool
}  // namespace sonark::test
