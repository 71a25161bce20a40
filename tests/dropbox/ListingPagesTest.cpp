// Pages of Dropbox's listing applied to a listing, and guessed export markers.
#include "ListingTestKit.h"

namespace sonark::test {
namespace {

// Sorted because the videos are keyed by id and come in no path order a test could rely on.
QStringList videoPaths(const listing::State& state) {
    QStringList paths;
    for (const listing::Video& v : state.videos) paths << v.path;
    paths.sort();
    return paths;
}

// An absent marker set is not the same as an empty one, so it gets a word of its own where an
// empty set gives an empty list.
QStringList markerPaths(const listing::State& state) {
    if (!state.markers) return {QStringLiteral("(absent)")};
    QStringList paths = state.markers->values();
    paths.sort();
    return paths;
}

// Dropbox reports a deleted folder as one entry, so apply has to find what was inside by path. /ab
// and /a-b begin with the same letters as /a but lie outside it. As "-" sorts before "/", /a-b
// even falls between /a and /a/b in a sorted list of paths.
TEST(ListingApply, DeletingAFolderRemovesEverythingInIt) {
    listing::State state;
    listing::apply({fileEntry(QStringLiteral("/a/x.mov"), QStringLiteral("id:1")),
                    fileEntry(QStringLiteral("/a/b/y.mp4"), QStringLiteral("id:2")),
                    fileEntry(QStringLiteral("/ab/z.mov"), QStringLiteral("id:3")),
                    fileEntry(QStringLiteral("/a-b/w.mov"), QStringLiteral("id:4")),
                    fileEntry(QStringLiteral("/a/.sonark-skip"), QStringLiteral("id:5"), 0),
                    fileEntry(QStringLiteral("/ab/.sonark-skip"), QStringLiteral("id:6"), 0)},
                   state);
    // The page has six files; the two markers are not counted as videos.
    EXPECT_EQ(videoPaths(state).size(), 4);
    listing::apply({deletedEntry(QStringLiteral("/a"))}, state);
    EXPECT_EQ(videoPaths(state), (QStringList{QStringLiteral("/a-b/w.mov"), QStringLiteral("/ab/z.mov")}));
    // Markers inside the deleted folder go with it, and the one in /ab stays.
    EXPECT_EQ(markerPaths(state), QStringList{QStringLiteral("/ab/.sonark-skip")});

    // A deleted file; an absent marker set stays absent.
    listing::State old;
    // This page brings no marker, so the set is never created, and the deletion after it must not
    // create one.
    listing::apply({fileEntry(QStringLiteral("/c.mov"), QStringLiteral("id:7"))}, old);
    listing::apply({deletedEntry(QStringLiteral("/c.mov"))}, old);
    EXPECT_TRUE(old.videos.isEmpty());
    EXPECT_FALSE(old.markers);
}

// A video needs all of these at once, and the extension is matched in any case. Markers go by name
// alone: they count with 0 bytes as with 12. A name that is only an extension, a folder named like
// a video and a file in a computer backup are all left out.
TEST(ListingApply, OnlyFilesWithAVideoExtensionIdAndBytesBecomeVideos) {
    const struct {
        DropboxEntry entry;
        const char* becomes;  // "video", "marker" or "nothing"
    } cases[] = {
        {fileEntry(QStringLiteral("/f/Clip.MP4"), QStringLiteral("id:1")), "video"},
        {fileEntry(QStringLiteral("/f/take.mkv"), QStringLiteral("id:2")), "video"},
        {fileEntry(QStringLiteral("/f/notes.txt"), QStringLiteral("id:3")), "nothing"},
        {fileEntry(QStringLiteral("/f/clip.mkv.part"), QStringLiteral("id:4")), "nothing"},
        {fileEntry(QStringLiteral("/f/clip.mov"), QStringLiteral("id:5"), 0), "nothing"},
        {fileEntry(QStringLiteral("/f/clip.mov"), QString()), "nothing"},
        {fileEntry(QStringLiteral("/laptop/.dbx-computer-backup/Desktop/a.mov"), QStringLiteral("id:6")), "nothing"},
        {fileEntry(QStringLiteral("/f/.mov"), QStringLiteral("id:7")), "nothing"},
        {fileEntry(QStringLiteral("/f/.sonark-export"), QStringLiteral("id:8"), 0), "marker"},
        {fileEntry(QStringLiteral("/f/.SONARK-SKIP"), QStringLiteral("id:9"), 12), "marker"},
        {folderEntry(QStringLiteral("/f/folder.mov")), "nothing"},
    };
    for (const auto& c : cases) {
        // A fresh state for each row, so that what is found can only come from that one entry.
        listing::State state;
        listing::apply({c.entry}, state);
        const char* became = !state.videos.isEmpty() ? "video" : state.markers ? "marker" : "nothing";
        EXPECT_STREQ(became, c.becomes) << c.entry.pathDisplay.toStdString();
        if (state.markers) {
            // Markers are kept by lower-case path: /f/.SONARK-SKIP is stored as /f/.sonark-skip.
            EXPECT_EQ(*state.markers, QSet<QString>{c.entry.pathLower});
        }
    }
}

// The values cleared here must arrive as absent, not as empty strings. The name is the last part
// of the path, and both the lower-case and the displayed path are kept.
TEST(ListingApply, VideosTakeTheirFieldsFromTheEntry) {
    listing::State state;
    DropboxEntry plain = fileEntry(QStringLiteral("/F/a.mov"), QStringLiteral("id:1"), 42);
    plain.rev.clear();
    plain.contentHash.clear();
    plain.modified.reset();
    listing::apply({plain}, state);
    const listing::Video v = state.videos.value(QStringLiteral("id:1"));
    // The date 1.7e9 + 5 is not set in this test; it comes with the entry that fileEntry makes.
    EXPECT_EQ(v, (listing::Video{QStringLiteral("id:1"), QStringLiteral("a.mov"), QStringLiteral("/f/a.mov"),
                                 QStringLiteral("/F/a.mov"), 42, std::nullopt, std::nullopt, 1.7e9 + 5, std::nullopt}));
}

// Videos are keyed by id, so a file seen at a new path takes the place of its old entry. Any index
// of paths has to follow: if it still had id:1 under /a, deleting /a would remove the moved video.
TEST(ListingApply, AMovedFileReplacesItsOldEntry) {
    listing::State state;
    listing::apply({fileEntry(QStringLiteral("/a/x.mov"), QStringLiteral("id:1"))}, state);
    // In one page: a deletion (which indexes the paths), the move, and a
    // deletion of the old folder that must not take the moved video.
    listing::apply({deletedEntry(QStringLiteral("/gone")), fileEntry(QStringLiteral("/b/x.mov"), QStringLiteral("id:1")),
                    deletedEntry(QStringLiteral("/a"))},
                   state);
    EXPECT_EQ(videoPaths(state), QStringList{QStringLiteral("/b/x.mov")});
    // The new path must lead to the video as well, or this deletion would find nothing.
    listing::apply({deletedEntry(QStringLiteral("/b/x.mov"))}, state);
    EXPECT_TRUE(state.videos.isEmpty());
}

// Markers are guessed from the folder names in the videos' paths. The name must be "sonark
// export", a space and something more, so "sonark exports" and a bare "sonark export" give none.
// With one export folder inside another, only the outer one gets a marker.
TEST(ListingApply, GuessedMarkersNameTheExportFolders) {
    const struct {
        QString path;
        QStringList markers;
    } cases[] = {
        {QStringLiteral("/sonark export 2024-05-01/reel/a.mov"), {QStringLiteral("/sonark export 2024-05-01/.sonark-export")}},
        {QStringLiteral("/work/sonark export 2024/sonark export 2023/a.mov"), {QStringLiteral("/work/sonark export 2024/.sonark-export")}},
        {QStringLiteral("/sonark exports/a.mov"), {}},
        {QStringLiteral("/sonark export/a.mov"), {}},
        {QStringLiteral("/clients/a.mov"), {}},
    };
    for (const auto& c : cases) {
        const listing::State state = stateWith(QString(), {c.path}, std::nullopt);
        // A set's values come in no fixed order, which does no harm here as each row expects at
        // most one.
        QStringList got = listing::guessMarkers(state).values();
        EXPECT_EQ(got, c.markers) << c.path.toStdString();
    }
}

}  // namespace
}  // namespace sonark::test
