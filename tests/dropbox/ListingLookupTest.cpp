// The covering folder of a path and the Dropbox file id of a video at a path.
#include "ListingTestKit.h"

#include "support/TempDir.h"

namespace sonark::test {
namespace {

// Here path is a path within Dropbox, while folderSource takes one on this computer. The id
// prefixes keep the two kinds apart when their paths are equal.
SourceRow dropboxSource(const QString& path, bool enabled = true) {
    SourceRow row;
    row.id = QStringLiteral("d-") + path;
    row.kind = SourceRow::Kind::dropbox;
    row.name = path;
    row.path = path;
    row.enabled = enabled;
    return row;
}

SourceRow folderSource(const QString& path) {
    SourceRow row;
    row.id = QStringLiteral("f-") + path;
    row.kind = SourceRow::Kind::videoFolder;
    row.path = path;
    return row;
}

// The outermost folder wins whatever the order of the sources: /clients/acme comes first in its
// row, yet /Clients covers the clip. The key is that of the lower-case path, while the covering
// path keeps the source's spelling. When no enabled source covers the clip, its own path stands in
// as the folder.
TEST(ListingCovering, TheOutermostAddedFolderCoversAPath) {
    const QString clip = QStringLiteral("/Clients/Acme/day1/a.mov");
    const struct {
        const char* what;
        std::vector<SourceRow> sources;
        listing::Covering covering;
    } cases[] = {
        {"nested folders",
         {dropboxSource(QStringLiteral("/clients/acme")), dropboxSource(QStringLiteral("/Clients"))},
         {listing::folderKey(QStringLiteral("/clients")), QStringLiteral("/Clients")}},
        {"the whole Dropbox", {dropboxSource(QStringLiteral("/")), dropboxSource(QStringLiteral("/Clients"))},
         {QStringLiteral("l-e3b0c44298fc1c14"), QString()}},
        {"a disabled source", {dropboxSource(QStringLiteral("/Clients"), false)},
         {listing::folderKey(clip), clip}},
        {"a name that only starts alike", {dropboxSource(QStringLiteral("/Client"))}, {listing::folderKey(clip), clip}},
        {"nothing added", {}, {listing::folderKey(clip), clip}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listing::coveringFolder(clip, c.sources, {}), c.covering) << c.what;
}

TEST(ListingCovering, LocalFoldersReachTheirDropboxFolders) {
    TempDir root;  // stands for this computer's Dropbox folder
    QDir().mkpath(root.file(QStringLiteral("Clients/Acme")));
    // A footage folder is placed in Dropbox by its path below one of these roots: Clients under
    // the root becomes /clients, and the root itself becomes the empty path.
    const QStringList roots{root.path()};

    // The root itself as a footage folder: the whole Dropbox.
    EXPECT_EQ(listing::coveringFolder(QStringLiteral("/Clients/a.mov"), {folderSource(root.path())}, roots),
              (listing::Covering{QStringLiteral("l-e3b0c44298fc1c14"), QString()}));
    // A folder inside it: that Dropbox folder, in comparison form.
    EXPECT_EQ(listing::coveringFolder(QStringLiteral("/Clients/Acme/a.mov"),
                                      {folderSource(root.file(QStringLiteral("Clients")))}, roots),
              (listing::Covering{listing::folderKey(QStringLiteral("/clients")), QStringLiteral("/clients")}));
    // A Dropbox source of the same folder wins its spelling.
    const QHash<QString, QString> added =
        listing::folders({dropboxSource(QStringLiteral("/CLIENTS")), folderSource(root.file(QStringLiteral("Clients")))}, roots);
    // The map goes from the comparison form to the spelling to use. Both sources land on /clients,
    // so there is one entry.
    EXPECT_EQ(added, (QHash<QString, QString>{{QStringLiteral("/clients"), QStringLiteral("/CLIENTS")}}));
}

// Three listings hold the same clip under different ids, so the id returned tells which listing
// was used. The wider the folder, the later its date, so each save until the tie changes the
// winner and shows that the date goes before nearness.
TEST_F(ListingTest, TheLaterListingGivesAVideosId) {
    const QString clip = QStringLiteral("/Clients/Acme/a.mov");
    listing::State whole = stateWith(QString(), {clip}, 2000.0);
    whole.videos.begin()->id = QStringLiteral("id:whole");
    listing::State clients = stateWith(QStringLiteral("/clients"), {clip}, 1000.0);
    clients.videos.begin()->id = QStringLiteral("id:clients");
    listing::State acme = stateWith(QStringLiteral("/clients/acme"), {clip}, std::nullopt);
    acme.videos.begin()->id = QStringLiteral("id:acme");
    listing::save(acme, listing::folderKey(QStringLiteral("/clients/acme")));
    EXPECT_EQ(listing::video(clip), QStringLiteral("id:acme"));  // undated, but alone
    listing::save(clients, listing::folderKey(QStringLiteral("/clients")));
    // The path is spelled in another case than the saved one, and is still found.
    EXPECT_EQ(listing::video(QStringLiteral("/clients/ACME/a.mov")), QStringLiteral("id:clients"));
    listing::save(whole, listing::folderKey(QStringLiteral("/")));
    EXPECT_EQ(listing::video(clip), QStringLiteral("id:whole"));
    // Equal dates: the nearer folder.
    clients.listedAt = 2000.0;
    // Saving under the same key replaces the listing dated 1000, which leaves two listings dated
    // 2000.
    listing::save(clients, listing::folderKey(QStringLiteral("/clients")));
    EXPECT_EQ(listing::video(clip), QStringLiteral("id:clients"));
    EXPECT_FALSE(listing::video(QStringLiteral("/Clients/Acme/b.mov")));
    EXPECT_FALSE(listing::video(QStringLiteral("/Elsewhere/a.mov")));
}

// Lookups keep the decoded listing and decode again only once its file has changed. The counter of
// decoded files is what makes this visible.
TEST_F(ListingTest, LookupsDecodeAFileOnlyAfterItChanged) {
    const QString key = listing::folderKey(QStringLiteral("/clients"));
    listing::State state = stateWith(QStringLiteral("/clients"), {QStringLiteral("/Clients/a.mov")}, 1.0);
    listing::save(state, key);
    EXPECT_EQ(listing::video(QStringLiteral("/clients/a.mov")), QStringLiteral("id:/Clients/a.mov"));

    // Read after the first lookup, which may have decoded the file. The counter is compared with
    // this value and not with zero, as earlier decodes count in it.
    const std::uint64_t before = listing::decodedFiles();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(listing::video(QStringLiteral("/Clients/a.mov")));
    EXPECT_EQ(listing::decodedFiles(), before);

    // A save is seen at the next lookup.
    state.videos.begin()->id = QStringLiteral("id:new");
    listing::save(state, key);
    EXPECT_EQ(listing::video(QStringLiteral("/Clients/a.mov")), QStringLiteral("id:new"));
    // One save costs one decode, by the time the lookup after it has answered.
    EXPECT_EQ(listing::decodedFiles(), before + 1);
    // An unreadable file gives no entry.
    writeFile(key, "{");
    // The listing decoded earlier still had this video, so an old result must not be served once
    // the file is broken.
    EXPECT_FALSE(listing::video(QStringLiteral("/Clients/a.mov")));
}

}  // namespace
}  // namespace sonark::test
