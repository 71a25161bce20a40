/*
 * Runs whole imports on a temporary library and compares what each leaves behind: the returned
 * Result, the rows in the track index, the files in the store folder and the journal line. A test
 * writes sound or junk files below the tracks folder, gets a Plan by walking that folder or by
 * listing candidates by hand, and passes it to run with a lane count, an optional stop flag and an
 * optional progress callback. One test starts this same executable as a child process and kills
 * it, so it and the helper test must agree on an environment variable, a source id and folder
 * names. The last tests need no import: they check store names, content keys and whole-file
 * comparison directly.
 */
#include "index/IndexTracks.h"
#include "catalog/importing/ImportRun.h"

#include "ImportTestSupport.h"
#include "catalog/importing/ImportFile.h"
#include "catalog/store/TrackStore.h"
#include "core/FileNames.h"
#include "core/Probes.h"
#include "core/Variants.h"
#include "media/Audio.h"
#include "recognition/FingerprintReference.h"
#include "recognition/ProbeMaker.h"
#include "recognition/VariantMaker.h"
#include "support/Eventually.h"
#include "foundation/concurrency/Flag.h"

#include <QCryptographicHash>
#include <QFile>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <latch>
#include <mutex>

namespace sonark {
namespace {

using namespace CatalogImporter;
using test::MediaFixtures;

// Gives the first row with that file name, or null. The pointer leads into the caller's vector, so
// it holds only while that vector lives unchanged, and callers assert it before use.
const TrackRow* trackNamed(const std::vector<TrackRow>& tracks, const QString& fileName) {
    for (const TrackRow& track : tracks)
        if (track.fileName == fileName) return &track;
    return nullptr;
}

// An empty result means either that no row has the id or that the row holds no probes. Callers
// pass the id of a row they have just read, which leaves only the second meaning.
std::optional<QByteArray> probesOf(Index& index, const QString& id) {
    SQLiteDB::Statement statement = index.db().prepare("SELECT probe_sigs FROM tracks WHERE id=?");
    statement.bind({id});
    if (!statement.step()) return std::nullopt;
    return statement.row().blob(0);
}

// GoogleTest builds the fixture anew for every test, so each starts with a fresh library, an empty
// tracks folder and an empty store, and no track or copy carries over.
class ImportRun : public test::ImportTest {};

// Two identical WAVs in two folders, a short file, a set, a tagged MP3 and a
// broken WAV, as one folder. The lengths are scaled down with the short bar
// (45 s lowered to 6 s), all but the set's, whose 600 s bar is fixed: the set
// is a few seconds of chord and then silence at a low rate, quick to write.
TEST_F(ImportRun, importsAFolderOfEveryKindOfFile) {
    // Must come before the run: with the bar at 6 s the 8 s clips pass and the 3 s one does not.
    // The setting outlives the test body, and the fixture's destructor puts the former bar back.
    setShortSeconds(6);
    write(QStringLiteral("First EP/Alpha.wav"), music(220, 8));
    // QFile::copy makes no folders, so this one has to exist before the copy; write makes its own.
    QDir().mkpath(root + QStringLiteral("/Second EP"));
    QFile::copy(root + QStringLiteral("/First EP/Alpha.wav"), root + QStringLiteral("/Second EP/Alpha again.wav"));
    write(QStringLiteral("Teasers/Sting.wav"), music(330, 3));
    // 10 s of chord and 690 s of silence make 700 s, over the 600 s bar for sets.
    write(QStringLiteral("Sets/Live Set.wav"),
          MediaFixtures::join(music(262, 10, 8000), MediaFixtures::silence(690, 8000)));
    write(QStringLiteral("Singles/Tagged.mp3"), music(392, 8), MediaFixtures::Kind::mp3,
          {{"title", "Night Drive"}, {"artist", "The Tuners"}, {"album", "Roads"}});
    MediaFixtures::writeText((root + QStringLiteral("/Singles/Broken.wav")).toStdString(),
                             "RIFF\x10\0\0\0WAVEjunk that is no sound");

    test::JournalRecorder journal;
    const Plan plan = planFolder();
    // The plan still holds all six files, with the copy, the short one and the broken one among
    // them: these are told apart only in the run, when their contents are looked at.
    ASSERT_EQ(plan.files.size(), 6);
    const Result result = run(plan, source, *index, 4, nullptr, {}, store);

    EXPECT_EQ(result.added, 3);  // one of the pair, the set, the MP3
    // The set counts twice: it is one of the three added tracks and also the one excluded. Added
    // therefore does not mean open to recognition.
    EXPECT_EQ(result.excludedAsSets, 1);
    // Handled takes in files that were added, left out or failed alike, so here it equals the size
    // of the plan.
    EXPECT_EQ(result.handled.size(), 6);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.unreached, 0);
    ASSERT_EQ(result.failed.size(), 1);
    EXPECT_EQ(result.failed[0].name, QStringLiteral("Broken.wav"));

