// Every clean-up of our working folders, run where the folder is a link to a
// folder of the user's, a folder of the user's by that name, and our own
// marked folder: only the last is cleaned.
#include "catalog/store/TrackStore.h"
#include "core/FileNames.h"
#include "exports/ClipHandout.h"
#include "exports/ExportTemp.h"
#include "exports/SendToPhone.h"
#include "foundation/OwnFolder.h"
#include "foundation/SettingsStore.h"
#include "playback/ThumbnailCache.h"
#include "recognition/KeptSound.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <sys/time.h>

using namespace sonark;

namespace {

// These two names have the form our own code gives its files. They are put in the user's folders
// too, so a clean-up that went by file name alone would delete them there and fail.
const QString keptName = QStringLiteral("s-0123456789abcdef01234567.mov");
const QString storeName = QStringLiteral("0F0E0D0C-0B0A-0908-0706-050403020100.m4a");

// One clean-up and the files to try it on. In each case at least one name stands in both lists, so
// what decides between staying and going has to be the folder, not the file's name.
struct Cleanup {
    const char* name;
    QString folder;  // inside the data folder
    QStringList userFiles;  // put in the user's folder: must all stay
    QStringList ownFiles;   // put in our marked folder: must all go
    // Gets both paths because the handout sweep starts from the data folder, while the others take
    // their own folder. The tests look at the disk as soon as this returns, so the work must be
    // finished by then.
    std::function<void(const QString& data, const QString& folder)> run;
};

// Seconds since 1970 with a fraction, the unit in which the clean-ups here take the present time.
double wallNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000; }

