// Folder keys, the listing file format and the operations on saved listings.
#include "ListingTestKit.h"

#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace sonark::test {
namespace {

// The empty path and "/" are one folder, and so are names that differ in case or in how an accent
// is stored. The keys are spelled out because they name files on disk: a change in how they are
// made would leave saved listings unfound.
TEST(ListingKeys, NormalisedFoldersShareOneKey) {
    // Here each accent is a separate character after its letter; the composed spelling below has
    // one character for both.
    const QString decomposed = QStringLiteral("/Footage/E\u0301te\u0301 2024");
    const struct {
        QString folder;
        QString key;
    } cases[] = {
        {QString(), QStringLiteral("l-e3b0c44298fc1c14")},
        {QStringLiteral("/"), QStringLiteral("l-e3b0c44298fc1c14")},
        {decomposed, QStringLiteral("l-8fa03e4b23954e14")},
        {QStringLiteral("/footage/\u00e9t\u00e9 2024"), QStringLiteral("l-8fa03e4b23954e14")},
    };
    for (const auto& c : cases) EXPECT_EQ(listing::folderKey(c.folder), c.key) << c.folder.toStdString();
}

// Each character that could lead out of the folder becomes one underscore: "../x" has two dots and
// a slash before the x, which gives three. Letters of any script, digits, hyphens and underscores
// stay, so the "-partial" ending survives.
TEST(ListingKeys, FileNamesStayInsideTheFolder) {
    EXPECT_EQ(listing::fileName(QStringLiteral("a/b:c")), QStringLiteral("a_b_c.json"));
    EXPECT_EQ(listing::fileName(QStringLiteral("../x")), QStringLiteral("___x.json"));
    EXPECT_EQ(listing::fileName(QStringLiteral("l-8fa03e4b23954e14-partial")),
              QStringLiteral("l-8fa03e4b23954e14-partial.json"));
    EXPECT_EQ(listing::fileName(QStringLiteral("\u00e9t\u00e9_\u4e2d")), QStringLiteral("\u00e9t\u00e9_\u4e2d.json"));
}

TEST_F(ListingTest, DecomposedAndComposedFoldersUseOneFile) {
    // The state is saved under the key of the decomposed name and read under the key of the
    // composed one. One file in the folder shows that both keys led to the same place.
    const listing::State state = stateWith(QStringLiteral("/footage/été 2024"), {QStringLiteral("/footage/été 2024/a.mov")}, 1.7e9);
    listing::save(state, listing::folderKey(QStringLiteral("/Footage/E\u0301te\u0301 2024")));
    EXPECT_EQ(listing::readSaved(listing::folderKey(QStringLiteral("/footage/\u00e9t\u00e9 2024"))), state);
    EXPECT_EQ(listing::savedFiles().size(), 1);
}

TEST_F(ListingTest, AbsentOptionalsAreWrittenWithoutTheirKeys) {
    listing::State bare;
    bare.folder = QStringLiteral("/clients");
    listing::save(bare, QStringLiteral("k"));
    const QJsonObject written = QJsonDocument::fromJson(bytesOf(QStringLiteral("k"))).object();
    // QJsonObject gives its keys in sorted order, so the expected list is alphabetical whatever
    // order the fields were written in.
    EXPECT_EQ(written.keys(), (QStringList{QStringLiteral("complete"), QStringLiteral("folder"), QStringLiteral("videos")}));
    // readSaved gives back whatever decodes, finished or not, while load wants a listing that was
    // completed.
    EXPECT_EQ(listing::readSaved(QStringLiteral("k")), bare);
    EXPECT_FALSE(listing::load(QStringLiteral("k")));  // never completed: no listing yet

    // Every field present, dates with fractions and names that need escaping.
    listing::State full = stateWith(QStringLiteral("/Clients"), {QStringLiteral("/Clients/\"quoted\"\\a\n.mov")}, 1.7e9 + 0.123456);
    full.cursor = QStringLiteral("AAE-cursor");
    full.problem = QStringLiteral("Dropbox is busy.");
    full.markers = QSet<QString>{QStringLiteral("/clients/.sonark-skip")};
    // A reference into the map, so the assignments below change the stored video and not a copy.
    listing::Video& v = full.videos.begin().value();
    v.modified = 1.6e9 + 0.5;
    v.serverModified = 1.6e9 + 0.75;
    v.rev = QStringLiteral("015f");
    v.contentHash = QStringLiteral("e3b0");
    listing::save(full, QStringLiteral("k"));
    EXPECT_EQ(listing::load(QStringLiteral("k")), full);
    // Dates count from 2001.
    const QJsonObject again = QJsonDocument::fromJson(bytesOf(QStringLiteral("k"))).object();
    // For this state the file holds 1700000000.123456 - 978307200 = 721692800.123456.
    EXPECT_DOUBLE_EQ(again.value(QStringLiteral("listedAt")).toDouble(), 1.7e9 + 0.123456 - 978307200.0);
}

TEST_F(ListingTest, FilesThatDoNotDecodeReadAsMissing) {
    // Left without its closing brace, so that a case can go on right after the 5: ".0}" makes the
    // size 5.0, which is whole, ".5}" makes it 5.5 and "e30}" a number beyond 64 bits. The case
    // that is cut short uses it as it stands.
    const QByteArray video = R"({"id":"id:1","name":"a.mov","path":"/a.mov","display":"/a.mov","size":5)";
    // An optional field may be missing or null, but "complete" must be there as true or false.
    // Unknown keys are passed over, yet their values still have to be proper JSON within the depth
    // limit. One bad video or marker makes the whole file unreadable; it is not dropped by itself.
    const struct {
        const char* what;
        QByteArray bytes;
        bool readable;
    } cases[] = {
        {"minimal", R"({"folder":"","complete":false,"videos":{}})", true},
        {"unknown keys and nulls", R"({"folder":"","complete":true,"videos":{},"cursor":null,"extra":[1,2],"listedAt":null})", true},
        {"a whole size written as a decimal", R"({"folder":"","complete":true,"videos":{"id:1":)" + video + R"(.0}}})", true},
        {"no complete", R"({"folder":"","videos":{}})", false},
        {"complete null", R"({"folder":"","complete":null,"videos":{}})", false},
        {"complete as text", R"({"folder":"","complete":"true","videos":{}})", false},
        {"size as a string", R"({"folder":"","complete":true,"videos":{"id:1":{"id":"id:1","name":"a.mov","path":"/a.mov","display":"/a.mov","size":"5"}}})", false},
        {"size with a fraction", R"({"folder":"","complete":true,"videos":{"id:1":)" + video + R"(.5}}})", false},
        {"size beyond 64 bits", R"({"folder":"","complete":true,"videos":{"id:1":)" + video + R"(e30}}})", false},
        {"video without name", R"({"folder":"","complete":true,"videos":{"id:1":{"id":"id:1","path":"/a","display":"/a","size":5}}})", false},
        {"markers not an array", R"({"folder":"","complete":true,"videos":{},"markers":"/a"})", false},
        {"a marker not a string", R"({"folder":"","complete":true,"videos":{},"markers":[1]})", false},
        {"listedAt as text", R"({"folder":"","complete":true,"videos":{},"listedAt":"today"})", false},
        {"cut short", R"({"folder":"","complete":true,"videos":{"id:1":)" + video, false},
        {"escapes and a surrogate pair", R"({"folder":"\"\\\/\b\f\n\r\t\u00e9\ud83c\udfa5","complete":true,"videos":{}})", true},
        {"a lone surrogate", R"({"folder":"\ud800","complete":true,"videos":{}})", false},
        {"a raw control character", "{\"folder\":\"a\tb\",\"complete\":true,\"videos\":{}}", false},
        {"unknown nested values", R"({"folder":"","complete":true,"videos":{},"extra":{"a":[1,-2.5e3,{"b":null}],"c":"x"}})", true},
        {"nesting beyond bounds", R"({"folder":"","complete":true,"videos":{},"extra":)" + QByteArray(300, '[') + QByteArray(300, ']') + "}", false},
        {"a number too large to hold", R"({"folder":"","complete":true,"videos":{},"listedAt":1e999})", false},
        {"bytes after the object", R"({"folder":"","complete":true,"videos":{}} x)", false},
        {"an array", "[]", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so readSaved has to go to the disk each time and may
        // not remember an earlier result.
        writeFile(QStringLiteral("k"), c.bytes);
        EXPECT_EQ(listing::readSaved(QStringLiteral("k")).has_value(), c.readable) << c.what;
    }
    // The table only tells whether these bytes can be read; this checks what they turn into. The
    // pair d83c and dfa5 joins into the single character U+1F3A5.
    writeFile(QStringLiteral("k"), R"({"folder":"\"\\\/\b\f\n\r\t\u00e9\ud83c\udfa5","complete":true,"videos":{}})");
    EXPECT_EQ(listing::readSaved(QStringLiteral("k"))->folder, QStringLiteral("\"\\/\b\f\n\r\t\u00e9\U0001F3A5"));
}