    // Four lanes finish in no fixed order, so the entries are looked up by path and not by
    // position.
    QMap<QString, LeftOut> left;
    for (const LeftOut& entry : result.leftOut) left.insert(entry.relPath, entry);
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left.value(QStringLiteral("Teasers/Sting.wav")).why, Why::short_);
    EXPECT_EQ(left.value(QStringLiteral("Singles/Broken.wav")).why, Why::unreadable);
    EXPECT_FALSE(left.value(QStringLiteral("Singles/Broken.wav")).detail.isEmpty());
    // Either file of the identical pair may be taken first, and the other is then left out. The
    // test finds out which one lost and accepts both outcomes.
    const bool firstLeft = left.contains(QStringLiteral("First EP/Alpha.wav"));
    const QString samePath = firstLeft ? QStringLiteral("First EP/Alpha.wav") : QStringLiteral("Second EP/Alpha again.wav");
    EXPECT_EQ(left.value(samePath).why, Why::sameAudio);

    const std::vector<TrackRow> tracks = index->tracks().all();
    ASSERT_EQ(tracks.size(), 3u);
    for (const TrackRow& track : tracks) {
        EXPECT_EQ(track.epoch, result.epoch);
        EXPECT_EQ(track.folderID, source.id);
        ASSERT_TRUE(track.localFile);
        // The row holds a path relative to the store folder, so it must be joined to the store
        // before the copy can be found.
        EXPECT_TRUE(QFile::exists(store + u'/' + *track.localFile));
    }
    const TrackRow* set = trackNamed(tracks, QStringLiteral("Live Set.wav"));
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->excluded);
    EXPECT_NEAR(set->duration, 700, 1);
    // An excluded set is a catalog row with its duration and stored copy, but it gets neither
    // variants nor probes. The tagged track below has both.
    EXPECT_EQ(set->variantCount, 0);
    EXPECT_FALSE(probesOf(*index, set->id));

    const TrackRow* tagged = trackNamed(tracks, QStringLiteral("Tagged.mp3"));
    ASSERT_TRUE(tagged);
    EXPECT_FALSE(tagged->excluded);
    // The title is put together from two tags, artist first, while the artist is also kept on its
    // own and the album becomes the release.
    EXPECT_EQ(tagged->title, QStringLiteral("The Tuners - Night Drive"));
    EXPECT_EQ(tagged->release, QStringLiteral("Roads"));
    EXPECT_EQ(tagged->artist, QStringLiteral("The Tuners"));
    EXPECT_NE(tagged->variantCount, 0);
    EXPECT_TRUE(probesOf(*index, tagged->id));
    EXPECT_TRUE(tagged->localFile->endsWith(QStringLiteral(".mp3")));

    const auto lines = journal.named(QStringLiteral("catalog.import"));
    ASSERT_EQ(lines.size(), 1u);
    const QVariantMap& line = lines[0];
    EXPECT_EQ(line.value(QStringLiteral("added")).toLongLong(), 3);
    EXPECT_EQ(line.value(QStringLiteral("sets")).toLongLong(), 1);
    // The journal splits the three left-out files in two ways. By outcome they are 2 skipped and 1
    // failed; by reason they are 1 copy, 1 short and 1 other, the last being the broken file. Both
    // sums must come to 3.
    EXPECT_EQ(line.value(QStringLiteral("skipped")).toLongLong(), 2);
    EXPECT_EQ(line.value(QStringLiteral("failed")).toLongLong(), 1);
    EXPECT_EQ(line.value(QStringLiteral("lanes")).toLongLong(), 4);
    EXPECT_EQ(line.value(QStringLiteral("leftCopy")).toLongLong(), 1);
    EXPECT_EQ(line.value(QStringLiteral("leftShort")).toLongLong(), 1);
    EXPECT_EQ(line.value(QStringLiteral("leftOther")).toLongLong(), 1);
    // A reason that no file was left out for has no key at all, and a run that went to its end has
    // no stopped key, so readers of the journal must take a missing key as zero or false.
    EXPECT_FALSE(line.contains(QStringLiteral("leftStem")));
    EXPECT_FALSE(line.contains(QStringLiteral("stopped")));

    // Run again: every file is now a catalog track or left out as before, and
    // the tracks already there leave no left-out entry.
    const Result again = run(plan, source, *index, 2, nullptr, {}, store);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(index->tracks().all().size(), 3u);
    // Tracks already there are found only among the skipped reasons. With the three left out again
    // they account for all six files of the plan: 3 + 3.
    int already = 0;
    for (const NamedReason& skipped : again.skipped)
        if (skipped.reason == QStringLiteral("Already in the catalog.")) ++already;
    EXPECT_EQ(already, 3);
    EXPECT_EQ(again.leftOut.size(), 3);
}

