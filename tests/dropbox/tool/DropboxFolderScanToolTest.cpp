// A Dropbox folder scanned as a user scans it: separate processes against the
// virtual Dropbox behind the loopback fake server. The library's Dropbox
// folder source (written by the test) holds two generated movies; `scan`
// reads their sound by byte ranges only and keeps it, and `finds --json`
// gives each carried song with the video's Dropbox place.
#include "dropbox/client/DropboxTokens.h"
#include "dropbox/listing/DropboxListing.h"
#include "media/testing/EndToEndFixture.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"
#include "VirtualDropboxTool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <ctime>

namespace sonark::test {
namespace folderscantool {

namespace e2e = endToEnd;

class DropboxFolderScanTool : public ::testing::Test {
protected:
    using Outcome = ToolRun;

    void SetUp() override {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
        tokens = signInRecord(dropbox.signIn(labelAccount), labelAccount, double(std::time(nullptr)) + 14'000);
    }

    Outcome tool(const QStringList& args) const {
        QProcess process;
        process.setProcessEnvironment(virtualDropboxEnvironment(home.path(), server, {{"signIn", tokens}}));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("-dataDir"), data()} + args);
        return finishedRun(process);
    }
    QString data() const { return dir.file(QStringLiteral("data")); }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server};
    QJsonObject tokens;
    TempDir dir;
    TempDir home;
};

TEST_F(DropboxFolderScanTool, AScanFindsTheSongsInADropboxFolderReadingOnlyRanges) {
    GTEST_SKIP() << "needs the remote sound read";

    // The catalog, imported; two carried movies in the Dropbox folder /Clips.
    const QString masters = dir.file(QStringLiteral("Masters"));
    const QString footage = dir.file(QStringLiteral("Footage"));
    QDir().mkpath(masters);
    QDir().mkpath(footage);
    e2e::writeCatalog(masters.toStdString());
    e2e::writeFootage(footage.toStdString());
    const ToolRun imported = tool({QStringLiteral("add-tracks"), masters});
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
    // browser's add would store it.
    const ToolRun added = tool({QStringLiteral("dropbox"), QStringLiteral("add-folder"), QStringLiteral("/Clips")});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    const ToolRun scanned = tool({QStringLiteral("scan")});
    ASSERT_EQ(scanned.code, 0) << scanned.err.toStdString();

    const ToolRun finds = tool({QStringLiteral("finds"), QStringLiteral("--json")});
    ASSERT_EQ(finds.code, 0) << finds.err.toStdString();
    QStringList places;
    for (const QString& line : finds.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject find = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_FALSE(find.value(QStringLiteral("track")).toString().isEmpty()) << line.toStdString();
        places << find.value(QStringLiteral("video")).toString();
    }
    ASSERT_FALSE(places.isEmpty());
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
