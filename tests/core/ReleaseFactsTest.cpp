/*
 * Checks the facts read from a track's title, path and tags, on which release suggestions are
 * built. The first tests take the readers one at a time: track number, version, remix credit, song
 * key, catalog number and folder place. ReleaseSuggester::facts then runs them together, with the
 * tags looked up by track id and the folder root by folder id. The last test compares the
 * hand-written track number reader with regular expressions.
 */
#include "core/ReleaseFacts.h"

#include "core/Regex.h"
#include "core/Text.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QList>

using namespace sonark;

namespace {

// The file name is taken from the path, so the two cannot disagree. Fields not set here, such as
// seq and contentKey, keep their defaults until a test fills them.
TrackRow track(const char* id, const char* title, const char* artist, const char* path, const char* folderID) {
    TrackRow t;
    t.id = u8(id);
    t.title = u8(title);
    t.artist = u8(artist);
    t.sourcePath = u8(path);
    t.fileName = t.sourcePath.section(u'/', -1);
    t.folderID = u8(folderID);
    return t;
}

}  // namespace

TEST(ReleaseFactsTrackNumber, Table) {
    struct Row {
        const char* stem;
        std::optional<qint64> number;
        const char* text;
    };
    // A side letter counts as hundreds: B12 is 2 * 100 + 12 = 212, so side A sorts before side B.
    // The text keeps the digits as written ("04", "007") but the letter in upper case. A side
    // number starts at 1 and needs a separator after it, and a plain number has three digits at
    // most, which rules out 1999.
    const QList<Row> rows = {
        {"b12 - Lowtide", 212, "B12"},
        {"A1-Lowtide", 101, "A1"},
        {"D12 Lowtide", 412, "D12"},
        {"c3)Lowtide", 303, "C3"},
        {"A1Lowtide", std::nullopt, ""},
        {"E1 Lowtide", std::nullopt, ""},  // only sides A to D
        {"A0 Lowtide", std::nullopt, ""},
        {"-_ 04. Lowtide", 4, "04"},
        {"007_Lowtide", 7, "007"},
        {"12)Lowtide", 12, "12"},
        {"12 - Lowtide", 12, "12"},
        {"3 Lowtide", 3, "3"},
        {"12 ", std::nullopt, ""},  // white space must be followed by more text
        {"12", std::nullopt, ""},
        {"1999 Lowtide", std::nullopt, ""},
        {"D9", std::nullopt, ""},
        {"Lowtide 04", std::nullopt, ""},
        {"٠٥ Lowtide", 5, "٠٥"},  // Arabic-Indic digits are digits
        {"", std::nullopt, ""},
    };
    for (const Row& r : rows) {
        const auto n = ReleaseFacts::trackNumber(u8(r.stem));
        // A row without a number expects no result at all, and continue keeps the checks below
        // from dereferencing an empty optional.
        if (!r.number) {
            EXPECT_FALSE(n) << r.stem;
            continue;
        }
        ASSERT_TRUE(n) << r.stem;
        EXPECT_EQ(n->value, *r.number) << r.stem;
        EXPECT_EQ(n->text, u8(r.text)) << r.stem;
    }
}

TEST(ReleaseFactsVersion, Table) {
    struct Row {
        const char* title;
        const char* version;
    };
    // Bracket contents are joined in order, followed by the part after the last dash. Blank
    // brackets add nothing, and when nothing is found the version is "Original". "Kestrel -
    // Lowtide" gives "Lowtide" because the title alone does not tell an artist from a version.
    const QList<Row> rows = {
        {"Lowtide (Extended Mix) [Remastered] - Radio Edit", "Extended Mix Remastered Radio Edit"},
        {"Lowtide", "Original"},
        {"Lowtide ( )", "Original"},
        {"Kestrel - Lowtide", "Lowtide"},
        {"Lowtide – Dub", "Dub"},
        {"Lowtide - Part 2 (Live)", "Live"},  // a last part holding a bracket is no version
    };
    for (const Row& r : rows) EXPECT_EQ(ReleaseFacts::versionOf(u8(r.title)), u8(r.version)) << r.title;
}

