/*
 * Builds small track packs in memory and checks the bytes TrackPackFile turns them into. The
 * helpers make a valid track, copy or pack, and a test then changes just what it is about. Written
 * bytes are taken apart again as a nine-byte prefix (five bytes of mark, four of length), a JSON
 * manifest of that length, then the raw blobs the manifest gives sizes for. Three things serve as
 * references: a reader from the support headers, a second manifest built as one JSON tree, and
 * sizes worked out by hand. Refusals are compared by error kind, so the order of the writer's
 * checks matters as well as their limits.
 */
#include "core/TrackPack.h"
#include "core/Text.h"

#include "support/QtPrint.h"
#include "support/TrackPackReader.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

using namespace sonark;
using TrackPackFile::Copy;
using TrackPackFile::FormatError;
using TrackPackFile::Pack;
using TrackPackFile::Track;
using PackError = FormatError::Kind;

namespace {

// The defaults pass every check of the writer, and tests count on their details: the signature is
// 3 bytes long, the file name differs from the title so a fallback to it can be seen, and there
// are no copies and no waveform.
Track track(QString title = QStringLiteral("Song"), QByteArray signature = "sig") {
    Track t;
    t.title = std::move(title);
    t.artist = QStringLiteral("Artist");
    t.release = QStringLiteral("Release");
    t.familyKey = QStringLiteral("artist|song");
    t.fileName = QStringLiteral("Song.wav");
    t.duration = 180.5;
    t.signature = std::move(signature);
    return t;
}

// One number serves as both rate and pitch, whatever the family, so a value out of range is wrong
// in both fields. The signature is 4 bytes, which the manifest and estimate tests rely on.
Copy copy(float rate = 1.08f, QString family = QStringLiteral("speed")) {
    return Copy{std::move(family), rate, rate, QByteArray("copy")};
}

// The .125 is an eighth, which a double holds exactly. The engine keeps the default of the type,
// which the layout test expects to be 4.
Pack pack(QList<Track> tracks) {
    Pack p;
    p.createdAt = 1765790400.125;
    p.from = QStringLiteral("Sonark for Mac 1.0 (12)");
    p.tracks = std::move(tracks);
    return p;
}

// An empty result means the writer accepted the pack; its bytes are dropped. Only FormatError is
// turned into a value, so any other exception still fails the test that called this.
std::optional<PackError> failureOf(const Pack& p) {
    try {
        TrackPackFile::write(p);
        return std::nullopt;
    } catch (const FormatError& e) {
        return e.kind();
    }
}

// Reads bytes 5 to 8, lowest first: 2C 01 00 00 gives 0x2C + (1 << 8) = 300. The caller must pass
// at least nine bytes. The cast to quint8 comes first because a plain char of 0x80 may be negative
// and would fill the upper bits with ones when widened.
quint32 manifestLength(const QByteArray& bytes) {
    quint32 length = 0;
    for (int k = 0; k < 4; ++k) length |= quint32(quint8(bytes[5 + k])) << (8 * k);
    return length;
}

// The length keeps the blobs out of the parser, as the manifest is followed directly by raw bytes.
// Text that doesn't parse gives an empty object, so a broken manifest shows up as failed
// comparisons in the caller.
QJsonObject manifestOf(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes.mid(9, manifestLength(bytes))).object();
}

}  // namespace

