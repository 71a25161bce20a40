/*
 * Tests how videos with the same content are recognised and given one recording ID. The first part
 * checks the sound comparison by itself: which windows are sampled, and when two lists of windows
 * agree. The second runs assignRecording and the QuickKeys functions on a library database, with a
 * scripted matcher and hash in place of the real ones, so that a test can see what was asked.
 * Decisions about files of one size go through a gate keyed by that size. Time limits are tested
 * on a fake clock, with the hash held back until the test lets it go.
 */
#include "copies/ExactCopies.h"
#include "copies/QuickKeys.h"

#include "core/SignatureBlob.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/KeyedGate.h"
#include "foundation/concurrency/Probe.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "media/testing/MusicSynth.h"
#include "signature/WindowSigner.h"

#include "support/Eventually.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace sonark {
namespace {

using ExactCopies::Matching;
using ExactCopies::ProbeAnswer;
using ExactCopies::Reference;

// Windows as the scripted matcher reads them: "tag@seconds#owner". A probe
// matches a reference of the same tag whose sound starts less than 12 s from
// its own, at the offset between them; the owner only keeps two videos' lists
// apart so that the matcher is really asked.
QList<QByteArray> windowsOf(const QByteArray& tag, int count, double shift, const QByteArray& owner) {
    QList<QByteArray> out;
    // One window every 6 s from the shift on: a shift of 9 and owner a give song@9#a, then
    // song@15#a.
    for (int i = 0; i < count; ++i) out.append(tag + '@' + QByteArray::number(i * 6 + shift) + '#' + owner);
    return out;
}

struct Scripted {
    QByteArray tag;
    double at = 0;
};

std::optional<Scripted> readScripted(const QByteArray& bytes) {
    const qsizetype atSign = bytes.indexOf('@');
    const qsizetype hash = bytes.indexOf('#');
    // A missing hash sign is caught as well, because its index of -1 is below any valid position
    // of the at sign.
    if (atSign < 0 || hash < atSign) return std::nullopt;
    return Scripted{bytes.left(atSign), bytes.mid(atSign + 1, hash - atSign - 1).toDouble()};
}

// A matcher over scripted windows that notes every call's references.
struct ScriptedMatcher {
    // Lock and list are shared pointers because function() hands out a copy of both. The test and
    // every copy of the matcher then see the same calls, from whichever thread they come.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::vector<QByteArray>>> calls =
        std::make_shared<std::vector<std::vector<QByteArray>>>();

    ExactCopies::Matcher function() const {
        return [lock = lock, calls = calls](const std::vector<Reference>& references, const QList<QByteArray>& probes) {
            {
                std::lock_guard guard(*lock);
                std::vector<QByteArray> asked;
                for (const Reference& r : references) asked.push_back(r.bytes);
                calls->push_back(asked);
            }
            Matching out;
            // Unreadable references are left out of this count, though the note of the call above
            // does list them.
            for (const Reference& r : references)
                if (readScripted(r.bytes)) ++out.references;
            for (const QByteArray& probe : probes) {
                ProbeAnswer answer;
                const auto p = readScripted(probe);
                answer.read = p.has_value();
                for (const Reference& r : references) {
                    const auto ref = readScripted(r.bytes);
                    // Windows are 12 s long, so two that start 12 s apart no longer overlap. A
                    // probe at 12 s meets the references at 6, 12 and 18 s, with offsets 6, 0 and
                    // -6.
                    if (!p || !ref || ref->tag != p->tag || std::abs(p->at - ref->at) >= 12) continue;
                    answer.matched = true;
                    answer.items.push_back({r.window, p->at - ref->at});
                }
                out.answers.push_back(answer);
            }
            return out;
        };
    }
    std::size_t callCount() const {
        std::lock_guard guard(*lock);
        return calls->size();
    }
};

class ExactCopiesLibrary : public test::LibraryTest {
protected:
    ExactCopiesLibrary() { addSource("s1", "videos", 1, true, dir.path()); }

