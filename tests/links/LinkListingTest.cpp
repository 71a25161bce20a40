// The link listings: the file's JSON read tolerantly, file names, and the
// memory copies, walking counts, move and forget around the files.
#include "links/LinkListing.h"

#include "core/DropboxEntry.h"
#include "links/LinkSecrets.h"
#include "links/LinkTraffic.h"
#include "platform/SecretStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace sonark::test::link_listing {

using links::LinkListing;
using State = LinkListing::State;
using Video = LinkListing::Video;
using Walk = LinkListing::Walk;

// A file that cannot be opened gives empty bytes, just as an empty file does, so the tests compare
// the result with known contents to show that the file was there.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so a test can plant a file before any save has made the listing
// folder, or bring back a removed data folder. A failed ASSERT_TRUE returns from this helper
// alone: the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Fills every part of a state. The name needs JSON escapes, one video has all its optional fields
// and the other none, and the dates use fractions such as .25 and .5 that a double holds exactly,
// so whole states can be compared with == after a round trip.
State sample() {
    State s = State::fresh(QStringLiteral("1a2b3c4d"));
    s.name = QStringLiteral("Shoot \"day\" 1\n");
    s.videos.insert(QStringLiteral("id:a"), Video{QStringLiteral("id:a"), QStringLiteral("A.mov"), QStringLiteral("/A.mov"),
                                                  10, 1.7e9 + 0.25, QStringLiteral("015"), QStringLiteral("ch")});
    s.videos.insert(QStringLiteral("id:b"), Video{QStringLiteral("id:b"), QStringLiteral("b.mp4"),
                                                  QStringLiteral("/x/b.mp4"), 1, std::nullopt, std::nullopt, std::nullopt});
    Walk w;
    w.pending = {QStringLiteral("/x"), QStringLiteral("/y")};
    w.visited = {QString()};
    w.seen = {QStringLiteral("id:a")};
    w.skipped = {QStringLiteral("/z")};
    s.walk = w;
    // Seconds since 1970 here. The file takes off the 978307200 seconds between 1970 and 2001, and
    // 1600000000 - 978307200 = 621692800 is the number the round-trip test looks for in the bytes.
    s.listedAt = 1.6e9;
    s.checkedAt = 1.7e9 + 0.5;
    s.expires = 1.8e9;
    return s;
}

TEST(LinkListingFile, EncodedStatesReadBackWhole) {
    const State s = sample();
    const auto bytes = LinkListing::encode(s);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(LinkListing::decode(*bytes), s);
    // Dates count from 2001, as the Dropbox listing files do.
    EXPECT_TRUE(bytes->contains("\"listedAt\":621692800"));
    const State plain = State::fresh(QStringLiteral("none"));
    EXPECT_EQ(LinkListing::decode(*LinkListing::encode(plain)), plain);
    // JSON has no number for infinity, so one such date makes encode give no bytes at all instead
    // of a file that would not read back.
    State infinite = s;
    infinite.expires = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(LinkListing::encode(infinite));
}