// Both sides of every limit, one case each: what the writer says of a pack
// of `tracks` (none: accepted).
TEST(TrackPackWrite, LimitsOnBothSides) {
    // Starts from a track that passes, so the one changed field is the only possible reason for a
    // refusal.
    const auto withTrack = [](const std::function<void(Track&)>& change) {
        Track t = track();
        change(t);
        return QList<Track>{t};
    };
    const auto copies = [](int n) { return QList<Copy>(n, copy()); };
    // NaN compares false with every number, so a check of the form "below the minimum or above the
    // maximum" would let it through. The NaN cases make sure such values are refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        QList<Track> tracks;
        std::optional<PackError> expected;
    };
    // Counts and byte sizes over a limit give tooBig; values out of range and empty signatures
    // give damaged. Duration belongs to the second group even when it is too long: 21,600 passes
    // and 21,600.5 is damaged. The rate limits 0.5 and 2.0 are exact in a float, so those two
    // cases sit right on the edge. The long lists stay cheap because Qt's byte arrays share their
    // data between copies.
    const std::vector<Case> cases{
        {"no tracks", {}, PackError::damaged},
        {"5,000 tracks", QList<Track>(5000, track()), std::nullopt},
        {"5,001 tracks", QList<Track>(5001, track()), PackError::tooBig},
        {"empty signature", withTrack([](Track& t) { t.signature.clear(); }), PackError::damaged},
        {"signature at the limit", withTrack([](Track& t) { t.signature = QByteArray(4'194'304, 'x'); }), std::nullopt},
        {"signature over the limit", withTrack([](Track& t) { t.signature = QByteArray(4'194'305, 'x'); }),
         PackError::tooBig},
        {"copy signature over the limit",
         withTrack([](Track& t) { t.copies = {Copy{"pitch", 1, 1.06f, QByteArray(4'194'305, 'c')}}; }), PackError::tooBig},
        {"empty copy signature", withTrack([](Track& t) { t.copies = {Copy{"speed", 1, 1, {}}}; }), PackError::damaged},
        {"waveform of 4,096 bytes", withTrack([](Track& t) { t.waveform = QByteArray(4096, 'w'); }), std::nullopt},
        {"waveform of 4,097 bytes", withTrack([](Track& t) { t.waveform = QByteArray(4097, 'w'); }), PackError::tooBig},
        {"32 copies", withTrack([&](Track& t) { t.copies = copies(32); }), std::nullopt},
        {"33 copies", withTrack([&](Track& t) { t.copies = copies(33); }), PackError::tooBig},
        {"duration 21,600 s", withTrack([](Track& t) { t.duration = 21600; }), std::nullopt},
        {"duration 21,600.5 s", withTrack([](Track& t) { t.duration = 21600.5; }), PackError::damaged},
        {"duration 0", withTrack([](Track& t) { t.duration = 0; }), PackError::damaged},
        {"negative duration", withTrack([](Track& t) { t.duration = -1; }), PackError::damaged},
        {"infinite duration",
         withTrack([](Track& t) { t.duration = std::numeric_limits<double>::infinity(); }), PackError::damaged},
        {"NaN duration", withTrack([&](Track& t) { t.duration = nan; }), PackError::damaged},
        {"rate 0.5", withTrack([](Track& t) { t.copies = {copy(0.5f)}; }), std::nullopt},
        {"rate 2.0", withTrack([](Track& t) { t.copies = {copy(2.0f)}; }), std::nullopt},
        {"rate 0.49", withTrack([](Track& t) { t.copies = {copy(0.49f)}; }), PackError::damaged},
        {"rate 2.01", withTrack([](Track& t) { t.copies = {copy(2.01f)}; }), PackError::damaged},
        {"NaN rate", withTrack([&](Track& t) { t.copies = {Copy{"speed", nanF, 1, "c"}}; }), PackError::damaged},
        {"NaN pitch", withTrack([&](Track& t) { t.copies = {Copy{"pitch", 1, nanF, "c"}}; }), PackError::damaged},
        {"pitch 0.49", withTrack([&](Track& t) { t.copies = {Copy{"pitch", 1, 0.49f, "c"}}; }), PackError::damaged},
        {"family Speed", withTrack([](Track& t) { t.copies = {copy(1.0f, "Speed")}; }), PackError::damaged},
        {"family stretch", withTrack([](Track& t) { t.copies = {copy(1.0f, "stretch")}; }), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(pack(c.tracks)), c.expected) << c.name;
}

TEST(TrackPackWrite, ChecksTracksInOrderAndEachTracksChecksInOrder) {
    Track tooBigFirst = track();
    tooBigFirst.signature = QByteArray(4'194'305, 'x');
    Track emptyLater = track();
    emptyLater.signature.clear();
    // The same two tracks in both orders: the error is that of the first bad track in the list,
    // not of the worst one.
    EXPECT_EQ(failureOf(pack({tooBigFirst, emptyLater})), PackError::tooBig);
    EXPECT_EQ(failureOf(pack({emptyLater, tooBigFirst})), PackError::damaged);

    // Within one track: an empty copy signature before a too-big signature,
    // the sizes before the duration, the duration before the copies' values.
    Track both = tooBigFirst;
    // The track's own signature is still one byte too long, so tooBig would be the answer if sizes
    // were looked at before empty copy signatures.
    both.copies = {Copy{"speed", 1, 1, {}}};
    EXPECT_EQ(failureOf(pack({both})), PackError::damaged);
    Track bigAndBadDuration = tooBigFirst;
    bigAndBadDuration.duration = 0;
    EXPECT_EQ(failureOf(pack({bigAndBadDuration})), PackError::tooBig);
    Track manyBadCopies = track();
    // Every copy has a rate of 9, far over 2.0, and there is one copy too many. Getting tooBig and
    // not damaged shows that the count is checked before the rates.
    manyBadCopies.copies = QList<Copy>(33, copy(9.0f));
    EXPECT_EQ(failureOf(pack({manyBadCopies})), PackError::tooBig);
}