// A plan without files does not end the run early: it still writes one journal line and hands on
// the plan's own left-out entries. The lane count of 0 is accepted here, with no file to work on.
TEST_F(ImportRun, aPlanWithoutFilesJournalsZeroCountsAndThePlansOwnLeftOut) {
    test::JournalRecorder journal;
    Plan plan;
    plan.skipped = {LeftOut{QStringLiteral("Stems/Vocals.wav"), Why::stem, {}, 10, 1},
                    LeftOut{QStringLiteral("Old/x.wav"), Why::folder, QStringLiteral("Old"), 10, 1}};
    const Result result = run(plan, source, *index, 0, nullptr, {}, store);
    EXPECT_EQ(result.added, 0);
    ASSERT_EQ(result.skipped.size(), 2);
    // The name is only the last part of the path, Vocals.wav for Stems/Vocals.wav, while leftOut
    // keeps the whole relative path.
    EXPECT_EQ(result.skipped[0].name, QStringLiteral("Vocals.wav"));
    EXPECT_EQ(result.skipped[0].reason, plan.skipped[0].reason());
    EXPECT_EQ(result.leftOut, plan.skipped);
    const auto lines = journal.named(QStringLiteral("catalog.import"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("lanes")).toInt(), 0);
    EXPECT_EQ(lines[0].value(QStringLiteral("skipped")).toInt(), 2);
    EXPECT_EQ(lines[0].value(QStringLiteral("leftStem")).toInt(), 1);
    EXPECT_EQ(lines[0].value(QStringLiteral("leftFolder")).toInt(), 1);
    // These four keys are written even when their value is zero, unlike the keys for single
    // reasons, which appear only with a count.
    for (const char* key : {"added", "sets", "failed", "seconds"})
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(lines[0].contains(QStringLiteral("leftOther")));
}

