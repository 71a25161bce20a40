// Giving finds a different track, putting them back, typed tracks, and the
// main loop staying free while those writes wait for the index.

#include "AnswerLibrary.h"

#include "index/Index.h"
#include "model/FieldWrites.h"
#include "support/HoldWrites.h"

#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace sonark {
namespace {

using test::waitUntil;

// The window's undo as a list of live entries.
struct RecordingRegistrar final : UndoRegistrar {
    // Tokens count up from 1, so 0 is never handed out. names keeps each title even after its
    // entry is retired, while live shrinks, so a test can check both what was offered and what is
    // still open.
    qint64 add(const QString& name, std::function<void()> handler) override {
        names.append(name);
        live.insert(++last, std::move(handler));
        return last;
    }
    // Retiring a token that is already gone changes nothing, because QHash::remove ignores missing
    // keys.
    void retire(qint64 token) override { live.remove(token); }
    qint64 last = 0;
    QStringList names;
    QHash<qint64, std::function<void()>> live;
};

// Fixture for corrections. Tests write rows to the index, reload the model, run a model coroutine
// to its end through run, then compare index rows, the journal, the notice and the registrar's
// entries.
class Retrack : public test::AnswerLibrary {
protected:
    // The notices are compared as full English sentences, so the locale is fixed first.
    // Auto-advance is forced off here, and a test that needs it on sets the override itself.
    Retrack() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        model.undoRegistrar = registrar;
        writeField(model.autoAdvanceOverride).set(false);
    }
    // The default locale belongs to the whole process, so leaving it set would carry over into
    // tests that run later. It goes back to C, not to whatever was set before.
    ~Retrack() override { QLocale::setDefault(QLocale::c()); }