TEST(TrackPackWrite, LayoutLengthAndSortedKeys) {
    Track plain = track();
    const QByteArray one = TrackPackFile::write(pack({plain}));
    // Stops the test here if the prefix is short, because manifestLength indexes up to byte 8
    // without looking at the size.
    ASSERT_GE(one.size(), 9);
    EXPECT_EQ(one.left(5), QByteArray("SNKT\x01", 5));
    const quint32 length = manifestLength(one);
    // With no copies and no waveform the signature is the only blob, so the file is the prefix,
    // the manifest and 3 bytes.
    EXPECT_EQ(one.size(), 9 + qsizetype(length) + plain.signature.size());
    const QJsonObject entry = manifestOf(one).value("tracks").toArray().at(0).toObject();
    EXPECT_EQ(entry.value("copies").toArray(), QJsonArray());
    // The default of -1 tells a missing key from a written zero: a track without a waveform must
    // still carry the number 0.
    EXPECT_EQ(entry.value("waveform").toInteger(-1), 0);
    EXPECT_EQ(entry.value("bytes").toInteger(), 3);

    // Keys in sorted order at every level, in the text itself.
    Track full = track();
    // Two copies and a waveform put an entry at each level of nesting, so the order of the keys
    // can be checked in the pack, the tracks and the copies.
    full.copies = {copy(0.92f), copy(1.0f, "pitch")};
    full.waveform = QByteArray(100, 'w');
    const QByteArray bytes = TrackPackFile::write(pack({full, plain}));
    const QByteArray manifest = bytes.mid(9, manifestLength(bytes));
    EXPECT_TRUE(manifest.startsWith("{\"createdAt\":"));
    EXPECT_TRUE(manifest.contains("\"engine\":4,\"from\":"));
    EXPECT_TRUE(manifest.contains("{\"artist\":"));
    EXPECT_TRUE(manifest.contains("{\"bytes\":4,\"family\":\"speed\",\"pitch\":"));
    EXPECT_TRUE(test::keysSortedInText(manifest));
    // Tries the checker itself on keys in the wrong order; without this, a helper that always said
    // true would make the line above worthless.
    EXPECT_FALSE(test::keysSortedInText(R"({"b":1,"a":2})"));
    // The manifest must be compact. Searching the raw text works because no name in these fixtures
    // holds a colon or a comma followed by a space.
    EXPECT_FALSE(manifest.contains(": ") || manifest.contains(", ") || manifest.contains('\n'));
    // Qt's JSON writes numbers that aren't finite as null, so the word would mean that a value was
    // lost.
    EXPECT_FALSE(manifest.contains("null"));
    // 9 + L + the sum of every length in the manifest.
    qint64 sum = 0;
    // For these fixtures the first track adds 3 + 100 + 4 + 4 = 111 and the second adds 3, so 114
    // bytes of blobs must follow the manifest.
    for (const QJsonValue& t : manifestOf(bytes).value("tracks").toArray()) {
        sum += t.toObject().value("bytes").toInteger() + t.toObject().value("waveform").toInteger();
        for (const QJsonValue& c : t.toObject().value("copies").toArray()) sum += c.toObject().value("bytes").toInteger();
    }
    EXPECT_EQ(bytes.size(), 9 + qint64(manifest.size()) + sum);
}