TEST_F(ListingTest, AFileOverOneGibibyteReadsAsUnreadable) {
    writeFile(QStringLiteral("big"), R"({"folder":"","complete":true,"videos":{}})");
    // Sparse: no disk is used.
    ASSERT_EQ(::truncate(fileOf(QStringLiteral("big")).toUtf8().constData(), listing::largestFile + 1), 0);
    // One byte over the limit is enough to refuse the file, which keeps a huge file from being
    // loaded into memory.
    EXPECT_FALSE(listing::readSaved(QStringLiteral("big")));
}

TEST_F(ListingTest, SetProblemWritesAndTellsOnlyAChange) {
    const QString key = listing::folderKey(QStringLiteral("/Clients"));
    // Has to exist before the first setProblem, as it counts the change events from here on.
    EventCount events;
    listing::setProblem(QStringLiteral("Dropbox is busy."), key, QStringLiteral("/Clients"));
    EXPECT_EQ(events.changed, 1);
    const QJsonObject made = QJsonDocument::fromJson(bytesOf(key)).object();
    // The file was made only to hold the problem, and a listing date would claim that the folder
    // had been listed. Its markers are an empty array, not a missing key, and the folder is stored
    // in its normalised spelling.
    EXPECT_FALSE(made.contains(QStringLiteral("listedAt")));
    EXPECT_EQ(made.value(QStringLiteral("markers")), QJsonValue(QJsonArray()));
    EXPECT_EQ(made.value(QStringLiteral("folder")).toString(), QStringLiteral("/clients"));
    EXPECT_EQ(listing::problem(key), QStringLiteral("Dropbox is busy."));

    // The inode tells whether another file was put in place. Size and content would be the same
    // after a second write of the same problem and show nothing.
    struct stat before {};
    ASSERT_EQ(::stat(fileOf(key).toUtf8().constData(), &before), 0);
    listing::setProblem(QStringLiteral("Dropbox is busy."), key, QStringLiteral("/Clients"));
    struct stat after {};
    ASSERT_EQ(::stat(fileOf(key).toUtf8().constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // not written again
    EXPECT_EQ(events.changed, 1);

    // Clearing the problem is a change as well: it is told once more, and the key leaves the file
    // instead of staying as null.
    listing::setProblem(std::nullopt, key, QStringLiteral("/Clients"));
    EXPECT_EQ(events.changed, 2);
    EXPECT_EQ(listing::problem(key), std::nullopt);
    EXPECT_FALSE(QJsonDocument::fromJson(bytesOf(key)).object().contains(QStringLiteral("problem")));
}

// There is nothing to clear, so no file is made just to say so and no event is sent.
TEST_F(ListingTest, NoProblemOnAFolderWithoutFileWritesNothing) {
    EventCount events;
    listing::setProblem(std::nullopt, QStringLiteral("k"), QStringLiteral("/a"));
    EXPECT_EQ(events.changed, 0);
    EXPECT_TRUE(listing::savedFiles().isEmpty());
}

TEST_F(ListingTest, PruneKeepsTheKeptFoldersAndTheirPartialFiles) {
    const QStringList keys = {QStringLiteral("k"), QStringLiteral("k-partial"), QStringLiteral("other"),
                              QStringLiteral("other-partial")};
    for (const QString& key : keys) listing::save(stateWith(QStringLiteral("/a"), {}, std::nullopt), key);
    // This file belongs to a key that is not kept, so prune removes it although its content is no
    // listing. The text file below does not end in .json and stays.
    writeFile(QStringLiteral("notes"), "x");
    // The unnamed QFile closes at the end of the statement and leaves an empty file behind.
    QFile(listing::folderPath() + QStringLiteral("/readme.txt")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(listing::hasPartial());

    listing::prune({QStringLiteral("k")});
    QStringList left = QDir(listing::folderPath()).entryList(QDir::Files);
    // Sorted by character code, where the hyphen comes before the dot; that is why
    // "k-partial.json" stands before "k.json".
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("k-partial.json"), QStringLiteral("k.json"), QStringLiteral("readme.txt")}));
    // The problem memo keeps only the kept keys.
    const listing::Live& live = listing::Live::shared();
    // The saves above entered all four keys. The partial key is dropped from the memo even though
    // its file is kept.
    EXPECT_EQ(live.problems.keys(), QList<QString>{QStringLiteral("k")});

    listing::removeSaved(QStringLiteral("k-partial"));
    EXPECT_FALSE(listing::hasPartial());
    listing::removeSaved(QStringLiteral("gone"));  // missing: ignored
}