    // One recording in two copies (p:1, p:2) heard as Ann's A; A-extended is
    // another version of A's song; B is another song; p:3 holds an open C.
    void recording() {
        // The fourth argument of track is the family: A and AX share "a", which makes them
        // versions of one song. In match, the third argument is the stored state: 0 open, 1
        // confirmed, 2 rejected.
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "A", "a");
        track("AX", "Ann", "A (Extended)", "a");
        track("B", "Ann", "B", "b");
        track("C", "Cy", "C", "c");
        video("p:1", "photos", {}, "rec-1");
        video("p:2", "photos", {}, "rec-1");
        video("p:3", "photos");
        match("p:1", "A", 0, 100);
        match("p:2", "A", 0, 100);
        match("p:3", "C", 0, 300);
        // The rows above were written straight to the index, so the model has to reload before its
        // clips and songs show them.
        reloadNow();
        model.setScreen(Screen::found());
    }
    // Turns the matches table into comparable text, one string per row. The fixed order makes two
    // dumps equal whenever these eight columns are equal; other columns are not compared.
    QStringList dump() {
        QStringList rows;
        SQLiteDB::Statement s = db().prepare(
            "SELECT video_id, track_id, state, moved_to, corrected_from, before_state, source, windows FROM matches "
            "ORDER BY video_id, track_id");
        while (s.step()) {
            QStringList cells;
            // The bound must equal the number of columns in the SELECT above.
            for (int i = 0; i < 8; ++i) cells.append(s.row().text(i));
            rows.append(cells.join(u'|'));
        }
        return rows;
    }
    // Runs a coroutine from a plain test body: spawns it on the model, then waits until body has
    // stored a value. On a timeout the test is marked failed and T{} comes back, so a caller
    // expecting false still cannot pass unnoticed. T must be default constructible.
    template <class T>
    T run(std::function<QCoro::Task<T>()> start) {
        std::optional<T> result;
        spawnMain(&model, [&](TaskGuard guard) { return body<T>(std::move(guard), start, &result); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(T{});
    }
    // A static coroutine that takes start by value, so the callable and its captures live in the
    // coroutine frame for as long as the task is suspended.
    template <class T>
    static QCoro::Task<void> body(TaskGuard guard, std::function<QCoro::Task<T>()> start, std::optional<T>* out) {
        QCoro::Task<T> task = start();
        // out is filled after the awaited task has ended; run polls for exactly that, so a value
        // there means the work is complete.
        T value = co_await guard(std::move(task));
        *out = value;
    }
    // Shorthand for a move chosen by search. The source passed here is what the journal later
    // shows as "from".
    bool retrack(const QList<Clip>& clips, const QString& to) {
        return run<bool>([&, clips, to] { return model.retrackClips(clips, to, RetrackSource::search, false); });
    }
    // undoCorrection yields no value, but run needs one to see the end, so putBackBody supplies a
    // bool. It says nothing about success: a refused put-back also ends here.
    void putBack(const QList<CorrectionUndo>& undo) {
        run<bool>([&, undo]() -> QCoro::Task<bool> { return putBackBody(&model, undo); });
    }
    // The undo list is a by-value parameter and therefore part of the coroutine frame; the
    // caller's copy may go while this is suspended. The same holds for the strings in useFile.
    static QCoro::Task<bool> putBackBody(AppModel* model, QList<CorrectionUndo> undo) {
        QCoro::Task<void> back = model->undoCorrection(std::move(undo), true);
        co_await std::move(back);
        co_return true;
    }
    static QCoro::Task<bool> useFile(AppModel* model, QString file, QString typed) {
        QCoro::Task<void> using_ = model->useFileForTypedTrack(std::move(file), std::move(typed));
        co_await std::move(using_);
        co_return true;
    }
    // Searches from the newest entry back, so after several events of one name the latest wins.
    // Without a match the map is empty, and a comparison on one of its fields fails instead of
    // crashing.
    QVariantMap lastFields(const QString& event) const {
        for (auto it = kit.journaled.rbegin(); it != kit.journaled.rend(); ++it)
            if (it->first == event) return it->second;
        return {};
    }

    // Initialised before the constructor body runs, which is where it is handed to the model. The
    // fixture's own reference lets tests look at the entries and call them.
    std::shared_ptr<RecordingRegistrar> registrar = std::make_shared<RecordingRegistrar>();
};

// AX is in A's family, so choosing it confirms A instead of moving the find. Both copies become
// state 1, and no AX row, journal entry or notice appears.
TEST_F(Retrack, AnotherVersionOfTheSameSongIsOnlyAnsweredYes) {
    recording();
    EXPECT_TRUE(retrack({*clip("p:1", "A")}, "AX"));
    EXPECT_EQ(stateOf("p:1", "A"), 1);
    EXPECT_EQ(stateOf("p:2", "A"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE track_id='AX'"), 0);
    EXPECT_EQ(journaled("find.retrack"), 0);
    EXPECT_FALSE(model.notice());
}

TEST_F(Retrack, AMoveCoversEveryCopyAndItsUndoPutsEverythingBackOnce) {
    recording();
    const QStringList before = dump();
    // Only p:1 is passed in; p:2 must follow because both carry the recording "rec-1".
    ASSERT_TRUE(retrack({*clip("p:1", "A")}, "B"));

    // Each copy now holds two rows: A rejected (2) and pointing to B through moved_to, and B
    // confirmed (1) and pointing back through corrected_from.
    for (const char* v : {"p:1", "p:2"}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(count("SELECT state FROM matches WHERE video_id=? AND track_id='A' AND moved_to='B'", {v}), 2);
        EXPECT_EQ(count("SELECT state FROM matches WHERE video_id=? AND track_id='B' AND corrected_from='A'", {v}), 1);
    }
    const QVariantMap fields = lastFields("find.retrack");
    EXPECT_EQ(fields.value("source"), "collection");
    EXPECT_EQ(fields.value("from"), "search");
    // One clip was given and two videos changed, yet many stays 1.
    EXPECT_EQ(fields.value("many"), 1);
    EXPECT_EQ(fields.value("newTyped"), false);
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "Moved to Ann – B. The old track keeps it under Not it.");
    EXPECT_FALSE(model.notice()->isProblem);
    ASSERT_TRUE(model.notice()->action);
    // A copy, because undoing replaces the notice that holds the action, and the undo list is
    // needed once more further down.
    const NoticeAction undo = *model.notice()->action;
    EXPECT_EQ(undo.title(), "Undo");
    EXPECT_EQ(registrar->names, QStringList{"Different Track"});
    EXPECT_EQ(registrar->live.size(), 1);
    EXPECT_EQ(clip("p:1", "B")->state, ClipState::confirmed);

    // The put-back runs asynchronously, so the index is read after its notice has appeared.
    model.performNoticeAction(undo);
    ASSERT_TRUE(waitUntil([&] { return model.notice() && model.notice()->text == "Put back as it was."; }));
    EXPECT_EQ(dump(), before);  // all but updated_at
    // Using the notice's button must also retire the window's entry, or the same correction could
    // be undone from two places.
    EXPECT_TRUE(registrar->live.isEmpty());
    EXPECT_EQ(journaled("find.retrackUndo"), 1);

    // The window's entry was retired; used again anyway, nothing is left to do.
    writeField(model.notice).set(std::nullopt);
    putBack(std::get<NoticeAction::UndoCorrection>(undo.what).undo);
    EXPECT_EQ(journaled("find.retrackUndo"), 1);
    EXPECT_FALSE(model.notice());
    EXPECT_EQ(dump(), before);
}

TEST_F(Retrack, TheWindowsUndoRetiresTheNoticesButton) {
    recording();
    ASSERT_TRUE(retrack({*clip("p:1", "A")}, "B"));
    ASSERT_EQ(registrar->live.size(), 1);
    // Calls the stored handler directly, in place of the window's undo command.
    registrar->live.begin().value()();
    ASSERT_TRUE(waitUntil([&] { return model.notice() && model.notice()->text == "Put back as it was."; }));
    // The old notice offered an Undo for a move that no longer stands; the one that replaces it
    // carries no action.
    EXPECT_FALSE(model.notice()->action);
    EXPECT_TRUE(registrar->live.isEmpty());
}

// Covers two refusals with the same text: first the index lacks the track while the model still
// lists it, then the model does not know the id at all.
TEST_F(Retrack, ATrackThatLeftTheCatalogMovesNothingAndSaysSo) {
    recording();
    const QStringList before = dump();
    // Gone from the index after the last reload: the move is refused with code 19.
    db().run("DELETE FROM tracks WHERE id='B'");
    EXPECT_FALSE(retrack({*clip("p:1", "A")}, "B"));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "That track is no longer in the catalog. Nothing moved.");
    EXPECT_TRUE(model.notice()->isProblem);
    // The dump reads matches and not tracks, so deleting B does not show up as a difference.
    // Equality means neither copy was half moved.
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(journaled("find.retrack"), 0);
    EXPECT_TRUE(registrar->live.isEmpty());

    // Gone from the model's catalog as well.
    writeField(model.notice).set(std::nullopt);
    EXPECT_FALSE(retrack({*clip("p:1", "A")}, "nowhere"));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "That track is no longer in the catalog. Nothing moved.");
}