TEST(TrackPackWrite, TitleAndTextRules) {
    // The last letter differs from the rest, so the result shows that the cut drops the end of the
    // text and exactly one character of it.
    const QString long301 = QString(300, u'a') + u'b';
    // That is 299 + 1 + 1 = 301 characters as a reader sees them, but 302 UTF-16 units. The cut to
    // 300 characters keeps 301 units; a cut by units would strip the accent from its letter.
    const QString family301 = QString(299, u'x') + QStringLiteral("e\u0301") + QStringLiteral("z");  // é as two code points
    struct Case {
        const char* name;
        std::function<void(Track&)> change;
        const char* key;
        QString expected;
    };
    // Only the title is trimmed and has fallbacks: first the file name, then "Untitled". The other
    // fields keep their outer spaces, and those count towards the limit, which is why the file
    // name with a leading space keeps 299 letters and not 300.
    const std::vector<Case> cases{
        {"spaces and line breaks around the title", [](Track& t) { t.title = " \n Song\t\r\n"; }, "title", "Song"},
        {"blank title takes the file name", [](Track& t) { t.title = "  \n\u2028 "; }, "title", "Song.wav"},
        {"blank title and file name", [](Track& t) {
             t.title = " ";
             t.fileName.clear();
         }, "title", "Untitled"},
        {"title of 301 characters", [&](Track& t) { t.title = long301; }, "title", QString(300, u'a')},
        {"artist keeps its leading spaces", [](Track& t) { t.artist = "  Artist"; }, "artist", "  Artist"},
        {"a combining mark is one character with its base",
         [&](Track& t) { t.familyKey = family301; }, "familyKey", QString(299, u'x') + QStringLiteral("e\u0301")},
        {"file name cut without trimming", [&](Track& t) { t.fileName = " " + long301; }, "fileName",
         " " + QString(299, u'a')},
    };
    for (const Case& c : cases) {
        Track t = track();
        c.change(t);
        const QJsonObject entry = manifestOf(TrackPackFile::write(pack({t}))).value("tracks").toArray().at(0).toObject();
        EXPECT_EQ(entry.value(c.key).toString(), c.expected) << c.name;
    }
    // The text at pack level follows the same limit as the texts of a track.
    Pack longFrom = pack({track()});
    longFrom.from = long301;
    EXPECT_EQ(manifestOf(TrackPackFile::write(longFrom)).value("from").toString(), QString(300, u'a'));
}

// Every fixture pack reads back to the values written: the blobs, the 32-bit
// rates and the creation time exactly.
TEST(TrackPackWrite, ReadsBackToEqualValues) {
    Track full = track();
    full.excluded = true;
    // The rates are floats that pass through the manifest as decimal text. Reading them back must
    // give the identical float, since the packs are compared for equality with no tolerance.
    full.copies = {Copy{"speed", 0.92f, 0.92f, "aaa"}, Copy{"stretch", 1.0833333f, 1.0f, "bb"},
                   Copy{"pitch", 1.0f, 1.0594631f, "c"}};
    full.waveform = QByteArray(4096, '\x7f');
    // A third has no finite decimal form, so it comes back equal only if the manifest holds enough
    // digits for a double.
    full.duration = 1.0 / 3.0;
    // A signature of zero bytes makes sure blobs are read by their length and not up to the first
    // zero.
    Track plain = track(QStringLiteral("Zweite"), QByteArray(1000, '\0'));
    // The last pack has the most tracks allowed, each with a waveform of the largest size, and its
    // blobs alone come to 5,000 × 4,105 = 20,525,000 bytes.
    const std::vector<Pack> fixtures{pack({plain}), pack({full, plain, full}), pack(QList<Track>(5000, full))};
    for (const Pack& p : fixtures) {
        const QByteArray bytes = TrackPackFile::write(p);
        EXPECT_EQ(test::readTrackPack(bytes), p) << p.tracks.size() << " tracks";
    }
}

TEST(TrackPackWrite, EstimateNameAndErrorTexts) {
    Track t = track();
    t.copies = {copy(), copy()};
    t.waveform = QByteArray(10, 'w');
    // An estimate for no tracks is just the fixed part of 73, although write refuses such a pack.
    EXPECT_EQ(TrackPackFile::estimatedSize({}), 73);
    // Each track counts 300 plus its blobs, and each copy 60 plus its signature: 73 + (300 + 3 +
    // 128 + 10) + 303 = 817.
    EXPECT_EQ(TrackPackFile::estimatedSize({t, track()}), 73 + (300 + 3 + 2 * (60 + 4) + 10) + (300 + 3));
    Track bad = track();
    bad.signature.clear();
    bad.duration = std::nan("");
    EXPECT_EQ(TrackPackFile::estimatedSize({bad}), 373);  // no checks

    EXPECT_EQ(TrackPackFile::fileName(1234), "Sonark tracks (1234).sonarktracks");
    // The version picks the wording of this error: 2 asks for an update of the app, 1 asks for the
    // pack to be sent again.
    EXPECT_EQ(FormatError::text(PackError::unknownVersion, 2),
              "This track pack was made by a newer Sonark for Mac. Update Sonark on this phone to open it.");
    EXPECT_EQ(FormatError::text(PackError::unknownVersion, 1),
              "This track pack is in a format Sonark doesn’t know. Send it again from Sonark for Mac.");
    EXPECT_EQ(FormatError(PackError::tooBig).userText(),
              "This track pack is too big to open. Send fewer tracks at a time from Sonark for Mac.");
    EXPECT_EQ(FormatError(PackError::damaged), FormatError(PackError::damaged));
    // The version takes part in the comparison, so two errors of one kind can still differ.
    EXPECT_FALSE(FormatError(PackError::unknownVersion, 2) == FormatError(PackError::unknownVersion, 3));
}