TEST(ReleaseFactsRemix, Table) {
    struct Row {
        const char* title;
        const char* by;  // null: no credit
        const char* word;
    };
    // A credit needs a name before the remix word inside the brackets. An article, a word like
    // "Extended", a year, or nothing at all is no name, and "KestrelRemix" has no space to split
    // at. The longer "VIP Mix" is taken whole, so "VIP" does not end up in the name. The word
    // keeps its spelling, as "rework" shows.
    const QList<Row> rows = {
        {"Lowtide (Kestrel Remix)", "Kestrel", "Remix"},
        {"Lowtide (Kestrel VIP Mix)", "Kestrel", "VIP Mix"},
        {"Lowtide (Kestrel Re-Edit)", "Kestrel", "Re-Edit"},
        {"Lowtide (Kestrel & Vane Dub)", "Kestrel & Vane", "Dub"},
        {"Lowtide [ Kestrel  rework ]", "Kestrel", "rework"},
        {"Lowtide (Kestrel Remix) (Extended Mix)", "Kestrel", "Remix"},
        {"Lowtide (The Dub)", nullptr, nullptr},
        {"Lowtide (Extended Remix)", nullptr, nullptr},
        {"Lowtide (2021 Remix)", nullptr, nullptr},
        {"Lowtide (Remix)", nullptr, nullptr},
        {"Lowtide (KestrelRemix)", nullptr, nullptr},
        {"Lowtide", nullptr, nullptr},
    };
    for (const Row& r : rows) {
        const auto remix = ReleaseFacts::remixOf(u8(r.title));
        if (!r.by) {
            EXPECT_FALSE(remix) << r.title;
            continue;
        }
        ASSERT_TRUE(remix) << r.title;
        EXPECT_EQ(remix->by, u8(r.by)) << r.title;
        EXPECT_EQ(remix->word, u8(r.word)) << r.title;
    }
}

TEST(ReleaseFactsSongKey, ArtistAndCleanSong) {
    // The artist prefix and the brackets go, and the hyphen becomes a space, so "Low-Tide" and
    // "Low Tide" by one artist share a key. The bar separates artist from song.
    EXPECT_EQ(ReleaseFacts::songKeyOf(u8("Vanta Mode - Low-Tide (Extended Mix)"), u8("Vanta Mode")),
              u8("vanta mode|low tide"));
    EXPECT_EQ(ReleaseFacts::songKeyOf(u8("Low Tide [feat. Ann] (Demo)"), u8("Kestrel")), u8("kestrel|low tide"));
    // Nothing left once brackets go: the lowercased title, still after the
    // artist, so two artists' intros stay two songs.
    EXPECT_EQ(ReleaseFacts::songKeyOf(u8("(Intro)"), u8("Kestrel")), u8("kestrel|(intro)"));
    EXPECT_NE(ReleaseFacts::songKeyOf(u8("(Intro)"), u8("Kestrel")), ReleaseFacts::songKeyOf(u8("(Intro)"), u8("Vane")));
}

TEST(ReleaseFactsCatalogNumber, YearsAreNoNumbers) {
    // 2100 still counts as a year, while 1899 and 2101 are numbers again. Naming::releaseInfo
    // makes no such exception.
    EXPECT_EQ(ReleaseFacts::catalogNumber(u8("2019 Summer Tapes")), std::nullopt);
    EXPECT_EQ(ReleaseFacts::catalogNumber(u8("2100 Tapes")), std::nullopt);
    EXPECT_EQ(ReleaseFacts::catalogNumber(u8("1899 Tapes")), u8("1899"));
    EXPECT_EQ(ReleaseFacts::catalogNumber(u8("2101 Tapes")), u8("2101"));
    EXPECT_EQ(ReleaseFacts::catalogNumber(u8("045 Tides")), u8("045"));
    EXPECT_EQ(ReleaseFacts::catalogNumber(u8("Tides")), std::nullopt);

    // A catalog number, a date or an "Artist - Title" form is enough on its own. A leading year is
    // not.
    EXPECT_TRUE(ReleaseFacts::readsAsRelease(u8("045 Tides")));
    EXPECT_TRUE(ReleaseFacts::readsAsRelease(u8("Tides 03.11.21")));
    EXPECT_TRUE(ReleaseFacts::readsAsRelease(u8("Vanta Mode - Tides")));
    EXPECT_FALSE(ReleaseFacts::readsAsRelease(u8("2019 Summer Tapes")));
    EXPECT_FALSE(ReleaseFacts::readsAsRelease(u8("Lowtide")));
}