// Files that fail at once (no sound in them): the lanes' bookkeeping is what is tested.
TEST_F(ImportRun, aStopLetsTheFilesUnderWayFinishAndCountsTheRestUnreached) {
    Plan plan;
    for (int i = 0; i < 10; ++i) {
        const QString rel = QStringLiteral("bad %1.wav").arg(i);
        // Each file has its own text, so none of the ten can be left out as a copy of another and
        // all that are reached fail.
        MediaFixtures::writeText((root + u'/' + rel).toStdString(), "no sound " + std::to_string(i));
        plan.files.append(candidate(rel));
    }
    Flag stop;
    std::latch started(4);
    std::mutex lock;
    int calls = 0;
    // The first four reports are the four lanes' first starts: each waits
    // until all four have started, and the fourth raises the flag.
    const ProgressCallback progress = [&](const Progress&) {
        // The lock covers only the counting. A lane that kept it while waiting at the latch would
        // stop the others from being counted, and the latch would never open.
        int call = 0;
        {
            std::lock_guard guard(lock);
            call = ++calls;
        }
        // Later reports must not reach the latch: it is used up after four arrivals, and counting
        // it below zero is undefined behaviour.
        if (call > 4) return;
        // The flag goes up before the fourth arrival opens the latch. In the other order a freed
        // lane could finish its file and take a fifth before seeing the stop.
        if (call == 4) stop.set();
        started.arrive_and_wait();
    };
    test::JournalRecorder journal;
    const Result result = run(plan, source, *index, 4, &stop, progress, store);

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.handled.size(), 4);
    EXPECT_EQ(result.failed.size(), 4);
    // Ten files less the four under way leaves six. Unreached files are in neither handled nor
    // failed.
    EXPECT_EQ(result.unreached, 6);
    const auto lines = journal.named(QStringLiteral("catalog.import"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("stopped")).toBool(), true);
    EXPECT_EQ(lines[0].value(QStringLiteral("unreached")).toInt(), 6);
}

// The flag is raised in the first report, when the only file has already been taken, so that file
// is still carried to its end.
TEST_F(ImportRun, aStopDuringTheLastFileLeavesNothingUnreached) {
    const QString rel = QStringLiteral("only.wav");
    MediaFixtures::writeText((root + u'/' + rel).toStdString(), "no sound");
    Plan plan;
    plan.files.append(candidate(rel));
    Flag stop;
    std::vector<Progress> seen;
    const Result result = run(plan, source, *index, 2, &stop, [&](const Progress& p) {
        seen.push_back(p);
        stop.set();
    }, store);
    // Stopped tells that the stop was asked for, not that work was missed: here it is true with
    // nothing unreached.
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.unreached, 0);
    EXPECT_EQ(result.handled.size(), 1);
    // One file gives two reports, one at its start with its name and one after its end with an
    // empty name. The file has no sound in it, so the last report also counts a failure.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Progress{0, 1, 0, 0, rel}));
    EXPECT_EQ(seen[1], (Progress{1, 1, 0, 1, QString()}));
}

// Both candidates have the same bytes and there is a lane for each, so they can be in work
// together. Whichever loses must add no row and must leave no copy in the store; which one it is
// stays open.
TEST_F(ImportRun, twoLanesRacingOnOneContentKeyAddOneTrack) {
    setShortSeconds(3);
    write(QStringLiteral("a/one.wav"), music(247, 5));
    QDir().mkpath(root + QStringLiteral("/b"));
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("/a/one.wav"), root + QStringLiteral("/b/two.wav")));
    Plan plan;
    plan.files = {candidate(QStringLiteral("a/one.wav")), candidate(QStringLiteral("b/two.wav"))};
    const Result result = run(plan, source, *index, 2, nullptr, {}, store);
    EXPECT_EQ(result.added, 1);
    ASSERT_EQ(result.leftOut.size(), 1);
    EXPECT_EQ(result.leftOut[0].why, Why::sameAudio);
    EXPECT_EQ(index->tracks().all().size(), 1u);
    EXPECT_EQ(storedCopies().size(), 1);
}

