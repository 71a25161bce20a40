/*
 * Covers how an exported clip gets its name and how that name is taken on disk. A base name joins
 * artist, title, local day and file stem with " - ", is shortened to fit a byte limit, and gets a
 * number when the name is in use. claimName makes the file or folder under the first free name;
 * placeFile and placeCopy bring finished content into a folder without replacing what is there.
 * The disk tests work in a TempDir and compare names, contents and modes afterwards.
 */
#include "exports/ClipNames.h"

#include "exports/LocalZone.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace sonark;

namespace {

// The filming time is fixed at 21:30 UTC on 3 May 2024. Names show the local day, so a test that
// compares the date has to set the zone: three hours east of UTC it would already be 4 May.
Clip findOf(const QString& artist, const QString& fileName) {
    Clip clip;
    clip.artist = artist;
    clip.fileName = fileName;
    clip.filmed = QDateTime(QDate(2024, 5, 3), QTime(21, 30), Qt::UTC).toSecsSinceEpoch();
    return clip;
}

TEST(ClipNames, BaseAndFileNames) {
    LocalZone zone("UTC");
    const struct {
        const char* artist;
        const char* fileName;
        const char* extension;  // null: the base name
        const char* expected;
    } cases[] = {
        {"Ridi Virav", "IMG_0042.MOV", nullptr, "Ridi Virav - Low Tide - 2024-05-03 - IMG_0042"},
        {"", "IMG_0042.MOV", nullptr, "- Low Tide - 2024-05-03 - IMG_0042"},
        {"Ridi Virav", "Clip0007", nullptr, "Ridi Virav - Low Tide - 2024-05-03 - Clip0007"},
        {"Ridi Virav", "set.final.mov", nullptr, "Ridi Virav - Low Tide - 2024-05-03 - set.final"},
        {"Ridi Virav", ".mov", nullptr, "Ridi Virav - Low Tide - 2024-05-03 - mov"},  // a leading dot is no extension
        {"Ridi Virav", "IMG_0042.MOV", "MOV", "Ridi Virav - Low Tide - 2024-05-03 - IMG_0042.mov"},
        {"Ridi Virav", "IMG_0042.MOV", "", "Ridi Virav - Low Tide - 2024-05-03 - IMG_0042"},
        {"A/C", "x:y.mp4", "mp4", "A C - Low Tide - 2024-05-03 - x y.mp4"},
    };
    for (const auto& c : cases) {
        const Clip find = findOf(u8(c.artist), u8(c.fileName));
        const QString title = QStringLiteral("Low Tide");
        // A null extension picks clipBaseName, while an empty one still goes through clipFileName
        // and must add no dot.
        const QString made = c.extension ? ClipExporter::clipFileName(find, title, u8(c.extension))
                                         : ClipExporter::clipBaseName(find, title);
        EXPECT_EQ(made, u8(c.expected)) << c.fileName;
    }
}

// True when every cut in `name` falls between user-perceived characters of `whole`.
bool isWholeCharactersOf(const QString& part, const QString& whole) {
    // An empty part passes both checks, because position 0 is a boundary. Callers therefore test
    // for emptiness themselves.
    if (!whole.startsWith(part)) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    // Being a prefix isn't enough: the thumb without its skin tone is a prefix of the pair, but
    // the cut would fall inside one visible character.
    finder.setPosition(part.size());
    return finder.isAtBoundary();
}

TEST(ClipNames, LongCJKAndEmojiNamesFitOneLinuxNameWithRoomForAStep) {
    LocalZone zone("UTC");
    QString title;
    // 120 characters of 3 bytes make 360 bytes, more than the 255 a Linux file name can hold, so
    // the title has to be cut.
    for (int i = 0; i < 120; ++i) title += QChar(0x6F6E + i % 40);         // 3 bytes each
    QString stem;
    // Each pair takes 8 bytes in UTF-8, so the stem has 480 bytes and is too long by itself.
    for (int i = 0; i < 60; ++i) stem += QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // thumb + skin tone
    const Clip find = findOf(QStringLiteral("Ridi"), stem + QStringLiteral(".mov"));
    for (const QString& extension : {QStringLiteral("mov"), QString(), QStringLiteral("webm")}) {
        const QString name = ClipExporter::clipFileName(find, title, extension);
        // The limit must still hold after a step is added: " 9999" takes 5 more bytes.
        const QString longest = ClipExporter::numberedName(name, 9999);
        EXPECT_LE(longest.toUtf8().size(), ClipExporter::nameBytesLimit) << extension.toStdString();
        // Neither title nor stem contains " - ", so four parts mean that the shortening kept all
        // the separators.
        const QStringList parts = name.split(QStringLiteral(" - "));
        ASSERT_EQ(parts.size(), 4);
        EXPECT_EQ(parts[0], u"Ridi");
        EXPECT_TRUE(isWholeCharactersOf(parts[1], title));
        EXPECT_FALSE(parts[1].isEmpty());
        EXPECT_EQ(parts[2], u"2024-05-03");
        // The stem has no dot of its own, so what stands before the first dot is the stem as it
        // was cut.
        const QString stemPart = extension.isEmpty() ? parts[3] : parts[3].section(u'.', 0, 0);
        EXPECT_FALSE(stemPart.isEmpty());
        EXPECT_TRUE(isWholeCharactersOf(stemPart, stem));
    }
    // The base name alone keeps room for a short extension.
    EXPECT_LE((ClipExporter::clipBaseName(find, title) + QStringLiteral(" 9999.webm")).toUtf8().size(),
              ClipExporter::nameBytesLimit);
}

// The number goes before the last dot only, so "set.final.MOV" keeps "set.final" together. A dot
// at the very start begins no extension, and ".hidden" gets its number at the end.
TEST(ClipNames, NumberedNameStepsBeforeTheLastExtension) {
    EXPECT_EQ(ClipExporter::numberedName(QStringLiteral("Low Tide.mov"), 3), u"Low Tide 3.mov");
    EXPECT_EQ(ClipExporter::numberedName(QStringLiteral("set.final.MOV"), 2), u"set.final 2.MOV");
    EXPECT_EQ(ClipExporter::numberedName(QStringLiteral("Notes"), 2), u"Notes 2");
    EXPECT_EQ(ClipExporter::numberedName(QStringLiteral(".hidden"), 2), u".hidden 2");
}

TEST(ClipNames, ClaimStepsPastEverythingTaken) {
    test::TempDir dir;
    QFile(dir.file(QStringLiteral("Low Tide.mov"))).open(QIODevice::WriteOnly);
    // A link that leads nowhere is taken too, and nothing is made through it.
    ASSERT_EQ(::symlink(dir.file(QStringLiteral("elsewhere")).toUtf8().constData(),
                        dir.file(QStringLiteral("Low Tide 2.mov")).toUtf8().constData()),
              0);
    QDir(dir.path()).mkdir(QStringLiteral("Notes"));

    // The plain name is taken by a file and number 2 by the link, so the claim ends at 3.
    EXPECT_EQ(ClipExporter::claimName(dir.path(), QStringLiteral("Low Tide.mov")), dir.file(QStringLiteral("Low Tide 3.mov")));
    // Opening the link for writing in the usual way would have created its target.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("elsewhere"))));
    EXPECT_EQ(ClipExporter::claimName(dir.path(), QStringLiteral("Notes"), ClipExporter::Claim::folder),
              dir.file(QStringLiteral("Notes 2")));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("Notes 2"))).isDir());
    // A refusal other than a taken name gives none.
    EXPECT_EQ(ClipExporter::claimName(dir.file(QStringLiteral("missing")), QStringLiteral("a.mov")), std::nullopt);
}

