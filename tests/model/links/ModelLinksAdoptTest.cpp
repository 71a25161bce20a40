// Taking over the videos of older link sources of the same files on a real
// library: which older sources count as stopped (their problem, their link
// item, Dropbox's answer, a keyring that cannot answer), what moves with the
// videos, and which older sources go.
#include "model/links/ModelLinksKit.h"

namespace sonark::test::model_links_adopt {

using namespace model_links_kit;

// The problem text that marks a link as stopped. A source that carries it gives up its shared
// videos without a question to Dropbox, while a source with another problem keeps them.
const QString goneText = QStringLiteral("This link doesn't work any more. Ask for a new one.");
// Ten characters like the older ids, and part of the video ids the queries below look for.
const QString newID = QStringLiteral("l-new00001");

// An older link source as a test wants it planted. The keys are the listing's own ids, such as
// id:a, and a key that is also in the new link's set is what makes a video a candidate for moving.
struct Old {
    QString id;
    QString problem;
    bool linkKept = true;        // its link item is in the keyring
    QStringList readKeys;        // videos read, each with a find
    QStringList missingKeys{};   // videos marked missing
};

// Writes the source straight into the index, the keyring and the listings folder, past the model,
// so a test calls reload() afterwards. The finds name track t1, which the tests insert first.
void addOld(LinksModel& k, const Old& old) {
    SourceRow row;
    row.id = old.id;
    row.kind = SourceRow::Kind::dropboxLink;
    row.name = old.id;
    row.path = QStringLiteral("/link");
    row.problem = old.problem;
    // The last eight characters serve as the link's hash: "l-old00001" gives "old00001". That
    // keeps the older sources apart from each other and from the new one.
    k.index().links().saveLink(row, old.id.right(8), true, std::nullopt);
    k.index().sources().setSourceProblem(old.id, old.problem);
    for (const QString& key : old.readKeys) {
        const QString video = QStringLiteral("l:") + old.id + u':' + key;
        // Status 1 with signatures is a video already read; the single find below lets a test
        // count finds and moved videos with the same number.
        k.db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, status, sigs) VALUES(?,?,?,?,10,0,1,'s')",
                   {video, old.id, key, key});
        k.db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                   "updated_at) VALUES(?,'t1',3,0,0,0,1,1)",
                   {video});
    }
    // Missing videos have status 3 and neither signatures nor a find. Such a row still counts as
    // something the old source holds.
    for (const QString& key : old.missingKeys)
        k.db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, status) VALUES(?,?,?,?,10,1,3)",
                   {QStringLiteral("l:") + old.id + u':' + key, old.id, key, key});
    // Straight into the store: the secrets' cache has not seen it, so a
    // keyring that stops answering is asked, not the cache.
    if (old.linkKept)
        k.store->inner.put(QStringLiteral("t"), k.secrets->account(LinkItem::url, old.id), folderLink(old.id).toUtf8());
    // Gives the source a listing file, so its removal can be seen when the source goes.
    LinkListing::State listing = LinkListing::State::fresh(old.id.right(8));
    k.offThread([&] { k.runtime->listings().save(listing, old.id); });
}

// Saves only the source and its link, with no videos and no keyring item, so each video later
// found under the new id was moved there by the adoption.
SourceRow addNew(LinksModel& k) {
    SourceRow row;
    row.id = newID;
    row.kind = SourceRow::Kind::dropboxLink;
    row.name = QStringLiteral("New");
    row.path = QStringLiteral("/link");
    k.index().links().saveLink(row, QStringLiteral("0000new0"), true, std::nullopt);
    return row;
}

