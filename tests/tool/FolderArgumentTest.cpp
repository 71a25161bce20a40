// The check of the folders and files a command is given, before anything is
// opened or written.
#include "core/FileNames.h"
#include "support/TempDir.h"
#include "tool/FolderArgument.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sonark::tool {
namespace {

// The tests build a small tree of folders and files in a temporary folder and hand paths from it
// to the checks for one folder, a list of folders and a track file. The fixture is constructed
// anew for each test, so no test sees another's changes. An accepted folder comes back as its
// canonical path, so expected paths go through canonicalPath() too, while a refusal comes back as
// text. The list check also writes its refusal to the stream it is given, with the command's name
// in front.
class FolderArgumentTest : public ::testing::Test {
protected:
    FolderArgumentTest() {
        QDir().mkpath(dir.file(QStringLiteral("Masters/Album")));
        QDir().mkpath(dir.file(QStringLiteral("Notes")));
        touch(QStringLiteral("Masters/Album/Song.wav"));
        touch(QStringLiteral("Notes/notes.txt"));
        touch(QStringLiteral("Notes/.hidden.wav"));
        // The second argument is the link's own name, so Link is another way to reach Masters and
        // must count as the same folder.
        QFile::link(dir.file(QStringLiteral("Masters")), dir.file(QStringLiteral("Link")));
    }
    // The temporary QFile closes at the end of the statement and leaves an empty file. Opening
    // does not create missing folders, so the constructor makes them before it calls this. Since
    // Song.wav holds no bytes, the checks that accept it cannot depend on sound data.
    void touch(const QString& relPath) { QFile(dir.file(relPath)).open(QIODevice::WriteOnly); }

    test::TempDir dir;
};

TEST_F(FolderArgumentTest, RefusesWhatCannotBeAFolderOfTracks) {
    const QString masters = QDir(dir.file(QStringLiteral("Masters"))).canonicalPath();
    struct Case {
        QString argument;
        // Decides whether the file system root is taken: the two rows for "/" differ in this flag,
        // false being refused and true accepted.
        bool readAll;
        FolderNeeds needs;
        std::optional<QString> path;  // none: refused
    };
    // Masters has its only sound file one level down, in Album, so the first row also shows that
    // FolderNeeds::audioFile is met by a subfolder. The plain name, the trailing slash and the
    // link must all end in one canonical path.
    const std::vector<Case> cases{
        {dir.file(QStringLiteral("Masters")), false, FolderNeeds::audioFile, masters},
        {dir.file(QStringLiteral("Masters/")), false, FolderNeeds::audioFile, masters},
        {dir.file(QStringLiteral("Link")), false, FolderNeeds::audioFile, masters},
        {dir.file(QStringLiteral("Gone")), false, FolderNeeds::anything, std::nullopt},
        {QString(), false, FolderNeeds::anything, std::nullopt},
        {dir.file(QStringLiteral("Masters/Album/Song.wav")), false, FolderNeeds::anything, std::nullopt},
        // Only a hidden sound file: a walk never lists it.
        {dir.file(QStringLiteral("Notes")), false, FolderNeeds::audioFile, std::nullopt},
        {dir.file(QStringLiteral("Notes")), false, FolderNeeds::anything, QDir(dir.file(QStringLiteral("Notes"))).canonicalPath()},
        {QStringLiteral("/"), false, FolderNeeds::anything, std::nullopt},
        {QStringLiteral("/"), true, FolderNeeds::anything, QStringLiteral("/")},
        {QDir::homePath(), false, FolderNeeds::anything, std::nullopt},
    };
    for (const Case& c : cases) {
        const FolderArgument checked = checkFolderArgument(c.argument, c.readAll, c.needs);
        EXPECT_EQ(checked.refusal.has_value(), !c.path.has_value()) << c.argument.toStdString();
        // Both sides must hold a path before they are compared. A disagreement was already
        // recorded by the line above, and the loop goes on to the remaining rows.
        if (c.path && !checked.refusal) {
            EXPECT_EQ(checked.path, *c.path) << c.argument.toStdString();
        }
    }
}

// A folder whose name is not UTF-8 is taken by its bytes: found, and its
// path keeps them.
TEST_F(FolderArgumentTest, AFolderNamedInBytesThatAreNotUtf8IsTaken) {
    // In UTF-8 the byte E9 opens a three-byte sequence, and nothing follows it here, so the name
    // cannot be decoded. The path is therefore built as bytes and the folder made with mkdir()
    // directly.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/Caf\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QString argument = fromFileSystemName(folder);
    EXPECT_FALSE(folderRefusal(argument));
    const FolderArgument checked = checkFolderArgument(argument, false, FolderNeeds::anything);
    ASSERT_FALSE(checked.refusal) << checked.refusal->toStdString();
    EXPECT_EQ(fileSystemName(checked.path), QFile::encodeName(QDir(dir.path()).canonicalPath()) + "/Caf\xE9");
    // The refusal is the bare reason. The command and the path are put around it by
    // checkFolderArguments, as the next test shows.
    EXPECT_EQ(folderRefusal(argument + QStringLiteral("/gone")), QStringLiteral("no such folder"));
}

TEST_F(FolderArgumentTest, OneRefusalRefusesTheWholeCommandAndAFolderNamedTwiceCountsOnce) {
    QString said;
    QTextStream err(&said);
    const QString masters = dir.file(QStringLiteral("Masters"));
    const std::optional<QStringList> both = checkFolderArguments({masters, dir.file(QStringLiteral("Link"))},
                                                                 QStringLiteral("add-tracks"), false, FolderNeeds::audioFile, err);
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, QStringList{QDir(masters).canonicalPath()});
    EXPECT_TRUE(said.isEmpty());

    const QString gone = dir.file(QStringLiteral("Gone"));
    // Masters alone would pass, as it did above, yet one bad folder leaves no list at all. The
    // text compared next holds one line, so the good folder adds nothing to it.
    EXPECT_FALSE(checkFolderArguments({masters, gone}, QStringLiteral("add-tracks"), false, FolderNeeds::audioFile, err));
    EXPECT_EQ(said, QStringLiteral("sonark-tool add-tracks: ") + gone + QStringLiteral(": no such folder\n"));
}

TEST_F(FolderArgumentTest, ATrackFileMustBeASoundFileThatIsThere) {
    EXPECT_EQ(trackFileRefusal(dir.file(QStringLiteral("Masters/Album/Song.wav"))), std::nullopt);
    for (const QString& refused : {dir.file(QStringLiteral("Masters/Album/Gone.wav")), dir.file(QStringLiteral("Notes/notes.txt")),
                                   dir.file(QStringLiteral("Masters"))})
        EXPECT_TRUE(trackFileRefusal(refused).has_value()) << refused.toStdString();
}

}  // namespace
}  // namespace sonark::tool