TEST(ReleaseFactsFolderPlace, Table) {
    struct Row {
        const char* path;
        const char* key;
        const char* name;
        bool inMasters;
    };
    // Below the root the key is a relative path, with the Masters folder dropped and recorded in
    // inMasters. The topmost folder is used unless a deeper one reads as a release, so "Vanta
    // Mode/Lowtide" stops at "Vanta Mode" but "Vanta Mode/045 Lowtide" goes on. Outside the root
    // the key is "~/" plus the folder's name. "/Vol/Labelled" is outside, since it shares only the
    // first letters of "/Vol/Label".
    const QList<Row> rows = {
        {"/Vol/Label/045 Lowtide/Masters/a.wav", "045 Lowtide", "045 Lowtide", true},
        {"/Vol/Label/Vanta Mode/Lowtide/a.wav", "Vanta Mode", "Vanta Mode", false},
        {"/Vol/Label/Vanta Mode/045 Lowtide/a.wav", "Vanta Mode/045 Lowtide", "045 Lowtide", false},
        {"/Vol/Label/a.wav", "", "Label Tracks", false},
        {"/Vol/Label/Masters/a.wav", "", "Label Tracks", true},
        {"/Vol/Labelled/045 Tides/a.wav", "~/045 Tides", "045 Tides", false},
        {"/Other/045 Tides/Masters/a.wav", "~/045 Tides", "045 Tides", true},
        {"/Other/Masters/a.wav", "~/Other", "Other", true},
        {"/Masters/a.wav", "~/", "", true},
    };
    for (const Row& r : rows) {
        const auto place = ReleaseFacts::folderPlace(u8(r.path), u8("/Vol/Label"), u8("Label Tracks"));
        EXPECT_EQ(place.key, u8(r.key)) << r.path;
        EXPECT_EQ(place.name, u8(r.name)) << r.path;
        EXPECT_EQ(place.inMasters, r.inMasters) << r.path;
    }
    // Without a name, the root's last component; a root with its slash works alike.
    EXPECT_EQ(ReleaseFacts::folderPlace(u8("/Vol/Label/a.wav"), u8("/Vol/Label/")).name, u8("Label"));
}

TEST(ReleaseFactsLooseFolder, EmptyOrOutsideTheRoot) {
    // The part after the bar decides: empty means directly in the root, and "~/" means outside it.
    // A key without a bar is loose only when it is empty.
    EXPECT_TRUE(ReleaseFacts::isLooseFolder(u8("src|")));
    EXPECT_TRUE(ReleaseFacts::isLooseFolder(u8("src|~/045 Tides")));
    EXPECT_TRUE(ReleaseFacts::isLooseFolder(u8("")));
    EXPECT_FALSE(ReleaseFacts::isLooseFolder(u8("src|045 Tides")));
    EXPECT_FALSE(ReleaseFacts::isLooseFolder(u8("045 Tides")));
}

TEST(ReleaseFactsBuild, OneRecordPerTrackInOrder) {
    // The first track carries a value for nearly every field, and the other three each cover one
    // fallback or one difference in the folder root.
    TrackRow a = track("t1", "Vanta Mode - Lowtide (Kestrel Remix)", "Vanta Mode",
                       "/Vol/Label/045 Vanta Mode - Lowtide/Masters/A2 Lowtide.wav", "s1");
    a.seq = 7;
    a.duration = 200;
    a.contentKey = u8("ck-1");
    const TrackRow b = track("t2", "Kite", "Vane", "/Elsewhere/Tapes/Kite.mp3", "s1");
    // "gone" has no entry in sources below, so this track is handled without a root.
    const TrackRow c = track("t3", "Kite", "Vane", "/Vol/Label/Kite.mp3", "gone");
    // The folder of the first track, but in another tracks folder with another root.
    const TrackRow d = track("t4", "Kite", "Vane", "/Vol/Label/045 Vanta Mode - Lowtide/Masters/Kite.wav", "s2");
    TrackTags tags;
    tags.album = u8("Lowtide");
    const std::map<QString, TrackTags> tagsByTrack = {{u8("t1"), tags}};
    const QHash<QString, ReleaseSuggester::FolderRoot> sources = {{u8("s1"), {u8("/Vol/Label"), u8("Label")}},
                                                                  {u8("s2"), {u8("/Vol"), u8("Volume")}}};

    const QList<ReleaseFacts> facts = ReleaseSuggester::facts({a, b, c, d}, tagsByTrack, sources);
    ASSERT_EQ(facts.size(), 4);
    const ReleaseFacts& f = facts[0];
    EXPECT_EQ(f.id, u8("t1"));
    EXPECT_EQ(f.seq, 7);
    EXPECT_EQ(f.key, u8("ck-1"));
    // The song drops the artist but keeps its brackets, whereas the song key drops both.
    EXPECT_EQ(f.song, u8("Lowtide (Kestrel Remix)"));
    EXPECT_EQ(f.songKey, u8("vanta mode|lowtide"));
    EXPECT_EQ(f.version, u8("Kestrel Remix"));
    ASSERT_TRUE(f.remix);
    EXPECT_EQ(f.remix->by, u8("Kestrel"));
    EXPECT_EQ(f.folderKey, u8("s1|045 Vanta Mode - Lowtide"));
    EXPECT_EQ(f.folderName, u8("045 Vanta Mode - Lowtide"));
    EXPECT_TRUE(f.inMasters);
    // Side A counts as 100, plus 2.
    EXPECT_EQ(f.number, 102);
    EXPECT_EQ(f.numberText, u8("A2"));
    EXPECT_EQ(f.tags, tags);
    EXPECT_EQ(f.duration, 200);
    EXPECT_EQ(f.fileName, u8("A2 Lowtide.wav"));

    // No content key: the track's id stands in; no tags: empty tags.
    EXPECT_EQ(facts[1].key, u8("track:t2"));
    EXPECT_EQ(facts[1].tags, TrackTags());
    EXPECT_EQ(facts[1].folderKey, u8("s1|~/Tapes"));
    EXPECT_EQ(facts[1].version, u8("Original"));
    EXPECT_FALSE(facts[1].number);
    EXPECT_FALSE(facts[1].numberText);
    // An unknown tracks folder: no root, so the path alone says the folder.
    EXPECT_EQ(facts[2].folderKey, u8("gone|~/Label"));
    // With "/Vol" as root, "Label" becomes part of the key, and the leading id keeps equal paths
    // from different tracks folders apart.
    EXPECT_EQ(facts[3].folderKey, u8("s2|Label/045 Vanta Mode - Lowtide"));
    EXPECT_EQ(facts[3].folderName, u8("045 Vanta Mode - Lowtide"));

    // The same tracks give equal records with equal hashes.
    const QList<ReleaseFacts> again = ReleaseSuggester::facts({a, b, c, d}, tagsByTrack, sources);
    EXPECT_EQ(again, facts);
    // Equal records must hash alike, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(again[0]), qHash(facts[0]));
}