// The folder is replaced by a link to a directory that holds a well-formed partial listing. If the
// link were followed, all three reads below would find that file.
TEST_F(ListingTest, AListingsFolderThatIsALinkIsNotFollowedAndIsMadeAgain) {
    TempDir elsewhere;
    QFile planted(elsewhere.file(QStringLiteral("k-partial.json")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write(R"({"folder":"","complete":false,"videos":{}})");
    planted.close();
    // Makes only the parent, because the link can be created only while nothing has the folder's
    // own name.
    QDir().mkpath(QFileInfo(listing::folderPath()).path());
    ASSERT_TRUE(QFile::link(elsewhere.path(), listing::folderPath()));

    EXPECT_FALSE(listing::hasPartial());
    EXPECT_TRUE(listing::savedFiles().isEmpty());
    EXPECT_FALSE(listing::readSaved(QStringLiteral("k-partial")));

    // The first save has to put a real directory in the link's place before it writes, or k.json
    // would land in the link's target.
    listing::save(stateWith(QStringLiteral("/a"), {}, 1.0), QStringLiteral("k"));
    struct stat made {};
    // lstat looks at the name itself; stat would follow a link and report a directory even if the
    // link were still there.
    ASSERT_EQ(::lstat(listing::folderPath().toUtf8().constData(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    // Only the owner may enter or read the folder, whatever mode the link's target has.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFile::exists(elsewhere.file(QStringLiteral("k-partial.json"))));  // the target stays
    EXPECT_FALSE(QFile::exists(elsewhere.file(QStringLiteral("k.json"))));
    EXPECT_TRUE(listing::load(QStringLiteral("k")));
}

// Before the first save there is no folder, and each lookup answers with nothing instead of
// failing.
TEST_F(ListingTest, AMissingFolderHasNoFiles) {
    EXPECT_TRUE(listing::savedFiles().isEmpty());
    EXPECT_FALSE(listing::hasPartial());
    EXPECT_FALSE(listing::readSaved(QStringLiteral("k")));
    EXPECT_FALSE(listing::video(QStringLiteral("/a/b.mov")));
}

TEST_F(ListingTest, ProblemsComeFromTheFileOnceAndFromEverySave) {
    listing::State state = stateWith(QStringLiteral("/a"), {}, 1.0);
    state.problem = QStringLiteral("first");
    // Written straight to the disk and not through save, so the memo knows nothing yet and the
    // first call to problem has to read the file.
    writeFile(QStringLiteral("k"), *listing::encode(state));
    EXPECT_EQ(listing::problem(QStringLiteral("k")), QStringLiteral("first"));
    writeFile(QStringLiteral("k"), R"({"folder":"","complete":false,"videos":{},"problem":"changed on disk"})");
    EXPECT_EQ(listing::problem(QStringLiteral("k")), QStringLiteral("first"));  // memoized

    state.problem = QStringLiteral("saved");
    // A save enters its problem in the memo under the key it was given, so the partial key gets an
    // entry beside that of "k".
    listing::save(state, QStringLiteral("k-partial"));  // a partial state leaves its own entry
    EXPECT_EQ(listing::problem(QStringLiteral("k-partial")), QStringLiteral("saved"));
    listing::removeSaved(QStringLiteral("k-partial"));
    // Removing the file leaves the memo alone, so the problem is still known; in these tests it is
    // prune that drops such entries.
    EXPECT_EQ(listing::problem(QStringLiteral("k-partial")), QStringLiteral("saved"));
    EXPECT_EQ(listing::problem(QStringLiteral("never")), std::nullopt);
}

TEST(DropboxEntryJson, RoundTripsUnderTheFieldNames) {
    DropboxEntry e = fileEntry(QStringLiteral("/A/b.mov"), QStringLiteral("id:1"));
    e.modified = 1.7e9 + 0.25;
    const QJsonObject json = e.toJson();
    // Counts the fields, so one that is added to or lost from the written form is noticed even if
    // both directions agree on it.
    EXPECT_EQ(json.keys().size(), 11);
    // The date is stored as seconds since 2001: 1700000000.25 - 978307200 = 721692800.25.
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("modified")).toDouble(), 1.7e9 + 0.25 - 978307200.0);
    EXPECT_EQ(DropboxEntry::fromJson(json), e);
    DropboxEntry deleted = deletedEntry(QStringLiteral("/a"));
    // A deleted entry has no date. The key is left out, and reading it back has to give an empty
    // date again, not zero.
    EXPECT_FALSE(deleted.toJson().contains(QStringLiteral("modified")));
    EXPECT_EQ(DropboxEntry::fromJson(deleted.toJson()), deleted);
    QJsonObject wrong = json;
    wrong.insert(QStringLiteral("size"), QStringLiteral("12"));
    // A size written as text is not converted, even when it holds a number: the whole entry is
    // refused.
    EXPECT_FALSE(DropboxEntry::fromJson(wrong));
}

}  // namespace
}  // namespace sonark::test