// Each row expects either a whole state or none. Missing optional keys, nulls and unknown keys are
// let through, but one needed key missing or one value of the wrong type drops the whole file,
// even when the rest of it is readable.
TEST(LinkListingFile, ReadsTolerantlyButNeverHalfAFile) {
    // Left as constructed, so its pending list is the default one. The row whose walk names only
    // visited folders must come out with that same default.
    Walk rootOnly;
    State onlyHash = State::fresh(QStringLiteral("h"));
    State walkWithoutPending = onlyHash;
    walkWithoutPending.walk = rootOnly;
    walkWithoutPending.walk->visited = {QStringLiteral("/a")};
    State unknownKeys = onlyHash;
    unknownKeys.name = QStringLiteral("n");
    unknownKeys.isFolder = false;
    // Equal to onlyHash on purpose: a null date must read the same as a date whose key is absent.
    State nullDates = onlyHash;
    State sizeOnly = onlyHash;
    sizeOnly.videos.insert(QStringLiteral("v"), Video{QStringLiteral("v"), QStringLiteral("a.mov"), QStringLiteral("/a.mov"),
                                                      5, std::nullopt, std::nullopt, std::nullopt});
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<State> expected;
    } cases[] = {
        {"only the hash: an empty folder listing", R"({"hash":"h"})", onlyHash},
        {"a walk without pending: pending the root",
         R"({"hash":"h","walk":{"visited":["/a"]}})", walkWithoutPending},
        {"unknown keys ignored", R"({"hash":"h","name":"n","isFolder":false,"later":{"x":[1,2]},"walk":null})",
         unknownKeys},
        {"null dates are none", R"({"hash":"h","listedAt":null,"expires":null})", nullDates},
        {"a video with only its four keys",
         R"({"hash":"h","videos":{"v":{"id":"v","name":"a.mov","relPath":"/a.mov","size":5,"extra":true}}})", sizeOnly},
        {"no hash", R"({"name":"n"})", std::nullopt},
        {"a video without size", R"({"hash":"h","videos":{"v":{"id":"v","name":"a","relPath":"/a"}}})", std::nullopt},
        {"a size with a fraction", R"({"hash":"h","videos":{"v":{"id":"v","name":"a","relPath":"/a","size":1.5}}})",
         std::nullopt},
        {"a hash of another type", R"({"hash":5})", std::nullopt},
        {"a pending that is no list", R"({"hash":"h","walk":{"pending":"x"}})", std::nullopt},
        {"a date that is text", R"({"hash":"h","checkedAt":"today"})", std::nullopt},
        {"not an object", R"(["hash"])", std::nullopt},
        {"cut short", R"({"hash":"h","videos":{)", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // EXPECT and not ASSERT, so a failing row does not hide the ones after it; the row's text
    // tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(LinkListing::decode(c.bytes), c.expected) << c.what;
}

// Each character that may not stand in the name becomes one underscore, while letters, accented
// ones too, digits, hyphens and underscores stay. "../x" has two dots and a slash to replace and
// gives "___x", so a key cannot lead out of the folder. Names are not unique for such keys:
// "a/b:c" and "a:b/c" both give "link-a_b_c.link".
TEST(LinkListingFile, NamesCleanTheKey) {
    const struct {
        QString key;
        QString name;
    } cases[] = {
        {QStringLiteral("l-1a2b3c4d"), QStringLiteral("link-l-1a2b3c4d.link")},
        {QStringLiteral("a/b:c"), QStringLiteral("link-a_b_c.link")},
        {QStringLiteral("a:b/c"), QStringLiteral("link-a_b_c.link")},
        {QString(), QStringLiteral("link-.link")},
        {QStringLiteral("Été_1"), QStringLiteral("link-Été_1.link")},
        {QStringLiteral("../x"), QStringLiteral("link-___x.link")},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkListing::fileName(c.key), c.name) << c.key.toStdString();
}

// A listing on a data folder of its own, with memory secrets and traffic.
struct Listings {
    // The order of the members matters: data is built from dir, and listing is built from all the
    // others, so it comes last and is destroyed first, before the temporary folder goes.
    TempDir dir;
    QString data = dir.path() + QStringLiteral("/data");
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<links::LinkSecrets> secrets = std::make_shared<links::LinkSecrets>(store, QStringLiteral("test"));
    std::shared_ptr<links::LinkTraffic> traffic =
        std::make_shared<links::LinkTraffic>(links::LinkTraffic::Parts{nullptr, [](const QString&, const QVariantMap&) {}});
    // Shared by every listing that fresh() makes, so a callback from a second listing counts here
    // too. Tests compare it before and after a step.
    int changes = 0;
    std::unique_ptr<LinkListing> listing;

    // The data folder has to exist before the first save, because a listing does not make it and
    // saves nothing without it.
    Listings() {
        QDir().mkpath(data);
        listing = fresh();
    }
    // Another run on the same data folder: no memory copies.
    std::unique_ptr<LinkListing> fresh() {
        // Both lambdas hold this struct's address, so a listing must not be used after the struct
        // is gone. The folder is given as a function that returns the path, not as the path
        // itself.
        auto made = std::make_unique<LinkListing>(LinkListing::Parts{secrets, traffic, {}, [this] { return data; }, {}});
        made->setChanged([this] { ++changes; });
        return made;
    }
    // Has to match where the listing itself puts its files, since tests use this path both to look
    // for saved files and to plant their own for load to find.
    QString file(const QString& key) const { return data + QStringLiteral("/Dropbox Listings/") + LinkListing::fileName(key); }
};

// The first load may be answered from memory; the second goes through a new listing without memory
// copies, so only the file can answer it.
TEST(LinkListingState, SavesLoadAndKeepTheFileOurs) {
    Listings l;
    const State s = sample();
    l.listing->save(s, QStringLiteral("l-1"));
    EXPECT_EQ(l.listing->load(QStringLiteral("l-1")), s);
    EXPECT_EQ(l.fresh()->load(QStringLiteral("l-1")), s);
    // The word struct is needed here, because the function stat has the same name and would hide
    // the type.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(l.data + QStringLiteral("/Dropbox Listings")).constData(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 lets the owner read,
    // write and enter the folder, and nobody else.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_FALSE(l.listing->load(QStringLiteral("l-2")));
}

// A symbolic link stands where the listing folder belongs. A load must not read through it, and a
// save must put a real folder in its place without touching what the link points to.
TEST(LinkListingState, AFolderLinkInPlaceIsRemovedAsALink) {
    Listings l;
    const QString elsewhere = l.dir.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, l.data + QStringLiteral("/Dropbox Listings")));
    // Not read through the link either.
    writeAll(elsewhere + u'/' + LinkListing::fileName(QStringLiteral("planted")), R"({"hash":"h"})");
    // The planted file is a valid listing by its content, as the row with only the hash shows, so
    // no answer here means that the link was not followed.
    EXPECT_FALSE(l.listing->load(QStringLiteral("planted")));
    // Taken away again so that the last check can expect an empty folder: anything found there
    // then was written through the link.
    QFile::remove(elsewhere + u'/' + LinkListing::fileName(QStringLiteral("planted")));
    l.listing->save(sample(), QStringLiteral("k"));
    EXPECT_FALSE(QFileInfo(l.data + QStringLiteral("/Dropbox Listings")).isSymLink());
    EXPECT_TRUE(QFile::exists(l.file(QStringLiteral("k"))));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(LinkListingState, NothingIsSavedWithoutTheDataFolder) {
    Listings l;
    l.listing->save(sample(), QStringLiteral("k"));
    // Kept from before the folder goes, to be put back byte for byte at the end.
    const QByteArray before = readAll(l.file(QStringLiteral("k")));
    ASSERT_TRUE(QDir(l.data).removeRecursively());
    State other = State::fresh(QStringLiteral("other"));
    // A new listing, so it holds no copy of the first save that could answer in place of the
    // missing file.
    auto run = l.fresh();
    run->save(other, QStringLiteral("k"));
    EXPECT_FALSE(QFileInfo::exists(l.data));
    EXPECT_FALSE(run->load(QStringLiteral("k")));  // not even the memory copy
    // The data folder back as it was: the file answers as it was.
    writeAll(l.file(QStringLiteral("k")), before);
    // Two things could spoil this answer: a memory copy of the refused save, which would give the
    // other state, or a remembered "no listing" from the load above, which would hide the file.
    EXPECT_EQ(run->load(QStringLiteral("k")), sample());
}