std::vector<Cleanup> cleanups() {
    return {
        {"thumbnails", QStringLiteral("Thumbnails"),
         {QStringLiteral("cover.jpg"), QStringLiteral("poster-final.png"), QStringLiteral("0123456789abcdef0123.jpg.AbC123")},
         {QStringLiteral("0123456789abcdef0123.jpg.AbC123")},
         [](const QString&, const QString& folder) {
             ThumbnailCache::Options options;
             options.folder = folder;
             // flush() comes last so that the leftover file is gone before the test looks for it.
             ThumbnailCache::make(std::move(options))->flush();
         }},
        {"kept sound trim", QStringLiteral("Dropbox Sound"), {QStringLiteral("holiday.mov"), keptName}, {keptName},
         [](const QString&, const QString& folder) {
             MemorySettingsStore settings;
             KeptSoundCache(folder, settings).trimKeptSound(nullptr, 0, wallNow());
         }},
        {"kept sound clear", QStringLiteral("Dropbox Sound"), {QStringLiteral("holiday.mov"), keptName}, {keptName},
         [](const QString&, const QString& folder) {
             MemorySettingsStore settings;
             // The file is named outright here, so in the user's folder it survives only if the
             // folder itself is refused.
             KeptSoundCache(folder, settings).removeKeptFiles({keptName});
         }},
        {"handout sweep", QStringLiteral("Exports"),
         {QStringLiteral("cut.mov"), QStringLiteral("Handouts/Holiday/wedding.mov"),
          QStringLiteral("Handouts/2020-01-01/old.mov"), QStringLiteral("Handouts/2020-01-01/.sonark-export")},
         {QStringLiteral("Handouts/2020-01-01/old.mov"), QStringLiteral("Handouts/2020-01-01/.sonark-export")},
         [](const QString& data, const QString&) { ClipHandout::sweep(data, wallNow(), 86'400); }},
        {"export temp", QStringLiteral("Export Temp"), {QStringLiteral("notes.txt"), QStringLiteral("old.mov")},
         {QStringLiteral("old.mov"), QStringLiteral("abcd1234/old.mov")},
         [](const QString&, const QString& folder) { ExportTemp(folder).exportTempFolder(); }},
        {"staging", QStringLiteral("Send to iPhone"), {QStringLiteral("notes.txt"), QStringLiteral("song.mp3")},
         {QStringLiteral("song.mp3"), QStringLiteral("Sonark tracks (2).sonarktracks")},
         [](const QString&, const QString& folder) {
             // The exception is swallowed so that the case goes on to the checks on the files. In
             // our marked folder a failed reset still shows, because the files would be left
             // behind.
             try {
                 SendToPhone::resetFolder(folder);
             } catch (const std::exception&) {
                 // A folder of the user's is refused: the notice says so.
             }
         }},
        {"tracks temporaries", QStringLiteral("Tracks"), {QStringLiteral("mix.wav"), QStringLiteral("qt_temp.AbC123")},
         {QStringLiteral("qt_temp.AbC123"), storeName + QStringLiteral(".XyZ789")},
         [](const QString&, const QString& folder) { TrackStore::sweep(folder, {}); }},
        {"orphan sweep", QStringLiteral("Tracks"), {QStringLiteral("mix.wav"), storeName},
         {storeName, storeName + QStringLiteral(".part")},
         [](const QString&, const QString& folder) { TrackStore::sweep(folder, {}); }},
    };
}

// Writes a file, making its parent folders first, and dates it back to 2020. The ASSERT leaves
// only this helper, so a caller carries on after a failure, though the test is marked as failed.
void putOld(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    f.close();
    // The date is set after the close, since writing would move it to the present. It lies far
    // more than the sweep's 86,400 seconds (one day) back, so age alone spares no file.
    const timeval longAgo[2] = {{1'577'934'245, 0}, {1'577'934'245, 0}};  // 2020-01-02
    ::utimes(fileSystemName(path).constData(), longAgo);
}

// Every entry under `folder` (links not followed) with the digest of its bytes.
std::map<QString, QByteArray> treeOf(const QString& folder) {
    std::map<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // Folders keep this word as their digest, so an empty folder that vanishes or appears also
        // changes the map.
        QByteArray digest = "folder";
        if (!it.fileInfo().isDir() && f.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        // The key is the path below `folder` with its leading slash, such as
        // "/Handouts/2020-01-01/old.mov". Comparing two maps thus finds added, removed and
        // rewritten entries, but not changed dates or modes.
        tree[path.mid(folder.size())] = digest;
    }
    return tree;
}

// Call this after the last file is written: creating an entry updates the date of the folder that
// holds it. The iterator yields only what lies below, so `folder` itself keeps its date.
void ageFolders(const QString& folder) {
    const timeval longAgo[2] = {{1'577'934'245, 0}, {1'577'934'245, 0}};
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) ::utimes(fileSystemName(it.next()).constData(), longAgo);
}

TEST(OwnFoldersCleanup, ALinkInTheFolderPlaceChangesNothingOfTheUsers) {
    for (const Cleanup& c : cleanups()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString data = dir.file(QStringLiteral("data"));
        const QString user = dir.file(QStringLiteral("user"));
        for (const QString& file : c.userFiles) putOld(user + u'/' + file, "the user's " + file.toUtf8());
        ageFolders(user);
        QDir().mkpath(data);
        // The link sits exactly where the clean-up expects its folder and leads to the user's. The
        // trees are then read through the user's real path, so the check doesn't depend on the
        // link surviving.
        ASSERT_TRUE(QFile::link(user, data + u'/' + c.folder));
        const auto before = treeOf(user);
        c.run(data, data + u'/' + c.folder);
        EXPECT_EQ(treeOf(user), before);
    }
}

TEST(OwnFoldersCleanup, AFolderOfTheUsersIsLeftAloneJournaledAndNamed) {
    for (const Cleanup& c : cleanups()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString data = dir.file(QStringLiteral("data"));
        const QString folder = data + u'/' + c.folder;
        for (const QString& file : c.userFiles) putOld(folder + u'/' + file, "the user's " + file.toUtf8());
        ageFolders(folder);
        const auto before = treeOf(folder);
        // Made after the files are in place and anew for each case, so exactly one refusal has to
        // come from this one run.
        test::JournalRecorder journal;
        c.run(data, folder);
        EXPECT_EQ(treeOf(folder), before);
        const auto lines = journal.named(QStringLiteral("folder.notOurs"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value(QStringLiteral("path")).toString(), folder);
        EXPECT_TRUE(refusedFolders().contains(folder));
    }
}

TEST(OwnFoldersCleanup, OurOwnMarkedFolderIsCleanedAsBefore) {
    for (const Cleanup& c : cleanups()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString data = dir.file(QStringLiteral("data"));
        const QString folder = data + u'/' + c.folder;
        // An empty marker file is enough to make the folder count as ours; its presence matters,
        // not its content.
        putOld(folder + u'/' + QString::fromLatin1(OwnFolder::markerName), "");
        for (const QString& file : c.ownFiles) putOld(folder + u'/' + file, "ours");
        ageFolders(folder);
        c.run(data, folder);
        for (const QString& file : c.ownFiles) EXPECT_FALSE(QFileInfo::exists(folder + u'/' + file)) << file.toStdString();
        struct stat st {};
        // lstat doesn't follow links, so this reads the folder itself and also proves that the
        // clean-up left it standing.
        ASSERT_EQ(::lstat(fileSystemName(folder).constData(), &st), 0);
        // Owner-only access is part of the result. Under a common umask of 022, mkpath makes the
        // folder 0755, so the run has to tighten it.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

}  // namespace