// The rows show the order of the questions. Without a shared key nothing is asked; the gone text
// or a missing link item is enough to take the videos; another problem or a silent keyring leaves
// them alone; and only what remains costs one call to Dropbox, where gone alone counts as stopped.
TEST(ModelLinksAdopt, WhichOlderSourcesGiveTheirVideos) {
    // With none, no answer is scripted, so that row also relies on Dropbox not being asked.
    enum class Dropbox { none, works, gone, fails };
    const struct {
        const char* what;
        Old old;
        Dropbox answer;
        bool keyringDown;
        qint64 adopted;
        int dropboxCalls;
        // The old source stays while it still holds a video. In the row where Dropbox says gone,
        // id:a moves but the missing id:m stays, so the source is kept and gets the gone text as
        // its problem.
        bool oldStays;
        QString problemAfter;
    } cases[] = {
        {"no shared key: nothing asked", {QStringLiteral("l-old00001"), {}, true, {QStringLiteral("id:z")}}, Dropbox::works,
         false, 0, 0, true, {}},
        {"the gone text, two shared keys", {QStringLiteral("l-old00001"), goneText, true, {QStringLiteral("id:a"), QStringLiteral("id:b")}},
         Dropbox::works, false, 2, 0, false, {}},
        {"its link item missing: taken without asking", {QStringLiteral("l-old00001"), {}, false, {QStringLiteral("id:a")}},
         Dropbox::works, false, 1, 0, false, {}},
        {"its link still opens", {QStringLiteral("l-old00001"), {}, true, {QStringLiteral("id:a")}}, Dropbox::works, false, 0,
         1, true, {}},
        {"Dropbox says gone", {QStringLiteral("l-old00001"), {}, true, {QStringLiteral("id:a")}, {QStringLiteral("id:m")}},
         Dropbox::gone, false, 1, 1, true, goneText},
        {"another answer of Dropbox", {QStringLiteral("l-old00001"), {}, true, {QStringLiteral("id:a")}}, Dropbox::fails, false,
         0, 1, true, {}},
        {"another problem (paused)", {QStringLiteral("l-old00001"), QStringLiteral("Paused for today."), true, {QStringLiteral("id:a")}},
         Dropbox::gone, false, 0, 0, true, QStringLiteral("Paused for today.")},
        {"the keyring cannot answer", {QStringLiteral("l-old00001"), {}, true, {QStringLiteral("id:a")}}, Dropbox::gone, true, 0,
         0, true, {}},
        {"a missing video keeps the old source", {QStringLiteral("l-old00001"), goneText, true, {QStringLiteral("id:a")}, {QStringLiteral("id:q")}},
         Dropbox::none, false, 1, 0, true, goneText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinksModel k;
        k.db().run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES('t1','T','t.wav',1,'s',1)");
        addOld(k, c.old);
        const QString oldLink = folderLink(c.old.id);
        if (c.answer == Dropbox::works) k.client->answer(oldLink, metaOf(true, QStringLiteral("Old")));
        if (c.answer == Dropbox::gone) k.client->answer(oldLink, DropboxFailure(DropboxFailure::Kind::linkGone));
        // A denied link is a failure of another kind than a gone one, so the videos must stay
        // where they are.
        if (c.answer == Dropbox::fails) k.client->answer(oldLink, DropboxFailure(DropboxFailure::Kind::linkDenied));
        // Loads the older source into the model before the adoption; the new source's row is
        // handed over directly instead.
        k.reload();
        const SourceRow fresh = addNew(k);
        // The keyring is down for the adoption alone, after everything has been planted and before
        // anything is checked.
        k.store->unavailable = c.keyringDown;
        // The new link lists id:a, id:b and id:c, so an older source with only id:z shares
        // nothing, and id:m and id:q are not wanted either.
        const qint64 adopted = k.adopt(fresh, {QStringLiteral("id:a"), QStringLiteral("id:b"), QStringLiteral("id:c")});
        k.store->unavailable = false;
        EXPECT_EQ(adopted, c.adopted);
        EXPECT_EQ(k.client->calls(), c.dropboxCalls);
        EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE source_id=?", {newID}), c.adopted);
        // Each planted read video has one find, so as many finds as videos must now hang on ids
        // that begin with the new source.
        EXPECT_EQ(k.count("SELECT COUNT(*) FROM matches WHERE video_id LIKE 'l:l-new00001:%'"), c.adopted);
        const std::optional<SourceRow> old = k.index().sources().source(c.old.id);
        EXPECT_EQ(old.has_value(), c.oldStays);
        if (old) {
            EXPECT_EQ(old->problem, c.problemAfter);
        }
        // A source that goes takes its listing file and its link item with it.
        if (!c.oldStays) {
            EXPECT_FALSE(k.listingFileExists(c.old.id));
            EXPECT_EQ(k.secret(LinkItem::url, c.old.id), std::nullopt);
        }
    }
}

// Both older sources are stopped and both have read id:a, but the new source can hold just one
// video of that key.
TEST(ModelLinksAdopt, OfTwoOlderCopiesOfOneFileTheFirstReadStays) {
    LinksModel k;
    k.db().run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES('t1','T','t.wav',1,'s',1)");
    addOld(k, {QStringLiteral("l-old00001"), goneText, true, {QStringLiteral("id:a")}});
    addOld(k, {QStringLiteral("l-old00002"), goneText, true, {QStringLiteral("id:a"), QStringLiteral("id:b")}});
    k.reload();
    const SourceRow fresh = addNew(k);
    // Two in all: id:a from the first source and id:b from the second. The second keeps its own
    // id:a, and that video keeps the source.
    EXPECT_EQ(k.adopt(fresh, {QStringLiteral("id:a"), QStringLiteral("id:b")}), 2);
    // The first source's copy of id:a went over; the second's stays with it.
    EXPECT_FALSE(k.index().sources().source(QStringLiteral("l-old00001")));
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE id='l:l-old00002:id:a'"), 1);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE id='l:l-new00001:id:b'"), 1);
    EXPECT_TRUE(k.index().sources().source(QStringLiteral("l-old00002")));
}

// Goes through the whole add instead of calling the adoption alone, to see the result reach the
// notice, the journal and the model's list.
TEST(ModelLinksAdopt, AnAddTellsWhatItTookOver) {
    LinksModel k;
    k.db().run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES('t1','T','t.wav',1,'s',1)");
    addOld(k, {QStringLiteral("l-old00001"), goneText, true, {QStringLiteral("id:a"), QStringLiteral("id:b")}});
    k.reload();
    // The older source has read id:a and id:b; id:c is new to the library.
    const std::vector<LinkListing::Video> videos{listedVideo(QStringLiteral("id:a"), 10), listedVideo(QStringLiteral("id:b"), 10),
                                                 listedVideo(QStringLiteral("id:c"), 10)};
    ASSERT_EQ(k.add(k.preview(newID, folderLink(QStringLiteral("newer")), QStringLiteral("Gig"), videos)), std::nullopt);
    EXPECT_EQ(k.model->notice()->text,
              QStringLiteral("Added Gig. The next scan reads it. It took over 2 videos from the link that stopped working: "
                             "nothing is read again."));
    EXPECT_EQ(k.lastLine(QStringLiteral("link.added")).value(QStringLiteral("adopted")).toLongLong(), 2);
    // The taken-over videos stay read; only the new file waits.
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE source_id=? AND status=1", {newID}), 2);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE source_id=? AND status=0", {newID}), 1);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM matches WHERE video_id LIKE 'l:l-new00001:%'"), 2);
    // Both of its videos moved and it had no others, so nothing keeps the old source.
    EXPECT_FALSE(k.index().sources().source(QStringLiteral("l-old00001")));
    EXPECT_EQ(k.model->linksState().ids(), QStringList{newID});
}

}  // namespace sonark::test::model_links_adopt