// The track number is read by hand for speed; it must agree with its patterns
// on every short stem over the characters that matter.
TEST(ReleaseFactsTrackNumber, AgreesWithItsPatternsOnEveryShortStem) {
    // Dashes, en dashes, white space and underscores in front are removed before either pattern is
    // tried.
    const Regex leading(uR"(^[\s\-–_]+)");
    const Regex side(uR"(^([A-Da-d])([1-9][0-9]?)(?=[\s._\-)]))");
    // The lookahead has two branches: a separator, with or without white space before it, or white
    // space followed by more text.
    const Regex digits(uR"(^\d{1,3}(?=\s*[-._)]|\s+\S))");
    // Eight characters: a side letter, the digits 1 and 0 to tell a valid first side digit from an
    // invalid one, a space and the separators. With lengths 0 to 4 that makes 1 + 8 + 64 + 512 +
    // 4096 = 4681 stems.
    const QString alphabet = u8("b10 -_.)");
    QList<QString> stems = {QString()};
    for (int length = 1; length <= 4; ++length) {
        // New stems are collected apart, because appending to the list being looped over would
        // invalidate the loop's iterators. Only stems of the previous length are extended, so none
        // is made twice.
        QList<QString> longer;
        for (const QString& t : stems)
            if (t.size() == length - 1)
                for (const QChar c : alphabet) longer.append(t + c);
        stems += longer;
    }
    int wrong = 0;
    for (const QString& stem : stems) {
        const QString s = leading.removeAll(text::trimmed(stem));
        std::optional<ReleaseFacts::Number> expected;
        // The side pattern goes first. For "b10-" the letter is B, code 66, so the value is (66 -
        // 64) * 100 + 10 = 210 and the text "B10".
        if (const auto m = side.firstMatch(s)) {
            const QString letter = m->group(s, 1).toUpper();
            expected = ReleaseFacts::Number{(letter[0].unicode() - 64) * 100 + m->group(s, 2).toLongLong(),
                                            letter + m->group(s, 2)};
        } else if (const auto d = digits.firstMatch(s)) {
            expected = ReleaseFacts::Number{d->text(s).toLongLong(), d->text(s)};
        }
        // The counter rises only on a mismatch, and only the first four are printed, so a broken
        // reader does not flood the log. The final check still sees the full count.
        if (ReleaseFacts::trackNumber(stem) != expected && ++wrong < 5) ADD_FAILURE() << "stem: " << stem.toStdString();
    }
    EXPECT_EQ(wrong, 0);
}