// A key covers only the head and tail of a file: two recordings that share
// both but differ inside are both tracks.
TEST_F(ImportRun, filesThatShareOnlyTheirKeyAreBothAdded) {
    setShortSeconds(3);
    const QString one = write(QStringLiteral("one.wav"), music(220, 9, 44100));
    QFile file(one);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The loop below spares 300 KiB at each end, so a file of 600 KiB or less would come out
    // unchanged and the two would be true copies.
    ASSERT_GT(bytes.size(), 600 * 1024);
    // Only the middle is altered. The 300 KiB spared at each end is more than the 256 KiB that a
    // key reads there, and the size stays the same, so the key does too.
    for (qsizetype i = 300 * 1024; i < bytes.size() - 300 * 1024; ++i) bytes[i] = static_cast<char>(bytes[i] / 2);
    QFile other(root + QStringLiteral("/two.wav"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(bytes);
    other.close();
    // Without equal keys the run would have nothing to tell apart, and the test would pass without
    // checking anything.
    ASSERT_EQ(contentKey(one, bytes.size()), contentKey(other.fileName(), bytes.size()));

    Plan plan;
    plan.files = {candidate(QStringLiteral("one.wav")), candidate(QStringLiteral("two.wav"))};
    const Result result = run(plan, source, *index, 2, nullptr, {}, store);
    EXPECT_EQ(result.added, 2);
    EXPECT_TRUE(result.leftOut.isEmpty());
}

TEST_F(ImportRun, aFileAddedAnywayHasTheLowerBar) {
    // With the default bar of 45 s, a 14 s file is short; added anyway it
    // meets the 12 s bar, and a 5 s file added anyway stays too short.
    write(QStringLiteral("loop.wav"), music(294, 14));
    write(QStringLiteral("tiny.wav"), music(349, 5));
    Plan plan;
    plan.files = {candidate(QStringLiteral("loop.wav"))};
    Result result = run(plan, source, *index, 1, nullptr, {}, store);
    ASSERT_EQ(result.leftOut.size(), 1);
    EXPECT_EQ(result.leftOut[0].why, Why::short_);
    // A file left out appears in both lists: as a record with its reason in leftOut, and by name
    // with the reason's text in skipped.
    EXPECT_EQ(result.skipped[0].reason, result.leftOut[0].reason());

    // The second argument marks a file as added anyway. The loop was left out by the first run on
    // this same library, and that must not hold it back now.
    plan.files = {candidate(QStringLiteral("loop.wav"), true), candidate(QStringLiteral("tiny.wav"), true)};
    result = run(plan, source, *index, 1, nullptr, {}, store);
    EXPECT_EQ(result.added, 1);
    ASSERT_EQ(result.leftOut.size(), 1);
    EXPECT_EQ(result.leftOut[0].why, Why::tooShort);
    EXPECT_EQ(result.skipped[0].reason, QStringLiteral("Under 12 s: too short to listen for."));
}

// The track's sound is decoded once and feeds all it stores: the reference
// is its signature, the probes are cut from it, the copies moved from that
// signature. Each equals what its maker gives on the file's sound decoded anew.
TEST_F(ImportRun, storesTheReferenceProbesAndCopiesOfTheDecodedSound) {
    setShortSeconds(6);
    const QString path = write(QStringLiteral("Alpha.wav"), music(220, 20));
    ASSERT_EQ(run(planFolder(), source, *index, 1, nullptr, {}, store).added, 1);
    const std::vector<TrackRow> tracks = index->tracks().all();
    ASSERT_EQ(tracks.size(), 1u);

    // Decoded here apart from the import, from the file in the tracks folder and not from the
    // stored copy, so the expected values owe nothing to the run.
    const std::optional<std::vector<float>> sound = Audio::decode(fileSystemName(path).toStdString(), 1200);
    ASSERT_TRUE(sound);
    const Fingerprint::Reference reference = Fingerprint::referenceFromBuffer(*sound);
    SQLiteDB::Statement statement = index->db().prepare("SELECT signature, variants, probe_sigs FROM tracks WHERE id=?");
    statement.bind({tracks[0].id});
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.row().blob(0), reference.signature);
    // A missing blob becomes an empty one here, so the count of six below matters: it fails if
    // nothing was stored, even if the maker too gave nothing.
    const QList<Variants::Stored> copies = Variants::decode(statement.row().blob(1).value_or(QByteArray()));
    EXPECT_EQ(copies.size(), 6);
    EXPECT_EQ(copies, Variants::make(*sound));
    // Both sides go through encode, so the probes are compared in their stored form. The count
    // after it keeps two empty lists from passing as equal.
    EXPECT_EQ(Probes::encode(Probes::decode(statement.row().blob(2))), Probes::encode(Probes::make(*sound)));
    EXPECT_EQ(Probes::decode(statement.row().blob(2)).size(), 6);
}

TEST_F(ImportRun, aFailedRowLeavesNoCopyAndReleasesTheKey) {
    setShortSeconds(3);
    write(QStringLiteral("one.wav"), music(220, 5));
    // The trigger lets the import do its work on the file and refuses only the new row. Being
    // temporary, it exists just for the connection that made it, so it takes effect only on
    // inserts made through that one.
    index->db().run("CREATE TEMP TRIGGER refuse BEFORE INSERT ON tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");
    Plan plan;
    plan.files = {candidate(QStringLiteral("one.wav"))};
    Result result = run(plan, source, *index, 1, nullptr, {}, store);
    EXPECT_EQ(result.added, 0);
    ASSERT_EQ(result.failed.size(), 1);
    // A refused row is reported with the same reason as a file that cannot be read, and also
    // counts as failed.
    EXPECT_EQ(result.leftOut[0].why, Why::unreadable);
    EXPECT_TRUE(storedCopies().isEmpty());

    // The retry is not taken for the same audio as the failed attempt.
    index->db().run("DROP TRIGGER refuse");
    result = run(plan, source, *index, 1, nullptr, {}, store);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(storedCopies().size(), 1);
}

// Ogg Vorbis and Opus masters are tracks like any other: copied as they are,
// named from their own tags.
TEST_F(ImportRun, importsOggAndOpusTracksWithTheirTags) {
    setShortSeconds(6);
    write(QStringLiteral("Vorbis.ogg"), music(262, 8, 44100), MediaFixtures::Kind::ogg,
          {{"title", "Night Drive"}, {"artist", "The Tuners"}});
    write(QStringLiteral("Opus.opus"), music(349, 8, 48000), MediaFixtures::Kind::opus,
          {{"title", "Lake Shore"}, {"artist", "Ann Vale"}});
    const Plan plan = planFolder();
    ASSERT_EQ(plan.files.size(), 2);
    const Result result = run(plan, source, *index, 2, nullptr, {}, store);
    EXPECT_EQ(result.added, 2);
    EXPECT_TRUE(result.failed.empty());
    // Two lanes may add the tracks in either order, so they are compared as a map from title to
    // artist.
    QMap<QString, QString> artistOf;
    for (const TrackRow& track : index->tracks().all()) artistOf.insert(track.title, track.artist);
    EXPECT_EQ(artistOf, (QMap<QString, QString>{{"The Tuners - Night Drive", "The Tuners"}, {"Ann Vale - Lake Shore", "Ann Vale"}}));
}

// Run as a separate process by the test below (skipped otherwise): imports the
// tracks folder of the library folder named by SONARK_IMPORT_HELPER on one lane,
// so that the test can kill it part way.
TEST(ImportHelper, importsTheLibraryFolderGiven) {
    // The variable holds the library folder. In an ordinary run of all tests it is unset, and the
    // test skips itself before it touches any file.
    const QString folder = qEnvironmentVariable("SONARK_IMPORT_HELPER");
    if (folder.isEmpty()) GTEST_SKIP() << "a helper process of ImportRun.aKilledImportLeavesNoUnreferencedCopies";
    Index::Options options;
    options.build = QStringLiteral("test");
    const std::shared_ptr<Index> index = Index::open(folder + QStringLiteral("/index.sqlite"), options);
    // The fixture in the parent process saved this source in the index file, so the id must be the
    // one ImportTest uses.
    const std::optional<SourceRow> source = index->sources().source(QStringLiteral("tracks1"));
    ASSERT_TRUE(source);
    // The bar belongs to the process, so the parent's setting does not reach this one. Under the
    // default bar of 45 s the 4 s files would all be left out and nothing would be copied.
    setShortSeconds(3);
    // Only files directly in the tracks folder are listed, so the file name serves as the relative
    // path. The parent must write its tracks without subfolders.
    QList<WalkedFile> walked;
    for (const QFileInfo& info : QDir(source->path).entryInfoList(QDir::Files, QDir::Name))
        walked.append({info.filePath(), info.fileName(), info.size(), 0, std::nullopt});
    run(CatalogImporter::plan(walked, source->path, false, {}), *source, *index, 1, nullptr, {},
        folder + QStringLiteral("/Store"));
}

// A copy made by an import killed before it recorded the track is swept by the
// next import, finished or ".part"; files of other names stay.
TEST_F(ImportRun, aKilledImportLeavesNoUnreferencedCopies) {
    setShortSeconds(3);
    constexpr int files = 12;
    // Each track has its own base note, from 200 for the first to 200 + 23 * 11 = 453 for the
    // last, so no two have the same audio.
    for (int i = 0; i < files; ++i) write(QStringLiteral("Track %1.wav").arg(i, 2, 10, QLatin1Char('0')), music(200 + 23 * i, 4));

    // Spawned, not forked through QProcess: ThreadSanitizer refuses threads
    // after a fork of a threaded process.
    const QByteArray program = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    QByteArray filter("--gtest_filter=ImportHelper.*");
    char* argv[] = {const_cast<char*>(program.constData()), filter.data(), nullptr};
    QByteArrayList environment{"SONARK_IMPORT_HELPER=" + QFile::encodeName(dir.path())};
    for (char** entry = environ; *entry; ++entry) environment.append(*entry);
    // These are bare pointers into the byte arrays of environment, which must stay unchanged until
    // the spawn returns. The closing null marks the end of the list for posix_spawn.
    std::vector<char*> envp;
    for (QByteArray& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t helper = 0;
    ASSERT_EQ(::posix_spawn(&helper, argv[0], nullptr, nullptr, argv, envp.data()), 0);
    // Killed once it copied a few files, in the middle of the run.
    const bool underWay = test::eventually([&] { return storedCopies().size() >= 3; }, std::chrono::seconds(120));
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    // Checked only after the kill and the wait, so a helper that was too slow is still ended and
    // reaped before the test gives up.
    ASSERT_TRUE(underWay);

    // What a kill at other moments leaves: a finished copy and a part file, never
    // recorded; and files the store never names, which are not its to remove.
    const QString finished = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A.m4a");
    const QString part = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B.m4a.part");
    // Each of these misses the store's pattern in its own way: no id at all, an id in lower case,
    // and a second extension before the part ending.
    const QStringList foreign{QStringLiteral("notes.txt"), QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000c.m4a"),
                              QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000D.m4a.bak.part")};
    for (const QString& name : QStringList{finished, part} + foreign) MediaFixtures::writeText((store + u'/' + name).toStdString(), "x");

    const Result result = run(planFolder(), source, *index, 2, nullptr, {}, store);
    EXPECT_TRUE(result.failed.empty());
    const std::vector<TrackRow> tracks = index->tracks().all();
    // Tracks that the helper recorded before it was killed stay, and this run adds the others, so
    // the sum is twelve wherever the kill fell.
    EXPECT_EQ(tracks.size(), std::size_t(files));
    // The store must hold exactly the foreign files and the copies that rows refer to. A leftover
    // of the kill, or a copy removed by mistake, would both show up here.
    QSet<QString> expected(foreign.begin(), foreign.end());
    for (const TrackRow& track : tracks)
        if (track.localFile) expected.insert(*track.localFile);
    const QStringList stored = storedCopies();
    EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()), expected);
}

TEST(TrackStoreNames, onlyTheStoresOwnNamesAreSwept) {
    // A name is the store's own if it is an id in upper case with hyphens, then a dot and one
    // extension, which may be empty, and perhaps .part. Since such names are swept when no track
    // refers to them, a looser match would delete files of others.
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"0A1B2C3D-0000-4000-8000-00000000000A.m4a", true},
        {"0A1B2C3D-0000-4000-8000-00000000000A.m4a.part", true},
        {"0A1B2C3D-0000-4000-8000-00000000000A.", true},  // a source without an extension
        {"0a1b2c3d-0000-4000-8000-00000000000a.m4a", false},
        {"0A1B2C3D-0000-4000-8000-00000000000A", false},
        {"0A1B2C3D-0000-4000-8000-00000000000A.tar.gz", false},
        {"0A1B2C3D_0000-4000-8000-00000000000A.m4a", false},
        {"notes.txt", false},
        {".part", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TrackStore::isStoreName(QString::fromUtf8(c.name)), c.own) << c.name;
}