TEST(ClipNames, ThreadsClaimingOneNameNeverShareAFile) {
    test::TempDir dir;
    std::mutex lock;
    QStringList claimed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const auto path = ClipExporter::claimName(dir.path(), QStringLiteral("IMG_0001.mov"));
                ASSERT_TRUE(path.has_value());
                QFile file(*path);
                // Append keeps what is already in the file, so two threads given the same path
                // would both leave their numbers in it.
                ASSERT_TRUE(file.open(QIODevice::Append));
                // i stays below 100, so no two claims write the same number: thread 3 at step 7
                // writes 307.
                file.write(QByteArray::number(t * 100 + i));
                // Guards only the shared list. The claim and the write come before it, so the
                // threads really compete for the names.
                std::lock_guard guard(lock);
                claimed.append(*path);
            }
        });
    }
    // After the joins no thread touches claimed any more, and it can be read without the lock.
    for (auto& thread : threads) thread.join();
    // 8 threads with 50 claims each make 400, and the set would be smaller if a path had been
    // given out twice.
    EXPECT_EQ(QSet<QString>(claimed.begin(), claimed.end()).size(), 400);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 400);
    // Each file holds exactly what its one claimer wrote.
    QSet<QByteArray> contents;
    for (const QString& path : claimed) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents.insert(file.readAll());
    }
    EXPECT_EQ(contents.size(), 400);
}

