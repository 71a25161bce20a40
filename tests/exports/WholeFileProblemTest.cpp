/*
 * Checks which problem, if one, keeps a find's whole file from being read on this computer; no
 * value means the file can be read. The first table builds finds from places on a real scratch
 * disk, where an extended attribute makes a file a Dropbox placeholder. The second hands in its
 * own disk look, so that a drive can fail to answer without a real wait. The last test keeps the
 * sentences shown for the answers distinct from each other.
 */
#include "exports/WholeFileProblem.h"

#include "index/LocalFiles.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

using namespace sonark;
using Problem = ClipExporter::WholeFileProblem;

namespace {

using Kind = SourceRow::Kind;

// The file name is the last part of relPath, so "a/b.mov" gives "b.mov" and an empty relPath gives
// an empty name. The id and the source are passed separately, which lets a row make them disagree.
ClipCopy place(Kind kind, const QString& sourcePath, const QString& relPath, qint64 size, const QString& videoID = {},
               const QString& sourceID = QStringLiteral("S1")) {
    return ClipCopy{videoID, sourceID, kind, sourcePath, relPath, relPath.section(u'/', -1), size};
}

// Needs at least one place, since front() of an empty list is undefined. The first place fills the
// clip's own fields, and copies stays empty for a single place. One-place rows therefore test the
// clip's own fields, and longer rows test the list.
Clip findAt(const QList<ClipCopy>& places) {
    Clip clip;
    const ClipCopy& own = places.front();
    clip.videoID = own.videoID;
    clip.sourceID = own.sourceID;
    clip.sourceKind = own.sourceKind;
    clip.sourcePath = own.sourcePath;
    clip.relPath = own.relPath;
    clip.fileName = own.fileName;
    clip.size = own.size;
    if (places.size() > 1) clip.copies = places;
    return clip;
}

// Empty bytes succeed too: the open creates the file, and write returns 0, which equals the size.
// The file closes when the function returns, so the content is on disk for the check that follows.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Marks the path itself rather than the target of a symbolic link. It returns false where the file
// system refuses user attributes, which the table turns into a skip.
bool markPlaceholder(const QString& path) {
    return ::lsetxattr(QFile::encodeName(path).constData(), dropboxPlaceholderAttribute, "1", 1, 0) == 0;
}

TEST(WholeFileProblem, Table) {
    test::TempDir dir;
    const QString root = dir.file(QStringLiteral("Dropbox"));
    const QString elsewhere = dir.file(QStringLiteral("Videos"));
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(writeBytes(root + QStringLiteral("/held.mov"), {}));
    ASSERT_TRUE(writeBytes(elsewhere + QStringLiteral("/online.mov"), {}));
    ASSERT_TRUE(writeBytes(elsewhere + QStringLiteral("/here.mov"), "moov"));
    ASSERT_TRUE(writeBytes(elsewhere + QStringLiteral("/locked.mov"), "moov"));
    if (!markPlaceholder(root + QStringLiteral("/held.mov")) || !markPlaceholder(elsewhere + QStringLiteral("/online.mov")) ||
        !markPlaceholder(root))
        GTEST_SKIP() << "this file system keeps no user attributes";
    // Taking the permissions away does not stop a privileged user from reading, so access() is
    // asked whether the file really became unreadable. The check at the end runs only if it did.
    QFile::setPermissions(elsewhere + QStringLiteral("/locked.mov"), QFileDevice::Permissions());
    const bool lockedIsUnreadable = ::access(QFile::encodeName(elsewhere + QStringLiteral("/locked.mov")).constData(), R_OK) != 0;

    const QString unplugged = QStringLiteral("/media/nobody/Unplugged");
    // The id names source S1, the same as the place's own source, and has a path after it. The
    // rows with "d:S1:" and "d:S2:/a.mov" each break one of these two conditions and get notHere.
    const ClipCopy dropboxCopy = place(Kind::dropbox, {}, {}, 100, QStringLiteral("d:S1:/clips/a.mov"));
    const struct {
        const char* what;
        QList<ClipCopy> places;
        std::optional<Problem> expected;
    } cases[] = {
        {"only a Dropbox place", {dropboxCopy}, Problem::onlyInDropbox},
        {"only a shared link", {place(Kind::dropboxLink, {}, {}, 100, QStringLiteral("l:abc:/a.mov"))}, Problem::onlyInDropbox},
        {"a link id with nothing before its colon", {place(Kind::dropboxLink, {}, {}, 100, QStringLiteral("l::/a.mov"))}, Problem::notHere},
        {"a placeholder inside a root", {place(Kind::videoFolder, root, QStringLiteral("held.mov"), 100)}, Problem::onlyInDropbox},
        {"a placeholder outside every root", {place(Kind::videoFolder, elsewhere, QStringLiteral("online.mov"), 100)}, Problem::onlineOnly},
        {"a placeholder at the root itself", {place(Kind::videoFolder, dir.path(), QStringLiteral("Dropbox"), 100)}, Problem::onlineOnly},
        {"an unplugged copy before a Dropbox copy", {place(Kind::videoFolder, unplugged, QStringLiteral("a.mov"), 100), dropboxCopy}, Problem::onlyInDropbox},
        {"an unplugged copy alone", {place(Kind::videoFolder, unplugged, QStringLiteral("a.mov"), 100)}, Problem::notHere},
        {"a Dropbox id with nothing after its source", {place(Kind::dropbox, {}, {}, 100, QStringLiteral("d:S1:"))}, Problem::notHere},
        {"a Dropbox id of another source", {place(Kind::dropbox, {}, {}, 100, QStringLiteral("d:S2:/a.mov"))}, Problem::notHere},
        {"a Photos find", {place(Kind::photos, {}, {}, 100, QStringLiteral("p:XYZ"))}, std::nullopt},
        {"a readable copy whatever else", {dropboxCopy, place(Kind::videoFolder, elsewhere, QStringLiteral("here.mov"), 4)}, std::nullopt},
        {"a readable file recorded as 0 bytes", {place(Kind::videoFolder, elsewhere, QStringLiteral("here.mov"), 0)}, Problem::notHere},
        {"a path that climbs out of its folder", {place(Kind::videoFolder, root, QStringLiteral("../Dropbox/held.mov"), 100)}, Problem::notHere},
    };
    // Only the "Dropbox" folder is passed as a root. That is why held.mov inside it is
    // onlyInDropbox while online.mov, marked the same way in "Videos", is onlineOnly.
    for (const auto& c : cases)
        EXPECT_EQ(ClipExporter::wholeFileProblem(findAt(c.places), QStringList{root}), c.expected) << c.what;
    if (lockedIsUnreadable) {
        EXPECT_EQ(ClipExporter::wholeFileProblem(findAt({place(Kind::videoFolder, elsewhere, QStringLiteral("locked.mov"), 4)}),
                                                 QStringList{root}),
                  Problem::notHere);
    }
}

TEST(WholeFileProblem, ADriveThatDoesNotAnswerTellsNothing) {
    test::TempDir dir;
    const QString here = dir.file(QStringLiteral("Videos"));
    ASSERT_TRUE(QDir().mkpath(here));
    ASSERT_TRUE(writeBytes(here + QStringLiteral("/here.mov"), "moov"));
    const QString hung = QStringLiteral("/media/nobody/Hung");
    // Stands in for the time limit: every look under the hung drive runs out.
    QStringList asked;
    // No value means that the look ran out of time. Looks under other keys really run, so here.mov
    // is still found on the disk after the hung drive was given up.
    const ClipExporter::DriveLook look = [&](const QString& key, std::function<bool()> run) -> std::optional<bool> {
        asked.append(key);
        if (key == QStringLiteral("root:") + hung) return std::nullopt;
        return run();
    };
    const ClipCopy hungCopy = place(Kind::videoFolder, hung, QStringLiteral("a.mov"), 100);
    const struct {
        const char* what;
        QList<ClipCopy> places;
        std::optional<Problem> expected;
    } cases[] = {
        {"a hung drive alone", {hungCopy}, Problem::notHere},
        {"a hung drive before a Dropbox copy", {hungCopy, place(Kind::dropbox, {}, {}, 100, QStringLiteral("d:S1:/a.mov"))}, Problem::onlyInDropbox},
        {"a hung drive before a readable copy", {hungCopy, place(Kind::videoFolder, here, QStringLiteral("here.mov"), 4)}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Without this, a key asked for in an earlier row would satisfy the contains() check of a
        // later one.
        asked.clear();
        EXPECT_EQ(ClipExporter::wholeFileProblem(findAt(c.places), QStringList{}, look), c.expected) << c.what;
        EXPECT_TRUE(asked.contains(QStringLiteral("root:") + hung)) << c.what;
        // The keys must name a folder by its absolute path, so that a time-out is charged to the
        // place that hangs and not to the whole find.
        for (const QString& key : asked) EXPECT_TRUE(key.startsWith(u"root:/")) << c.what << " " << key.toStdString();
    }
}

TEST(WholeFileProblem, EveryAnswerHasItsOwnSentenceAndNoneIsTheScanOne) {
    QStringList texts;
    for (Problem problem : {Problem::onlyInDropbox, Problem::onlineOnly, Problem::notHere})
        texts.append(ClipExporter::toText(problem));
    // removeDuplicates() returns how many entries it took out, so 0 means that the three texts
    // differ. The order stays, and texts[0] below is still the onlyInDropbox sentence.
    EXPECT_EQ(texts.removeDuplicates(), 0);
    EXPECT_FALSE(texts.contains(QStringLiteral("Empty file (0 bytes).")));
    EXPECT_TRUE(texts[0].startsWith(u"Only in Dropbox."));
}

}  // namespace