TEST_F(Retrack, TheSelectionAfterAMove) {
    struct Case {
        const char* name;
        Screen screen;
        bool autoAdvance;
        const char* song;  // the track whose song is selected after
        // The clip expected to be selected, written as video#track. An empty optional means no
        // clip is selected, only the song.
        std::optional<QString> find;
    };
    const std::vector<Case> cases = {
        {"auto-advance off follows the moved find", Screen::found(), false, "B", "p:1#B"},
        {"auto-advance on goes to the next open find", Screen::found(), true, "C", "p:3#C"},
        {"neither: the song at the old place", Screen::Kind::toReview, false, "C", std::nullopt},
    };
    recording();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left A rejected and B confirmed, so the matches are rebuilt. Tracks
        // and videos stay as recording() made them.
        db().run("DELETE FROM matches");
        match("p:1", "A", 0, 100);
        match("p:2", "A", 0, 100);
        match("p:3", "C", 0, 300);
        reloadNow();
        model.setScreen(c.screen);
        writeField(model.autoAdvanceOverride).set(c.autoAdvance);
        // Copied before the move, since the model's own clips change with it.
        const Clip a = *clip("p:1", "A");
        // Song ids come from the model, so the starting song is found through a track it contains.
        for (const SongGroup& s : model.songs())
            if (s.trackIDs.contains("A")) model.select(s.id, a.id());
        ASSERT_TRUE(retrack({a}, "B"));
        const auto song = std::find_if(model.songs().cbegin(), model.songs().cend(),
                                       [&](const SongGroup& s) { return s.id == model.selectedSongID(); });
        // Must stop the test here: the iterator is dereferenced next, which is not allowed at the
        // end of the list.
        ASSERT_NE(song, model.songs().cend());
        EXPECT_TRUE(song->trackIDs.contains(c.song));
        // The whole set is compared, so an extra selected clip fails as well as a missing one.
        const QSet<QString> chosen = c.find ? QSet<QString>{*c.find} : QSet<QString>{};
        EXPECT_EQ(model.selectedClipIDs(), chosen);
    }
}

// Home keeps a single choice in homeSelection. It holds p:1 with A before the move and has to name
// p:1 with B afterwards, although the clip's id has changed.
TEST_F(Retrack, OnHomeTheChoiceFollowsTheMovedFind) {
    recording();
    model.setScreen(Screen::Kind::home);
    const Clip a = *clip("p:1", "A");
    writeField(model.homeSelection).set(a.id());
    ASSERT_EQ(model.homeSelectedClip(), a);
    ASSERT_TRUE(retrack({a}, "B"));
    const std::optional<Clip> chosen = model.homeSelectedClip();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->trackID, "B");
    EXPECT_EQ(chosen->videoID, "p:1");
}