TEST(ContentKey, digestsTheHeadAndAboveHalfAMebibyteTheTail) {
    test::TempDir dir;
    // The file is closed, and so fully written, when the lambda returns; only then may contentKey
    // read it.
    const auto makeFile = [&](const QString& name, qsizetype size) {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
        QFile file(dir.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return bytes;
    };
    // The first 12 bytes of the digest give the 24 hex digits that are checked further down.
    const auto hex = [](const QByteArray& data) {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).left(12).toHex());
    };
    const QByteArray small = makeFile(QStringLiteral("small"), 300 * 1024);
    // 300 KiB is 307200 bytes, below half a mebibyte, so only the first 262144 bytes are digested.
    // The last 44 KiB do not enter the key, though the size in front does.
    EXPECT_EQ(contentKey(dir.file(QStringLiteral("small")), small.size()),
              QStringLiteral("307200:") + hex(small.left(262144)));
    const QByteArray large = makeFile(QStringLiteral("large"), 600 * 1024);
    const QString key = contentKey(dir.file(QStringLiteral("large")), large.size());
    // Above the limit both ends go into one digest, the head first: 2 * 262144 of the 614400
    // bytes. The 90112 bytes between them are not covered.
    EXPECT_EQ(key, QStringLiteral("614400:") + hex(large.left(262144) + large.right(262144)));
    EXPECT_EQ(key.section(u':', 1).size(), 24);
    // A file that cannot be read still gets a key, made from the size passed in and with another
    // prefix, so it cannot equal the key of a file that was read.
    EXPECT_EQ(contentKey(dir.file(QStringLiteral("missing")), 12), QStringLiteral("size:12"));
}

TEST(ContentKey, sameBytesComparesWholeFiles) {
    test::TempDir dir;
    MediaFixtures::writeText(dir.file(QStringLiteral("a")).toStdString(), "abcdef");
    MediaFixtures::writeText(dir.file(QStringLiteral("b")).toStdString(), "abcdef");
    // As long as the others and different only in the fourth byte, so neither the size nor the
    // first bytes can settle the comparison.
    MediaFixtures::writeText(dir.file(QStringLiteral("c")).toStdString(), "abcxef");
    EXPECT_EQ(sameBytes(dir.file(QStringLiteral("a")), dir.file(QStringLiteral("b"))), true);
    EXPECT_EQ(sameBytes(dir.file(QStringLiteral("a")), dir.file(QStringLiteral("c"))), false);
    // A file that cannot be read gives no answer, which callers must keep apart from false.
    EXPECT_EQ(sameBytes(dir.file(QStringLiteral("a")), dir.file(QStringLiteral("none"))), std::nullopt);
}

}  // namespace
}  // namespace sonark