// The marker text keeps a file that can't be opened apart from an empty one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns nothing because ASSERT_TRUE can only be used in a void function.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(ClipNames, PlaceFileNeverReplaces) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("out"));
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    writeFile(folder + QStringLiteral("/IMG_0001.mov"), "first phone");
    writeFile(dir.file(QStringLiteral("made.mov")), "second phone");

    EXPECT_EQ(ClipExporter::placeFile(dir.file(QStringLiteral("made.mov")), folder, QStringLiteral("IMG_0001.mov")),
              folder + QStringLiteral("/IMG_0001 2.mov"));
    EXPECT_EQ(contentOf(folder + QStringLiteral("/IMG_0001.mov")), "first phone");
    EXPECT_EQ(contentOf(folder + QStringLiteral("/IMG_0001 2.mov")), "second phone");
    // The source is gone afterwards: the file is moved, not copied.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("made.mov"))));
    // A file that is not there gives none and places nothing.
    EXPECT_EQ(ClipExporter::placeFile(dir.file(QStringLiteral("gone.mov")), folder, QStringLiteral("x.mov")), std::nullopt);
    // Still the two files from before, so the failed call left no empty x.mov behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST(ClipNames, PlaceFileAcrossFileSystemsGoesThroughAPartFile) {
    test::TempDir dir;
    struct stat here {}, shm {};
    // A plain rename works only within one file system. With equal device numbers the move across
    // would not be exercised, so the test is skipped.
    if (::stat(dir.path().toUtf8().constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move across";
    // The process id keeps test runs at the same time from using one file in the shared directory.
    const QString source = QStringLiteral("/dev/shm/sonark-place-%1.mov").arg(::getpid());
    writeFile(source, "moment");
    writeFile(dir.file(QStringLiteral("Clip.mov")), "older");

    EXPECT_EQ(ClipExporter::placeFile(source, dir.path(), QStringLiteral("Clip.mov")), dir.file(QStringLiteral("Clip 2.mov")));
    EXPECT_EQ(contentOf(dir.file(QStringLiteral("Clip.mov"))), "older");
    EXPECT_EQ(contentOf(dir.file(QStringLiteral("Clip 2.mov"))), "moment");
    EXPECT_FALSE(QFileInfo::exists(source));
    // Sorted by name, where the space in "Clip 2.mov" comes before the dot in "Clip.mov". A
    // visible part file left over would make the list longer.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("Clip 2.mov"), QStringLiteral("Clip.mov")}));
}

// What is placed in the user's folder has the mode the umask gives a new
// file, also when it was made 0600 in our private working folder.
TEST(ClipNames, PlacedFilesTakeTheUmasksMode) {
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    // A new file gets 0666 without the bits of the umask: 022 gives 0644, 002 gives 0664 and 077
    // gives 0600.
    for (const Case& c : {Case{022, 0644}, Case{002, 0664}, Case{077, 0600}}) {
        SCOPED_TRACE(c.umask);
        test::TempDir dir;
        const QString made = dir.file(QStringLiteral("made.mov"));
        writeFile(made, "moment");
        ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0600), 0);
        // The umask belongs to the whole process. It is put back right after the two calls and
        // before the assertions, which could leave the test early.
        const mode_t before = ::umask(c.umask);
        const auto moved = ClipExporter::placeFile(made, dir.path(), QStringLiteral("Moment.mov"));
        // Copies the file that placeFile has just put there, so this call depends on the one
        // before it.
        const auto copied = ClipExporter::placeCopy(dir.file(QStringLiteral("Moment.mov")), dir.path(),
                                                    QStringLiteral("Whole.mov"), ClipExporter::cloneOrCopyBytes);
        ::umask(before);
        for (const auto& placed : {moved, copied}) {
            ASSERT_TRUE(placed);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(*placed).constData(), &st), 0);
            // st_mode also holds the file type; the mask leaves only the permission bits.
            EXPECT_EQ(st.st_mode & 0777, c.mode) << placed->toStdString();
        }
    }
}

}  // namespace