// Five finished corrections are written by hand and put back together, with the third one refused
// by the index.
TEST_F(Retrack, ARefusedPutBackKeepsTheEarlierOnesAndReloads) {
    addSource("photos", "photos", 1, true, "");
    track("A", "Ann", "A", "a");
    track("B", "Bob", "B", "b");
    QList<CorrectionUndo> undo;
    // The list is filled from p:5 down to p:1, yet p:1 and p:2 are the ones expected back. The
    // order of work therefore must not follow the order of the list.
    for (int i = 5; i >= 1; --i) {
        const QString v = QString("p:%1").arg(i);
        video(v, "photos");
        // The pair a correction leaves behind: A rejected with before_state 0, the state to
        // restore, and B confirmed with corrected_from A.
        db().run("INSERT INTO matches(video_id, track_id, windows, family_windows, clip_start, track_offset, state, "
                 "created_at, updated_at, moved_to, before_state) VALUES(?, 'A', 60, 60, 0, 0, 2, 1, 1, 'B', 0)",
                 {v});
        db().run("INSERT INTO matches(video_id, track_id, windows, family_windows, clip_start, track_offset, state, "
                 "created_at, updated_at, corrected_from, source) VALUES(?, 'B', 0, 0, 0, 0, 1, 1, 1, 'A', 1)",
                 {v});
        undo.append({v, "B"});
    }
    reloadNow();
    ASSERT_EQ(clip("p:1", "A")->state, ClipState::rejected);
    // Putting back deletes the B row, so a trigger on DELETE for p:3 makes that one step fail
    // while the others could succeed.
    db().exec("CREATE TRIGGER refuse BEFORE DELETE ON matches WHEN OLD.video_id='p:3' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    putBack(undo);

    // One row left means B was removed and the video is back; two rows mean the correction still
    // stands. So p:1 and p:2 are kept, and p:3 stops the rest.
    for (const char* v : {"p:1", "p:2"}) EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE video_id=?", {v}), 1) << v;
    for (const char* v : {"p:3", "p:4", "p:5"})
        EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE video_id=?", {v}), 2) << v;
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
    EXPECT_TRUE(model.notice()->text.contains("save that answer")) << model.notice()->text.toStdString();
    EXPECT_EQ(lastFields("index.writeFailed").value("what"), "answer");
    // The undo is not journaled as done, even though two videos were put back.
    EXPECT_EQ(journaled("find.retrackUndo"), 0);
    // The model catches up through a reload that finishes later, hence the wait. A is open again
    // because before_state was 0.
    ASSERT_TRUE(waitUntil([&] { return clip("p:1", "A") && clip("p:1", "A")->state == ClipState::open; }));
}

// MARK: typed tracks

TEST_F(Retrack, TypedTracksAreKeptOncePerArtistAndTitle) {
    recording();
    const auto typed = [&](const Clip& c, const QString& artist, const QString& title) {
        return run<bool>([&, c, artist, title] { return model.retrackToTyped({c}, artist, title, {}); });
    };
    // A title of "1999" is turned down quietly: false, no typed track and no notice.
    EXPECT_FALSE(typed(*clip("p:1", "A"), "Ann", "1999"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE kind='typed'"), 0);
    EXPECT_FALSE(model.notice());

    // Outer spaces and letter case do not make a new track. The second call finds the first one's
    // row, so track.typed is journaled once and newTyped is false.
    EXPECT_TRUE(typed(*clip("p:1", "A"), "  Ann  ", "Night"));
    EXPECT_TRUE(typed(*clip("p:3", "C"), "ANN", "night"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE kind='typed'"), 1);
    EXPECT_EQ(journaled("track.typed"), 1);
    EXPECT_EQ(lastFields("find.retrack").value("source"), "typed");
    EXPECT_EQ(lastFields("find.retrack").value("newTyped"), false);
    // Three finds from two calls: p:1 brings its copy p:2, and p:3 adds one more.
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches m JOIN tracks t ON t.id=m.track_id WHERE t.kind='typed'"), 3);
}

TEST_F(Retrack, ATypedReleaseIsFiledUnderTheReleaseOfThatName) {
    // Written before recording(), whose reload at the end is what makes the release known to the
    // model. The decision names track B, which recording() adds afterwards.
    db().run("INSERT INTO releases(id, name, updated_at) VALUES('rel-1', 'Night Drive EP', 1)");
    db().run("INSERT INTO release_decisions(content_key, release_id, how, decided_at) VALUES('track:B', 'rel-1', 'user', 1)");
    recording();
    ASSERT_TRUE(std::any_of(model.releases().cbegin(), model.releases().cend(),
                            [](const ReleaseGroup& r) { return r.name == "Night Drive EP"; }));
    // The typed release differs from the stored name only in letter case, so it must join rel-1
    // and the count of releases stays 1.
    EXPECT_TRUE(run<bool>([&] { return model.retrackToTyped({*clip("p:1", "A")}, "Ann", "Night", "night drive ep"); }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM releases"), 1);
    // A track's content key is "track:" followed by its id, which is how the decision is joined to
    // the typed track.
    EXPECT_EQ(count("SELECT COUNT(*) FROM release_decisions d JOIN tracks t ON d.content_key='track:'||t.id "
                    "WHERE t.kind='typed' AND d.release_id='rel-1'"),
              1);
    EXPECT_EQ(lastFields("track.typed").value("release"), true);
    EXPECT_EQ(lastFields("find.retrack").value("newTyped"), true);
}

TEST_F(Retrack, PuttingBackATypedCorrectionRemovesTheTypedTrackLeftWithoutFinds) {
    recording();
    ASSERT_TRUE(run<bool>([&] { return model.retrackToTyped({*clip("p:1", "A")}, "Ann", "Night", {}); }));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "Moved to Ann – Night (typed). The old track keeps it under Not it.");
    model.performNoticeAction(*model.notice()->action);
    // Waits for the start of the text alone, so a wrong ending shows up in the comparison below
    // and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return model.notice() && model.notice()->text.startsWith("Put back"); }));
    EXPECT_EQ(model.notice()->text, "Put back as it was. Removed Night (typed).");
    // The put-back took the typed track's last finds away, so its row goes too and is counted in
    // typedRemoved.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE kind='typed'"), 0);
    EXPECT_EQ(lastFields("find.retrackUndo").value("typedRemoved"), 1);
    EXPECT_EQ(stateOf("p:1", "A"), 0);
}

TEST_F(Retrack, ARefusedMoveLeavesNoTypedTrack) {
    recording();
    // Added after recording(), whose own matches must still get in. From here each insert into
    // matches fails, and the typed track must not outlive the move it was made for.
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON matches BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(run<bool>([&] { return model.retrackToTyped({*clip("p:1", "A")}, "Ann", "Night", {}); }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE kind='typed'"), 0);
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
}

TEST_F(Retrack, ATypedTrackTakesItsFile) {
    recording();
    ASSERT_TRUE(run<bool>([&] { return model.retrackToTyped({*clip("p:1", "A")}, "Ann", "Night", {}); }));
    // front() needs a row; the assertion above makes sure the typed track was created.
    const QString typedID = db().query("SELECT id FROM tracks WHERE kind='typed'", {},
                                       [](const SQLiteDB::Row& r) { return r.text(0); })
                                .front();
    // The file's track has the same artist and title as the typed one. Its epoch, 7, is the value
    // passed to typedTrackFoundNotice below.
    db().run("INSERT INTO tracks(id, title, artist, family_key, file_name, duration, signature, added_at, epoch) "
             "VALUES('F', 'Ann - Night', 'Ann', 'night', 'Ann - Night.wav', 180, 'sig-F', 5, 7)");
    for (const char* v : {"p:4", "p:5", "p:6"}) {
        video(v, "photos");
        match(v, "F", 0, 400);
    }
    reloadNow();

    using Found = std::optional<std::pair<QString, NoticeAction>>;
    // Both no offer and a timeout give an empty optional, so the assertion below catches either.
    const Found offered = run<Found>([&] { return model.typedTrackFoundNotice(7); });
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->second.title(), "Use It for Night");
    EXPECT_EQ(offered->first, "Is Ann - Night.wav the file for Ann – Night (typed, 1 clip)?");

    // Swapped ids do nothing.
    model.runnerHeld = true;
    run<bool>([&]() -> QCoro::Task<bool> { return useFile(&model, typedID, "F"); });
    EXPECT_EQ(journaled("track.typedFile"), 0);

    run<bool>([&]() -> QCoro::Task<bool> { return useFile(&model, "F", typedID); });
    // The three videos are p:4 to p:6, which were found with F. F's own row is gone at the end.
    EXPECT_EQ(lastFields("track.typedFile").value("videos"), 3);
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "Night now has its file, and is found in 3 more videos.");
    // One job in total after both calls, so the call with swapped ids added none.
    EXPECT_EQ(model.jobs().size(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE id='F'"), 0);
}

}  // namespace
}  // namespace sonark

namespace sonark {
namespace {

// A scan writer holding the index: the main loop keeps running while the
// review's writes wait for it.
class HeldIndex : public Retrack {
protected:
    // Unlike run, this does not wait: it sets a flag at the end, because the starting call has to
    // return while the index is still held. The clip is taken by value so that it survives the
    // suspension.
    static QCoro::Task<void> moveBody(TaskGuard guard, AppModel* model, Clip clip, bool* done) {
        QCoro::Task<bool> moving = model->retrackClips({clip}, QString::fromLatin1("B"), RetrackSource::search, false);
        co_await guard(std::move(moving));
        *done = true;
    }
    static QCoro::Task<void> tagBody(TaskGuard guard, AppModel* model, Clip clip, bool* done) {
        QCoro::Task<void> tagging = model->addTag(IndexTags::TagKind::city, QString::fromLatin1("Berlin"), clip);
        co_await guard(std::move(tagging));
        *done = true;
    }
    // start begins the write and finished tells when it is through. The wait passed along is the
    // fixture's own waitUntil, so the main loop is driven the same way as in the other tests.
    void holdWhile(const std::function<void()>& start, const std::function<bool()>& finished) {
        test::holdWritesWhile(*index, start, finished, [](const std::function<bool()>& done) { return waitUntil(done); });
    }
};

TEST_F(HeldIndex, TheMainLoopRunsWhileAWriteWaits) {
    recording();
    bool moved = false;
    holdWhile([&] {
        spawnMain(&model, [&](TaskGuard guard) -> QCoro::Task<void> { return moveBody(std::move(guard), &model, clip("p:1", "A").value(), &moved); });
    }, [&] { return moved; });
    EXPECT_EQ(stateOf("p:1", "A"), 2);

    // Undoes the move made just above, named by its video and the track it went to. The result is
    // not awaited here, so the end is read from the journal.
    holdWhile([&] { model.undoCorrection(QList<CorrectionUndo>{{"p:1", "B"}}); },
              [&] { return journaled("find.retrackUndo") == 1; });
    EXPECT_EQ(stateOf("p:1", "A"), 0);

    bool tagged = false;
    holdWhile([&] {
        spawnMain(&model, [&](TaskGuard guard) -> QCoro::Task<void> { return tagBody(std::move(guard), &model, clip("p:3", "C").value(), &tagged); });
    }, [&] { return tagged; });
    EXPECT_EQ(count("SELECT COUNT(*) FROM video_tags"), 1);
}

TEST_F(HeldIndex, AnswersRemovalsAndCatalogEditsWaitBesideTheMainLoop) {
    recording();
    struct Case {
        const char* name;
        // Looks up its clips when called, not when the table is built, so each case sees the model
        // as the earlier ones left it.
        std::function<TaskHandle()> start;
        std::function<void()> check;
    };
    // The order matters, as all cases share one library: the removal comes last because it takes
    // away the source and the clips.
    const std::vector<Case> cases = {
        {"answer", [&] { return model.answer({clip("p:3", "C").value()}, ClipState::confirmed, false); },
         [&] {
             // Checked in the index and in the model, since the answer has to reach both.
             EXPECT_EQ(stateOf("p:3", "C"), 1);
             EXPECT_EQ(clip("p:3", "C")->state, ClipState::confirmed);
         }},
        {"catalog edit", [&] { return model.switchTracks({"C"}, false).value_or(TaskHandle()); },
         [&] { EXPECT_EQ(count("SELECT excluded FROM tracks WHERE id='C'"), 1); }},
        {"source removal", [&] { return model.removeSource(model.sourceRow("photos").value()); },
         [&] {
             EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
             EXPECT_TRUE(model.clips().isEmpty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside both lambdas: one assigns the handle, the other polls it.
        TaskHandle task;
        holdWhile([&] { task = c.start(); }, [&] { return task.isFinished(); });
        c.check();
        // Having to wait must not be reported as a failed write. The journal is not cleared
        // between cases, so an earlier failure would show here too.
        EXPECT_EQ(journaled("index.writeFailed"), 0);
    }
}

}  // namespace
}  // namespace sonark