    // An indexed video with windows, read at `scannedAt`.
    void indexed(const QString& id, qint64 size, const QString& quickKey, double scannedAt,
                 const QList<QByteArray>& windows, const QString& recording = QString()) {
        addVideo({.id = id, .status = 1, .size = size, .scannedAt = scannedAt,
                  .sigs = encodeSignatures(windows, 12, 6), .recording = recording});
        // An empty key stands for a video that has not been hashed; the tests that fill in keys
        // start from such rows.
        db().run("UPDATE videos SET quick_key=? WHERE id=?", {quickKey, id});
    }
    QString column(const char* name, const QString& id) {
        const auto rows = test::texts(db(), std::string("SELECT ") + name + " FROM videos WHERE id=?", {id});
        return rows.empty() ? QStringLiteral("<none>") : rows.front();
    }
    QString recording(const QString& id) { return column("recording", id); }
    QString how(const QString& id) { return column("copy_how", id); }
    QString quickKey(const QString& id) { return column("quick_key", id); }

    ExactCopies::Seams seams() {
        ExactCopies::Seams s;
        s.matcher = matcher.function();
        // By default no key can be worked out. A test that expects hashing has to put its own
        // function here.
        s.hash = [](const QString&) { return std::optional<QString>(); };
        return s;
    }