TEST(LinkListingState, AFailedWriteStillAnswersFromMemory) {
    Listings l;
    QDir().mkpath(l.file(QStringLiteral("k")));  // a folder where the file goes: the write fails
    l.listing->save(sample(), QStringLiteral("k"));
    // The failed save leaves the folder in its way alone, so the next line can only be answered
    // from the memory copy.
    EXPECT_TRUE(QFileInfo(l.file(QStringLiteral("k"))).isDir());
    EXPECT_EQ(l.listing->load(QStringLiteral("k")), sample());
}

TEST(LinkListingState, AnUnreadableFileIsNoListingUntilTheNextSave) {
    Listings l;
    const QByteArray broken = R"({"name":"no hash"})";
    writeAll(l.file(QStringLiteral("k")), broken);
    EXPECT_FALSE(l.listing->load(QStringLiteral("k")));
    // Loading a broken file does not remove or rewrite it; the bytes stay until a save replaces
    // them.
    EXPECT_EQ(readAll(l.file(QStringLiteral("k"))), broken);
    l.listing->save(sample(), QStringLiteral("k"));
    EXPECT_EQ(l.fresh()->load(QStringLiteral("k")), sample());
    // A file over 1 GiB is not read at all (a sparse file: no disk taken).
    {
        // QFile::open makes no folders; the listing folder is there already because writeAll made
        // it for the broken file.
        QFile big(l.file(QStringLiteral("big")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(R"({"hash":"h"})");
        // One byte past the limit. Growing a file this way adds a hole that reads as zeros, so the
        // test need not write a gigabyte.
        ASSERT_TRUE(big.resize(LinkListing::largestFile + 1));
    }
    EXPECT_FALSE(l.listing->load(QStringLiteral("big")));
}

// Three steps change the count and each calls back once: none to 3, 3 to 0, and 0 to none. Zero is
// therefore a count of its own, not the same as no walk. Clearing an absent key or repeating a
// number changes nothing and stays silent.
TEST(LinkListingState, WalkingCountsCallBackOnlyOnChange) {
    Listings l;
    const QString k = QStringLiteral("k");
    l.listing->noteWalking(std::nullopt, k);  // clearing an absent key
    EXPECT_EQ(l.changes, 0);
    l.listing->noteWalking(3, k);
    l.listing->noteWalking(3, k);  // the same number
    EXPECT_EQ(l.changes, 1);
    EXPECT_EQ(l.listing->walking(k), 3);
    l.listing->noteWalking(0, k);
    l.listing->noteWalking(std::nullopt, k);
    EXPECT_EQ(l.changes, 3);
    EXPECT_FALSE(l.listing->walking(k));
}

TEST(LinkListingState, MoveTakesTheListingAndDropsTheCountSilently) {
    Listings l;
    l.listing->save(sample(), QStringLiteral("l-preview"));
    l.listing->noteWalking(2, QStringLiteral("l-preview"));
    // Read after noteWalking, which has called back once itself, so that only callbacks made by
    // move would show.
    const int before = l.changes;
    l.listing->move(QStringLiteral("l-preview"), QStringLiteral("l-source"));
    EXPECT_EQ(l.changes, before);
    EXPECT_FALSE(l.listing->walking(QStringLiteral("l-preview")));
    EXPECT_FALSE(QFile::exists(l.file(QStringLiteral("l-preview"))));
    EXPECT_FALSE(l.listing->load(QStringLiteral("l-preview")));
    // Read by a new listing, so the state must have reached the new key's file and not just the
    // memory copy.
    EXPECT_EQ(l.fresh()->load(QStringLiteral("l-source")), sample());
    // From a key with no listing: nothing, not even to the new key's file.
    l.listing->move(QStringLiteral("l-none"), QStringLiteral("l-other"));
    EXPECT_FALSE(QFile::exists(l.file(QStringLiteral("l-other"))));
    // Moving a key onto itself has to leave the file alone: writing the new name and then removing
    // the old one would delete the listing.
    l.listing->move(QStringLiteral("l-source"), QStringLiteral("l-source"));
    EXPECT_TRUE(QFile::exists(l.file(QStringLiteral("l-source"))));
}

TEST(LinkListingState, ForgetRemovesFileSecretsAndTraffic) {
    Listings l;
    const QString k = QStringLiteral("l-1");
    l.listing->save(sample(), k);
    l.listing->noteWalking(1, k);
    ASSERT_TRUE(l.secrets->setLinkItem(links::LinkItem::url, QStringLiteral("https://www.dropbox.com/scl/fo/a/b"), k));
    ASSERT_TRUE(l.secrets->setLinkItem(links::LinkItem::password, QStringLiteral("pw"), k));
    l.traffic->count(k, 2, 0);
    // Taken after the count was noted: forget drops that count too, but, like move, without
    // calling back.
    const int before = l.changes;
    l.listing->forget(k);
    EXPECT_EQ(l.changes, before);
    EXPECT_FALSE(l.listing->walking(k));
    EXPECT_FALSE(QFile::exists(l.file(k)));
    EXPECT_FALSE(l.listing->load(k));
    EXPECT_EQ(l.secrets->linkItem(links::LinkItem::url, k), links::LinkSecrets::Read::missing());
    EXPECT_EQ(l.secrets->linkItem(links::LinkItem::password, k), links::LinkSecrets::Read::missing());
    // The 2 counted above is gone as well, so a source added later under the same key starts from
    // zero.
    EXPECT_EQ(l.traffic->pending(k), links::LinkTraffic::Count{});
}

TEST(LinkListingState, FileAddressesAVideoWithItsLink) {
    Listings l;
    const QString k = QStringLiteral("l-1");
    l.listing->save(sample(), k);
    // No link stored: none, even for a listed video.
    EXPECT_FALSE(l.listing->file(k, QStringLiteral("id:b")));
    ASSERT_TRUE(l.secrets->setLinkItem(links::LinkItem::url, QStringLiteral("https://www.dropbox.com/scl/fo/a/b"), k));
    const auto b = l.listing->file(k, QStringLiteral("id:b"));
    ASSERT_TRUE(b);
    // Joins the two stores: the link and password come from the secrets, the name, path and size
    // from the saved listing. The sample gives id:b no rev, which shows up here as an empty
    // string.
    EXPECT_EQ(*b, (LinkListing::File{{QStringLiteral("https://www.dropbox.com/scl/fo/a/b"), std::nullopt}, k,
                                     QStringLiteral("id:b"), QStringLiteral("b.mp4"), QStringLiteral("/x/b.mp4"),
                                     QString(), 1}));
    EXPECT_EQ(b->linkFile().path, QStringLiteral("/x/b.mp4"));
    ASSERT_TRUE(l.secrets->setLinkItem(links::LinkItem::password, QStringLiteral("pw"), k));
    EXPECT_EQ(l.listing->file(k, QStringLiteral("id:a"))->rev, QStringLiteral("015"));
    EXPECT_EQ(l.listing->file(k, QStringLiteral("id:a"))->link.password, QStringLiteral("pw"));
    // A video that is not in the listing, and below a key without a listing, both give none and do
    // not throw.
    EXPECT_FALSE(l.listing->file(k, QStringLiteral("id:none")));
    EXPECT_FALSE(l.listing->file(QStringLiteral("l-none"), QStringLiteral("id:a")));
    // A keyring that cannot answer is no verdict on the link.
    auto run = l.fresh();
    // The failure is set on the store that every LinkSecrets here shares, so it is set last, when
    // nothing else needs an answer. The new LinkSecrets on the next line has read nothing before
    // the failure.
    l.store->setFailure(SecretStore::noService);
    auto unanswered = std::make_shared<links::LinkSecrets>(l.store, QStringLiteral("test"));
    LinkListing locked(LinkListing::Parts{unanswered, l.traffic, {}, [&] { return l.data; }, {}});
    // The listing file is still there, so the missing answer is the link's. It must throw, because
    // none would mean that no link is stored.
    EXPECT_THROW(locked.file(k, QStringLiteral("id:a")), links::KeyringUnavailable);
}

}  // namespace sonark::test::link_listing
