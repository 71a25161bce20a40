// The count behind the folder browser's estimate, over scripted listing pages:
// which entries count, where the entry limit ends it, and how a stop or a
// failing page ends it without an estimate.
#include "ListingTestKit.h"

#include "core/DropboxFailure.h"
#include "dropbox/DropboxWords.h"
#include "support/FakeDropboxFolders.h"

namespace sonark::test {
namespace {

using dropbox::DropboxFolders;
using dropbox::DropboxWords::Estimate;
using Page = DropboxFolders::Page;
using Request = FakeDropboxFolders::Request;

// A page of `count` small videos, named from `first` on.
Page videoPage(int first, int count, bool hasMore, const QString& cursor) {
    Page page{{}, cursor, hasMore};
    // Numbering from first keeps paths and ids distinct across pages; each file is 10 bytes, which
    // makes the expected sums easy to follow.
    for (int i = first; i < first + count; ++i)
        page.entries.push_back(fileEntry(QStringLiteral("/big/v%1.mp4").arg(i), QStringLiteral("id:%1").arg(i), 10));
    return page;
}

TEST(DropboxEstimate, CountsVideoFilesOfEitherSetAndNothingElse) {
    FakeDropboxFolders folders;
    // Endings match in any case. The empty .mp4, the text file, the file named just "mov", the
    // folder and the deleted entry are all there to be left out.
    folders.answer({{fileEntry(QStringLiteral("/Clips/A.MOV"), QStringLiteral("id:a"), 1'000),
                     fileEntry(QStringLiteral("/Clips/cam/B.Mts"), QStringLiteral("id:b"), 2'000),
                     fileEntry(QStringLiteral("/Clips/c.mkv"), QStringLiteral("id:c"), 300),
                     fileEntry(QStringLiteral("/Clips/empty.mp4"), QStringLiteral("id:e"), 0),
                     fileEntry(QStringLiteral("/Clips/notes.txt"), QStringLiteral("id:n"), 500),
                     fileEntry(QStringLiteral("/Clips/mov"), QStringLiteral("id:m"), 500),
                     folderEntry(QStringLiteral("/Clips/folder.mov")),
                     deletedEntry(QStringLiteral("/Clips/gone.mov"))},
                    QStringLiteral("c1"),
                    true});
    folders.answer({{fileEntry(QStringLiteral("/Clips/later.m4v"), QStringLiteral("id:l"), 4'000)}, QStringLiteral("c2"),
                    false});

    const Estimate counted = dropbox::DropboxWords::estimate(QStringLiteral("/Clips"), folders, 40'000);

    // Four files count: A.MOV, B.Mts and c.mkv on the first page and later.m4v on the second, so
    // 1,000 + 2,000 + 300 + 4,000 = 7,300 bytes.
    EXPECT_EQ(counted, (Estimate{4, 7'300, false}));
    // The first flag marks a continuation and the text is then the cursor instead of the path.
    // Just the opening request asks for a recursive listing.
    EXPECT_EQ(folders.requests(), (std::vector<Request>{{false, QStringLiteral("/Clips"), true},
                                                        {true, QStringLiteral("c1"), false}}));
}

TEST(DropboxEstimate, TheRootIsSentAsTheEmptyPath) {
    FakeDropboxFolders folders;
    folders.answer({{}, QStringLiteral("c"), false});
    EXPECT_EQ(dropbox::DropboxWords::estimate(QStringLiteral("/"), folders, 40'000), Estimate{});
    // A path of "/" must become the empty string, while other paths such as /Clips go out
    // unchanged.
    EXPECT_EQ(folders.requests(), (std::vector<Request>{{false, QString(), true}}));
}

TEST(DropboxEstimate, StopsAfterThePageThatReachesTheLimit) {
    // The last field of the estimate says that it was cut short. Reaching the limit is not enough
    // for that: the page must also say that more follows, which is all that sets the first two
    // cases apart.
    const struct {
        const char* what;
        int pages;          // of 2,000 videos each
        bool lastHasMore;   // what the last scripted page says
        Estimate expected;
        std::size_t requests;
    } cases[] = {
        // The twentieth page brings the entries seen to 40,000 while Dropbox has more.
        {"cut at the limit", 20, true, {40'000, 400'000, true}, 20},
        // The listing ends by itself with exactly 40,000 entries.
        {"ends at the limit", 20, false, {40'000, 400'000, false}, 20},
        {"ends below the limit", 3, false, {6'000, 60'000, false}, 3},
    };
    for (const auto& c : cases) {
        FakeDropboxFolders folders;
        // Every page but the last says that more follows, and the last says what the case wants.
        // With 20 pages of 2,000 videos at 10 bytes that makes 40,000 files and 400,000 bytes.
        for (int p = 0; p < c.pages; ++p)
            folders.answer(videoPage(p * 2'000, 2'000, p + 1 < c.pages || c.lastHasMore, QStringLiteral("c%1").arg(p)));
        // This page would change the figures and the number of requests if the count read on after
        // it should have ended.
        folders.answer(videoPage(99'000, 2'000, false, QStringLiteral("never")));  // a page too many
        EXPECT_EQ(dropbox::DropboxWords::estimate(QStringLiteral("/big"), folders, 40'000), c.expected) << c.what;
        EXPECT_EQ(folders.requests().size(), c.requests) << c.what;
    }
}

TEST(DropboxEstimate, TheLimitCountsEntriesOfEveryKind) {
    FakeDropboxFolders folders;
    // Two entries and no countable video: the limit of 3 is not reached, so a second page is read.
    folders.answer({{folderEntry(QStringLiteral("/a")), deletedEntry(QStringLiteral("/b.mov"))}, QStringLiteral("c1"), true});
    folders.answer({{fileEntry(QStringLiteral("/a/c.mov"), QStringLiteral("id:c"), 5)}, QStringLiteral("c2"), true});
    // The folder and the deleted entry fill the limit together with c.mov, so the count stops at 3
    // entries although it has found one video of 5 bytes.
    EXPECT_EQ(dropbox::DropboxWords::estimate(QStringLiteral("/"), folders, 3), (Estimate{1, 5, true}));
    EXPECT_EQ(folders.requests().size(), 2u);
}

// Passes the pages on and asks to stop once the first one is in hand.
struct StopAfterFirstPage final : DropboxFolders {
    // Both are references to the test's own objects, which have to outlive this wrapper.
    FakeDropboxFolders& pages;
    std::stop_source& stop;
    StopAfterFirstPage(FakeDropboxFolders& p, std::stop_source& s) : pages(p), stop(s) {}
    Page listFolder(const QString& path, bool recursive, std::stop_token token) override {
        Page page = pages.listFolder(path, recursive, token);
        // The stop is asked for after the page was fetched, so the fetch itself succeeds and the
        // count has to notice the stop between two pages.
        stop.request_stop();
        return page;
    }
    Page listFolderContinue(const QString& cursor, std::stop_token token) override {
        return pages.listFolderContinue(cursor, token);
    }
};

TEST(DropboxEstimate, AStopAfterAPageEndsItWithoutAnEstimate) {
    FakeDropboxFolders folders;
    folders.answer(videoPage(0, 3, true, QStringLiteral("c1")));
    folders.answer(videoPage(3, 3, false, QStringLiteral("c2")));
    std::stop_source stop;
    StopAfterFirstPage stopping(folders, stop);
    // The three videos already counted are not returned as a partial result; the stop throws, and
    // the second page is not asked for.
    EXPECT_THROW(dropbox::DropboxWords::estimate(QStringLiteral("/big"), stopping, 40'000, stop.get_token()),
                 CancellationError);
    EXPECT_EQ(folders.requests().size(), 1u);
}

TEST(DropboxEstimate, AFailingPageIsPassedOn) {
    FakeDropboxFolders folders;
    folders.answer(videoPage(0, 3, true, QStringLiteral("c1")));
    folders.fail(DropboxFailure::http(503));
    try {
        dropbox::DropboxWords::estimate(QStringLiteral("/big"), folders, 40'000);
        ADD_FAILURE() << "no failure";
    } catch (const DropboxFailure& failure) {
        // The failure arrives unchanged, status included, and what the first page had counted is
        // lost with it.
        EXPECT_EQ(failure, DropboxFailure::http(503));
    }
    // Two requests mean that the failing page is not asked for again at this level.
    EXPECT_EQ(folders.requests().size(), 2u);
}

}  // namespace
}  // namespace sonark::test