    ScriptedMatcher matcher;
    KeyedGate gate;
    // Two videos given this list have identical bytes and are settled without the matcher. Tests
    // that want it asked use windowsOf with another owner.
    const QList<QByteArray> song = windowsOf("song", 8, 0, "a");
};

// MARK: the sound check

TEST(ExactCopiesSamples, TwelveAtMostSpreadOverTheShorterList) {
    struct Case {
        qint64 n;
        std::vector<qint64> samples;
        std::vector<qint64> references;
    };
    // Above twelve windows, sample i is i * (n - 1) / 11 rounded down, for i from 0 to 11. With n
    // = 13, i = 10 gives 10 and i = 11 gives 12, so 11 is skipped and both ends are in.
    const std::vector<Case> cases{
        {0, {}, {}},
        {1, {0}, {0}},
        {3, {0, 1, 2}, {0, 1, 2}},
        {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {30,
         {0, 2, 5, 7, 10, 13, 15, 18, 21, 23, 26, 29},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
        {1000,
         {0, 90, 181, 272, 363, 454, 544, 635, 726, 817, 908, 999},
         {0,   1,   89,  90,  91,  180, 181, 182, 271, 272, 273, 362, 363, 364, 453, 454, 455, 543,
          544, 545, 634, 635, 636, 725, 726, 727, 816, 817, 818, 907, 908, 909, 998, 999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const auto samples = ExactCopies::sampleWindows(c.n);
        EXPECT_EQ(samples, c.samples);
        // References are the samples with their neighbours on either side, kept inside the list
        // and without repeats. For n = 1000, sample 90 brings 89 to 91, while the last one, 999,
        // brings only 998.
        EXPECT_EQ(ExactCopies::referenceWindows(samples, c.n), c.references);
    }
}

TEST(ExactCopiesAgree, EmptyAndEqualListsAreDecidedWithoutTheMatcher) {
    int asked = 0;
    const ExactCopies::Matcher counting = [&asked](const std::vector<Reference>&, const QList<QByteArray>&) {
        ++asked;
        return Matching{};
    };
    const QList<QByteArray> some{"a", "b"};
    // Two empty lists are equal and so agree; windows on one side only are a difference.
    EXPECT_TRUE(ExactCopies::windowsAgree({}, {}, counting));
    EXPECT_FALSE(ExactCopies::windowsAgree(some, {}, counting));
    EXPECT_FALSE(ExactCopies::windowsAgree({}, some, counting));
    EXPECT_TRUE(ExactCopies::windowsAgree(some, some, counting));
    EXPECT_EQ(asked, 0);
}

TEST(ExactCopiesAgree, TwoThirdsOfTheMatchedSamplesAtTheSameTime) {
    // Answers for three probes (n = 3): per probe none (no match), or the
    // offset of its one matched item into the probe's own window (0: same time).
    struct Case {
        const char* what;
        std::vector<std::optional<double>> offsets;
        bool agree;
    };
    // The share is taken of the matched probes, not of all three. In the last row two match and
    // one agrees, and 1/2 is below 2/3. An offset of 1.5 s still counts as the same time, 3 s does
    // not.
    const std::vector<Case> cases{
        {"silent copies: nothing matches", {std::nullopt, std::nullopt, std::nullopt}, true},
        {"all at the same time", {0.0, 0.0, 0.0}, true},
        {"within the slack", {1.5, -1.4, 0.0}, true},
        {"two of three", {0.0, 0.0, 20.0}, true},
        {"one of three", {0.0, 20.0, 20.0}, false},
        {"one matched, elsewhere", {std::nullopt, 6.0, std::nullopt}, false},
        {"two matched, one agrees", {0.0, std::nullopt, 3.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExactCopies::Matcher scripted = [&c](const std::vector<Reference>& references,
                                                    const QList<QByteArray>& probes) {
            Matching out;
            out.references = qint64(references.size());
            for (qsizetype t = 0; t < probes.size(); ++t) {
                ProbeAnswer answer;
                answer.read = true;
                if (const auto offset = c.offsets[std::size_t(t)]) {
                    answer.matched = true;
                    // With three windows all are sampled, so the probe's place in the list is also
                    // its window number, and t names the probe's own window.
                    answer.items.push_back({t, *offset});
                }
                out.answers.push_back(answer);
            }
            return out;
        };
        EXPECT_EQ(ExactCopies::windowsAgree({"c0", "c1", "c2"}, {"o0", "o1", "o2"}, scripted), c.agree);
    }
}

TEST(ExactCopiesAgree, ItemsWithoutAnIndexAndUnreadableWindowsAreSkipped) {
    const ExactCopies::Matcher scripted = [](const std::vector<Reference>&, const QList<QByteArray>& probes) {
        Matching out;
        out.references = 3;
        for (qsizetype t = 0; t < probes.size(); ++t) {
            ProbeAnswer answer;
            // Sets both flags at once: probes 0 and 1 are read and matched, probe 2 is neither.
            answer.read = answer.matched = t != 2;
            // The first item names no window; the second is the same time.
            if (answer.matched) answer.items = {{std::nullopt, 0}, {t, 0.5}};
            out.answers.push_back(answer);
        }
        return out;
    };
    EXPECT_TRUE(ExactCopies::windowsAgree({"c0", "c1", "c2"}, {"o0", "o1", "o2"}, scripted));

    const ExactCopies::Matcher noReferences = [](const std::vector<Reference>&, const QList<QByteArray>& probes) {
        return Matching{0, std::vector<ProbeAnswer>(std::size_t(probes.size()))};
    };
    EXPECT_TRUE(ExactCopies::windowsAgree({"c0"}, {"o0"}, noReferences));
}

TEST(ExactCopiesAgree, ThePlainMatcherLeavesUnreadableWindowsOut) {
    const Matching matching = ExactCopies::engineMatch({{0, "not a signature"}}, {"nor this"});
    // Bytes that cannot be read as a signature add nothing to the count, yet each probe still gets
    // an answer, marked as not read.
    EXPECT_EQ(matching.references, 0);
    ASSERT_EQ(matching.answers.size(), 1u);
    EXPECT_FALSE(matching.answers[0].read);
    // No readable window on either side: nothing speaks against the copy.
    EXPECT_TRUE(ExactCopies::windowsAgree({"x0", "x1"}, {"y0", "y1"}, nullptr));
}

// The windows of a sound as the scan stores them: 12 s every 6 s.
QList<QByteArray> signedWindows(const std::vector<float>& sound) {
    std::vector<SoundWindow> cuts;
    constexpr std::uint32_t length = 12 * 16000;
    // A cut must fit in whole. 60 s of sound gives starts at 0, 6 and so on up to 48 s, nine
    // windows; sound shorter than 12 s gives none.
    for (std::uint64_t start = 0; start + length <= sound.size(); start += 6 * 16000) cuts.push_back({start, length});
    QList<QByteArray> out;
    for (const Signature& signature : WindowSigner::sign(sound, cuts)) {
        const std::vector<std::uint8_t> bytes = signature.dataRepresentation();
        out.append(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
    return out;
}

TEST(ExactCopiesAgree, TheSignatureEngineHearsTheSameMusicAtTheSameTimes) {
    const std::vector<float> song = test::render(test::makeSong(77, 60));
    // The same music under faint noise: other bytes, the same sound.
    std::vector<float> noisy = song;
    test::Rng rng(3);
    // The noise lies between -0.001 and 0.001: the random number is brought into -1000..1000 and
    // then scaled by 1e-6.
    for (float& sample : noisy) sample += float(int(rng.next() % 2001) - 1000) * 1e-6f;
    // The same music 3 s later: heard, but not at the same times.
    std::vector<float> later = test::render(test::makeSong(5, 3));
    // The 63 s still give nine windows, as a tenth would end at 66 s. The two lists are equally
    // long, and only the times can tell them apart.
    later.insert(later.end(), song.begin(), song.end());

    const QList<QByteArray> original = signedWindows(song);
    ASSERT_EQ(original.size(), 9);
    const QList<QByteArray> copy = signedWindows(noisy);
    // Equal lists would be accepted without asking the engine, and the check below would prove
    // nothing about it.
    ASSERT_NE(copy, original);
    EXPECT_TRUE(ExactCopies::windowsAgree(original, copy, ExactCopies::engineMatch));
    EXPECT_FALSE(ExactCopies::windowsAgree(original, signedWindows(later), ExactCopies::engineMatch));
}

// MARK: deciding a recording

TEST_F(ExactCopiesLibrary, TwoIdenticalFilesShareOneNewRecording) {
    indexed("a", 100, "100-k", 1, song);
    indexed("b", 100, "100-k", 2, song);
    ExactCopies::Seams s = seams();
    s.newRecording = {};  // the real keys
    const QString made = ExactCopies::assignRecording("b", *index, std::nullopt, s);

    EXPECT_TRUE(QRegularExpression("^r-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(made).hasMatch())
        << made.toStdString();
    // The 2 characters of r- and the 36 of the hyphenated key.
    EXPECT_EQ(made.size(), 38);
    EXPECT_EQ(recording("a"), made);
    EXPECT_EQ(recording("b"), made);
    EXPECT_EQ(how("a"), "exact");
    EXPECT_EQ(how("b"), "exact");
    EXPECT_EQ(matcher.callCount(), 0u);  // identical lists need no matching
    // Asked again, the video keeps what it has.
    EXPECT_EQ(ExactCopies::assignRecording("b", *index, std::nullopt, s), made);
}

TEST_F(ExactCopiesLibrary, ALaterCopyTakesTheFirstOnesRecording) {
    indexed("a", 100, "100-k", 1, song);
    const QString first = ExactCopies::assignRecording("a", *index, std::nullopt, seams());
    EXPECT_TRUE(first.startsWith("r-"));
    // A video that is alone with its key gets a recording, but is not marked as a copy until
    // another one joins it, as b does below.
    EXPECT_EQ(how("a"), "");

    indexed("b", 100, "100-k", 2, windowsOf("song", 8, 0, "b"));
    EXPECT_EQ(ExactCopies::assignRecording("b", *index, std::nullopt, seams()), first);
    EXPECT_EQ(recording("b"), first);
    EXPECT_EQ(how("a"), "exact");
    EXPECT_EQ(how("b"), "exact");
    EXPECT_EQ(matcher.callCount(), 1u);
}

TEST_F(ExactCopiesLibrary, TheSameKeyWithOtherSoundGetsItsOwnRecording) {
    struct Case {
        const char* what;
        QList<QByteArray> theirs;
    };
    // With their song 9 s late, the probe at 12 s meets their first window at offset 3. That puts
    // it at second 3 of their video instead of 12, so it is heard but at the wrong time. Without
    // windows there is nothing to agree with.
    const std::vector<Case> cases{
        {"the song 9 s later", windowsOf("song", 8, 9, "a")},
        {"the song 30 s later", windowsOf("song", 8, 30, "a")},
        {"no windows at all", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString a = QStringLiteral("a%1").arg(n);
        const QString b = QStringLiteral("b%1").arg(n);
        // Each case has a size and key of its own, so the videos of earlier cases are no
        // candidates for it. The increment must come after both IDs are built.
        const qint64 size = 200 + n++;
        const QString key = QString::number(size) + "-k";
        indexed(a, size, key, 1, c.theirs);
        indexed(b, size, key, 2, windowsOf("song", 8, 0, "b"));
        const QString mine = ExactCopies::assignRecording(b, *index, std::nullopt, seams());
        EXPECT_TRUE(mine.startsWith("r-"));
        // Only the video that was asked about gets a recording; the candidate that failed the
        // sound check is left as it was.
        EXPECT_EQ(recording(a), "");
        EXPECT_EQ(how(b), "");
    }
}

TEST_F(ExactCopiesLibrary, TheGivenWindowsStandForTheStoredOnes) {
    indexed("a", 100, "100-k", 1, song);
    indexed("b", 100, "100-k", 2, windowsOf("other", 8, 0, "b"));
    // b's stored windows are of another tune and would not agree with a. The recording they end up
    // sharing can only come from the list passed in.
    const QString made = ExactCopies::assignRecording("b", *index, song, seams());
    EXPECT_EQ(recording("a"), made);
}

TEST_F(ExactCopiesLibrary, OnlyTheFirstOfCandidatesSharingARecordingIsHeard) {
    // c1 and c2 share r-x; c1 plays the song at other times, c2 would agree
    // but is not asked.
    indexed("c1", 100, "100-k", 1, windowsOf("song", 8, 30, "c1"), "r-x");
    indexed("c2", 100, "100-k", 2, windowsOf("song", 8, 0, "c2"), "r-x");
    indexed("c3", 100, "100-k", 3, windowsOf("song", 8, 0, "c3"));
    indexed("me", 100, "100-k", 4, windowsOf("song", 8, 0, "me"));
    const QString made = ExactCopies::assignRecording("me", *index, std::nullopt, seams());

    // c1 is heard and fails, c2 is passed over because it shares c1's recording, and c3 is heard
    // and agrees. c3 had no recording, so a new one is made for it and the asking video.
    ASSERT_EQ(matcher.callCount(), 2u);
    EXPECT_TRUE((*matcher.calls)[0].front().endsWith("#c1"));
    EXPECT_TRUE((*matcher.calls)[1].front().endsWith("#c3"));
    EXPECT_NE(made, "r-x");
    EXPECT_EQ(recording("c3"), made);
    EXPECT_EQ(recording("c2"), "r-x");
}

TEST_F(ExactCopiesLibrary, ARecordingOnceSetIsKept) {
    indexed("a", 100, "100-k", 1, song, "r-a");
    indexed("b", 100, "100-k", 2, song, "r-keep");
    // a has the same key, the same windows and a recording of its own, and still b is not moved
    // over to it.
    EXPECT_EQ(ExactCopies::assignRecording("b", *index, std::nullopt, seams()), "r-keep");
    EXPECT_EQ(recording("b"), "r-keep");
    EXPECT_EQ(matcher.callCount(), 0u);
}

TEST_F(ExactCopiesLibrary, NothingIsDecidedForVideosWithoutAKeyOrWindows) {
    indexed("nokey", 100, "", 1, song);
    addVideo({.id = "pending", .status = 0, .size = 100});
    // Three ways to have nothing to decide on: windows without a key, a video without windows, and
    // an ID that is not in the index.
    for (const char* id : {"nokey", "pending", "nobody"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ExactCopies::assignRecording(id, *index, std::nullopt, seams()), "");
        EXPECT_EQ(QuickKeys::recordingOfVideo(id, *index, gate, std::nullopt, {}, seams()), "");
    }
    EXPECT_EQ(recording("nokey"), "");
}

TEST_F(ExactCopiesLibrary, AKeylessCandidateOfTheSameSizeIsHashedFirst) {
    indexed("a", 100, "", 1, windowsOf("song", 8, 0, "a"));
    indexed("other-size", 101, "", 1, song);
    indexed("b", 100, "100-k", 2, song);
    QStringList hashed;
    ExactCopies::Seams s = seams();
    s.hash = [&hashed](const QString& path) {
        hashed.append(path);
        return std::optional<QString>("100-k");
    };
    const QString made = ExactCopies::assignRecording("b", *index, std::nullopt, s);
    // Only the file of equal size is read, because files of different sizes cannot be identical.
    // The key is stored as well, so a need not be hashed again.
    EXPECT_EQ(hashed, QStringList{dir.path() + "/a"});
    EXPECT_EQ(quickKey("a"), "100-k");
    EXPECT_EQ(quickKey("other-size"), "");
    EXPECT_EQ(recording("a"), made);
}

TEST_F(ExactCopiesLibrary, AHashPastItsLimitLeavesTheCandidateKeylessAndTheDecisionGoesOn) {
    auto fake = std::make_shared<sonark::FakeClock>();
    Clock::Override useClock{fake};
    indexed("a", 100, "", 1, song);
    indexed("b", 100, "100-k", 2, song);
    auto hold = std::make_shared<test::Gate>();
    ExactCopies::Seams s = seams();
    // The gate is captured by value because the hash may still be blocked in it after the decision
    // has given up; a reference could outlive its target.
    s.hash = [hold](const QString&) {
        hold->wait();
        return std::optional<QString>("100-k");
    };
    QString made;
    std::thread deciding([&] { made = ExactCopies::assignRecording("b", *index, std::nullopt, s); });
    // Time may move only once the decision is asleep on the clock; an advance made before that
    // would not count towards its wait.
    ASSERT_TRUE(fake->waitForSleepers(1));
    fake->advance(9.9);
    ASSERT_TRUE(fake->waitForSleepers(1));  // still waiting for the hash
    // This brings the total to 10.1 s. Still waiting at 9.9 and finished now, the decision has its
    // limit between the two.
    fake->advance(0.2);
    deciding.join();
    // Opened only after the decision has ended, so the key comes too late to be used and the
    // blocked hash can finish.
    hold->open();

    EXPECT_TRUE(made.startsWith("r-"));
    EXPECT_EQ(recording("b"), made);
    EXPECT_EQ(recording("a"), "");
    EXPECT_EQ(quickKey("a"), "");  // the late key is dropped
}

// MARK: the gate and the start-up pass

TEST_F(ExactCopiesLibrary, AJustStoredVideoWaitsForTheDecisionOfItsSize) {
    indexed("a", 100, "100-k", 1, song);
    indexed("other", 300, "300-k", 1, song);
    // gateKey(100) is the same key as the text 100 used further down. Holding it stands for a
    // decision in progress on another file of that size.
    KeyedGate::Holder busy = gate.acquire(QuickKeys::gateKey(100));

    // Another size does not wait.
    EXPECT_TRUE(QuickKeys::recordingOfVideo("other", *index, gate, std::nullopt, {}, seams()).startsWith("r-"));

    std::atomic<bool> done{false};
    QString made;
    std::thread deciding([&] {
        made = QuickKeys::recordingOfVideo("a", *index, gate, std::nullopt, {}, seams());
        done = true;
    });
    // Only when the thread is known to be queued does the check that it is not done mean
    // something; before that it might not have started.
    ASSERT_TRUE(test::eventually([&] { return gate.waiting("100") == 1; }));
    EXPECT_FALSE(done);
    busy.release();
    deciding.join();
    EXPECT_TRUE(made.startsWith("r-"));
    EXPECT_FALSE(gate.isHeld("100"));

    // A stop while waiting leaves the queue with nothing decided.
    indexed("c", 100, "100-k", 2, song);
    // The gate stays held until the thread has ended, so the stop is the only way out of the
    // queue. made still holds the recording from above, and its being empty afterwards shows that
    // this call returned nothing.
    busy = gate.acquire("100");
    std::stop_source stop;
    std::thread stopped([&] { made = QuickKeys::recordingOfVideo("c", *index, gate, std::nullopt, stop.get_token(), seams()); });
    ASSERT_TRUE(test::eventually([&] { return gate.waiting("100") == 1; }));
    stop.request_stop();
    stopped.join();
    EXPECT_EQ(made, "");
    EXPECT_EQ(recording("c"), "");
}

TEST_F(ExactCopiesLibrary, FillingKeysOnlyWhereASizeIsSharedThenRecordingsForAll) {
    indexed("a", 100, "", 1, song);
    indexed("b", 100, "", 2, windowsOf("song", 8, 0, "b"));
    indexed("alone", 500, "", 1, song);
    indexed("keyed", 700, "700-k", 1, song);
    indexed("kept", 900, "900-k", 1, song, "r-kept");
    QStringList hashed;
    ExactCopies::Seams s = seams();
    s.hash = [&hashed](const QString& path) {
        hashed.append(path.section('/', -1));
        return std::optional<QString>("100-k");
    };
    // The result counts the keys computed, not the recordings given: a and b are hashed, while
    // keyed gets its recording from the key it already has.
    EXPECT_EQ(QuickKeys::fillQuickKeys(*index, gate, {}, s), 2);

    EXPECT_EQ(hashed, (QStringList{"a", "b"}));
    EXPECT_EQ(quickKey("alone"), "");
    EXPECT_TRUE(recording("a").startsWith("r-"));
    EXPECT_EQ(recording("b"), recording("a"));
    EXPECT_TRUE(recording("keyed").startsWith("r-"));
    EXPECT_NE(recording("keyed"), recording("a"));
    EXPECT_EQ(recording("kept"), "r-kept");
    // No other file has its size, so it is not hashed, and without a key it gets no recording.
    EXPECT_EQ(recording("alone"), "");

    // Nothing left to do: nothing computed, nothing changed.
    hashed.clear();
    EXPECT_EQ(QuickKeys::fillQuickKeys(*index, gate, {}, s), 0);
    EXPECT_TRUE(hashed.isEmpty());
}

TEST_F(ExactCopiesLibrary, AStuckRootIsAskedOnceThenLeftForTheNextStart) {
    auto fake = std::make_shared<sonark::FakeClock>();
    Clock::Override useClock{fake};
    indexed("a", 100, "", 1, song);
    indexed("b", 100, "", 2, song);
    indexed("c", 100, "", 3, song);
    auto hold = std::make_shared<test::Gate>();
    auto asked = std::make_shared<std::atomic<int>>(0);
    ExactCopies::Seams s = seams();
    s.hash = [hold, asked](const QString&) {
        ++*asked;
        hold->wait();
        return std::optional<QString>("100-k");
    };
    // Starts at -1 so that the 0 expected at the end can only have come from the fill itself.
    qint64 computed = -1;
    std::atomic<bool> done{false};
    std::thread filling([&] {
        computed = QuickKeys::fillQuickKeys(*index, gate, {}, s);
        done = true;
    });
    // The key is asked for before time moves: moved first, the limit could
    // run out before the ask had even begun.
    ASSERT_TRUE(test::eventually([&] { return asked->load() >= 1 || done; }));
    // A thread left asleep by an earlier test can count as a sleeper too, so
    // time moves on until the fill has given up on the stuck root.
    while (!done) {
        fake->waitForSleepers(1, std::chrono::milliseconds(50));
        // Each round moves past the 10 s limit. If the fill was not yet asleep, the loop simply
        // comes round again.
        fake->advance(10.1);
    }
    filling.join();
    hold->open();

    EXPECT_EQ(computed, 0);
    EXPECT_EQ(asked->load(), 1);  // the root's key is stuck: the others are not hashed
    for (const char* id : {"a", "b", "c"}) EXPECT_EQ(quickKey(id), "");
    // Waits for the released hash to end, so that no stuck mark for this root is left behind when
    // the test finishes.
    ASSERT_TRUE(test::eventually([&] { return Probe::stuckCount("root:" + dir.path()) == 0; }));
}

TEST_F(ExactCopiesLibrary, AStopEndsTheFillBetweenVideos) {
    indexed("a", 100, "", 1, song);
    indexed("b", 100, "", 2, song);
    std::stop_source stop;
    ExactCopies::Seams s = seams();
    s.hash = [&stop](const QString&) {
        stop.request_stop();
        return std::optional<QString>("100-k");
    };
    // The stop arrives while a is being hashed. That key still counts, b is not started, and the
    // fill ends before any recording is given out.
    EXPECT_EQ(QuickKeys::fillQuickKeys(*index, gate, stop.get_token(), s), 1);
    EXPECT_EQ(recording("a"), "");
}

}  // namespace
}  // namespace sonark