namespace {

// The manifest as one QJsonDocument tree of the whole pack writes it: what
// the writer's entry-by-entry text must equal byte for byte.
QByteArray wholeTreePackManifest(const Pack& p) {
    // Uses the same cutting and title functions as the library, so this reference proves how the
    // JSON text is put together, not where texts are cut. TitleAndTextRules checks that against
    // fixed strings.
    const auto cut = [](const QString& s) { return text::leftCharacters(s, TrackPackFile::maxTextCharacters); };
    QJsonArray entries;
    for (const Track& t : p.tracks) {
        QJsonArray copies;
        for (const Copy& c : t.copies)
            copies.append(QJsonObject{{"bytes", qint64(c.signature.size())},
                                      {"family", c.family},
                                      {"pitch", double(c.pitch)},
                                      {"rate", double(c.rate)}});
        // QJsonObject keeps its keys sorted, so the order in this list has no effect on the text.
        // A missing waveform and an empty one both become 0.
        entries.append(QJsonObject{{"artist", cut(t.artist)},
                                   {"bytes", qint64(t.signature.size())},
                                   {"copies", copies},
                                   {"duration", t.duration},
                                   {"excluded", t.excluded},
                                   {"familyKey", cut(t.familyKey)},
                                   {"fileName", cut(t.fileName)},
                                   {"release", cut(t.release)},
                                   {"title", TrackPackFile::entryTitle(t)},
                                   {"waveform", qint64(t.waveform ? t.waveform->size() : 0)}});
    }
    return QJsonDocument(QJsonObject{{"createdAt", p.createdAt},
                                     {"engine", p.engine},
                                     {"from", cut(p.from)},
                                     {"tracks", entries}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace

// The writer builds its manifest an entry at a time; the text must stay the
// one a single JSON document of the pack gives, for awkward values too.
TEST(TrackPackWrite, ManifestIsTheWholeDocumentsText) {
    const auto withTrack = [](const std::function<void(Track&)>& change) {
        Track t = track();
        change(t);
        return pack({t});
    };
    struct Case {
        const char* name;
        Pack pack;
    };
    // Values at or near the top of their range, where number formatting could differ between the
    // two ways of writing: the longest duration, the largest blobs, the largest int, and a time
    // beyond 31 bits with a fraction.
    Pack bigNumbers = withTrack([](Track& t) {
        t.duration = 21600;
        t.signature = QByteArray(4'194'304, 's');
        t.waveform = QByteArray(4096, 'w');
    });
    bigNumbers.createdAt = 4'102'444'800.123456;
    bigNumbers.engine = std::numeric_limits<int>::max();
    // Any duration above zero is accepted, so this one is valid and forces the exponent form of a
    // number.
    Pack odd = withTrack([](Track& t) { t.duration = 1e-300; });
    odd.createdAt = 0;
    odd.from.clear();
    const std::vector<Case> cases{
        {"quotes and back slashes", withTrack([](Track& t) {
             t.title = R"(Say "Hi" \ bye \u0041 /)";
             t.artist = "\"";
             t.release = "\\";
         })},
        {"control characters", withTrack([](Track& t) {
             t.title = QString::fromUtf16(u"a\u0001b\u001fc\td\ne\bf\fg\rh\u007fi");
             // The zero character is added separately because a plain literal would end at it.
             t.artist = QString(QChar(0)) + "nul";
             t.familyKey = QString::fromUtf16(u"line\u2028para\u2029end");
         })},
        {"unicode", withTrack([](Track& t) {
             t.title = QString::fromUtf16(u"Björk – Jóga \U0001F3B5 e\u0301 مرحبا 日本");
             // Half of a surrogate pair has no valid UTF-8 form, so both ways of writing must
             // replace it alike.
             t.artist = QString(QChar(0xD800)) + "lone surrogate";
             t.fileName = QString::fromUtf16(u"Ünïcode \U0001F600.wav");
         })},
        {"large and small numbers", bigNumbers},
        {"tiny duration, empty from, zero time", odd},
        {"empty and full copy lists", pack({track(), withTrack([](Track& t) {
                                                        // The full list has 32 copies, the most allowed.
                                                        // Here withTrack gives a whole pack, so its track is
                                                        // taken out again to stand beside one with no
                                                        // copies.
                                                        t.copies = QList<Copy>(32, copy(1.08f));
                                                        t.copies[0] = copy(0.5f, "pitch");
                                                        t.copies[1] = Copy{"stretch", 2.0f, 1.0594631f, "x"};
                                                    }).tracks.first()})},
        {"blank title, excluded, empty waveform", withTrack([](Track& t) {
             t.title = " \n";
             t.excluded = true;
             // The waveform is present but empty, unlike in the default track, where it is absent.
             t.waveform = QByteArray();
         })},
        {"texts cut at 300", withTrack([](Track& t) {
             // The limit counts characters before escaping: 300 quotes remain and take 600
             // characters in the manifest. In the next field the 150 control characters and 150 of
             // the 200 letters remain.
             t.artist = QString(301, u'"');
             t.release = QString(150, QChar(0x1F)) + QString(200, u'r');
         })},
        {"many tracks", pack(QList<Track>(3, track("Same")) << track("Other"))},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = TrackPackFile::write(c.pack);
        // Compares the raw text and not parsed objects, so a difference in spacing, key order,
        // escapes or number format fails too. Reading the pack back then checks that the blobs
        // still fit the manifest.
        EXPECT_EQ(bytes.mid(9, manifestLength(bytes)), wholeTreePackManifest(c.pack)) << c.name;
        EXPECT_EQ(test::readTrackPack(bytes).tracks.size(), c.pack.tracks.size()) << c.name;
    }
}

// What a file writer gets: the head, then the blobs in file order, nothing
// more; a refused piece ends the walk.
TEST(TrackPackWrite, HeadAndBlobPiecesMakeTheWholeFile) {
    // Every blob in this pack has its own text, so a piece that is swapped, repeated or left out
    // shows up in the list.
    Track full = track(QStringLiteral("Full"), "sig-1");
    full.copies = {Copy{"speed", 0.92f, 0.92f, "copy-a"}, Copy{"pitch", 1, 1.06f, "copy-b"}};
    full.waveform = QByteArray("wave");
    Track emptyWave = track(QStringLiteral("Empty wave"), "sig-2");
    emptyWave.waveform = QByteArray();
    const Pack p = pack({full, emptyWave, track(QStringLiteral("Plain"), "sig-3")});

    const TrackPackFile::Head head = TrackPackFile::head(p);
    QByteArray joined = head.bytes;
    QList<QByteArray> pieces;
    // Returning true asks for the next piece, and the walk itself returns true once no piece was
    // refused.
    EXPECT_TRUE(TrackPackFile::forEachBlob(p, [&](const QByteArray& blob) {
        pieces << blob;
        joined += blob;
        return true;
    }));
    // Within a track the order is signature, copies, waveform, and then comes the next track. The
    // empty waveform of the second track gives no piece at all.
    EXPECT_EQ(pieces, QList<QByteArray>({"sig-1", "copy-a", "copy-b", "wave", "sig-2", "sig-3"}));
    EXPECT_EQ(joined, TrackPackFile::write(p));
    // The total covers the blobs too, so the size of the whole file is known before any blob has
    // been handed out.
    EXPECT_EQ(head.total, joined.size());
    EXPECT_EQ(head.bytes.size(), 9 + qsizetype(manifestLength(head.bytes)));

    int offered = 0;
    // Takes the first piece and refuses the second. A count of 2 out of six pieces proves that no
    // call follows the refusal.
    EXPECT_FALSE(TrackPackFile::forEachBlob(p, [&](const QByteArray&) { return ++offered < 2; }));
    EXPECT_EQ(offered, 2);

    Track bad = track();
    bad.duration = 0;
    // The bad track comes second, so the head must check the whole list before it returns
    // anything.
    EXPECT_THROW(TrackPackFile::head(pack({track(), bad})), FormatError);
}
