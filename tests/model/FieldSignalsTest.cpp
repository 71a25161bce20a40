// What a screen binds: each field it reads tells its change once through the
// signal AppModel.h names for it, and an equal store tells nothing (except
// the fields that tell every store). The table must name every field of every
// signal: a field added without a row fails the coverage check.

#include "footage/FolderWatcher.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"

#include <gtest/gtest.h>

#include <QList>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace sonark {
namespace {

template <class>
inline constexpr bool isOptional = false;
template <class U>
inline constexpr bool isOptional<std::optional<U>> = true;
template <class>
inline constexpr bool isSharedPtr = false;
template <class U>
inline constexpr bool isSharedPtr<std::shared_ptr<U>> = true;
template <class>
inline constexpr bool isSequence = false;
template <class U>
inline constexpr bool isSequence<QList<U>> = true;
template <class U>
inline constexpr bool isSequence<QSet<U>> = true;
template <class U>
inline constexpr bool isSequence<std::vector<U>> = true;
template <>
inline constexpr bool isSequence<FindList> = true;
template <class>
inline constexpr bool isMap = false;
template <class K, class V>
inline constexpr bool isMap<std::map<K, V>> = true;
template <class>
inline constexpr bool dependentFalse = false;

// A value away from any field's initial one (empty, none, false, 0, the
// first enumerator); the fields whose initial value is something else, or
// whose type has no default, are given theirs in the table.
template <class T>
T changedValue() {
    if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(1);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return T(1);
    } else if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("changed");
    } else if constexpr (isOptional<T>) {
        return typename T::value_type{};
    } else if constexpr (isSharedPtr<T>) {
        if constexpr (std::is_default_constructible_v<typename T::element_type>)
            return std::make_shared<typename T::element_type>();
        else
            return nullptr;
    } else if constexpr (isSequence<T>) {
        return T{typename T::value_type{}};
    } else if constexpr (isMap<T>) {
        return T{{typename T::key_type(QStringLiteral("changed")), typename T::mapped_type{}}};
    } else {
        static_assert(dependentFalse<T>, "give this field its changed value in the table");
    }
}

struct FieldSignals : ::testing::Test {
    FieldSignals() {
        count(model, app);
        count(model.copies, copies);
        count(model.notes, notes);
        count(model.releaseReview.edit, edit);
        count(model.releaseReview.naming, naming);
        count(model.dropboxUI(), dropboxUI);
    }

    template <class Host, class Field>
    static void count(Host& host, std::map<Field, int>& counts) {
        QObject::connect(&host, &Host::changed, &host, [&counts](Field field) { ++counts[field]; });
    }
    std::map<AppField, int>& told(AppField) { return app; }
    std::map<CopiesField, int>& told(CopiesField) { return copies; }
    std::map<NotesField, int>& told(NotesField) { return notes; }
    std::map<ReleaseEditField, int>& told(ReleaseEditField) { return edit; }
    std::map<NamingUpgradeField, int>& told(NamingUpgradeField) { return naming; }
    std::map<DropboxField, int>& told(DropboxField) { return dropboxUI; }

    // One row of the table: a change, how many changes the field's signal
    // told since the counts were cleared, whether a second, equal change is
    // silent.
    struct Row {
        std::string name;
        std::function<void()> change;
        std::function<int()> tells;
        bool equalChangeIsSilent = true;
    };

    template <class Field>
    Row row(std::string name, Field field, std::function<void()> change, bool equalChangeIsSilent = true) {
        covered(field).insert(int(field));
        return {std::move(name), std::move(change), [this, field] { return told(field)[field]; }, equalChangeIsSilent};
    }
    // A store of `value` into an observed field, as the model makes it.
    template <class T, class Field, Notify n>
    Row stored(std::string name, Observed<T, Field, n>& field, T value) {
        return row(std::move(name), field.field(), [&field, value] { writeField(field).set(value); },
                   n == Notify::whenDifferent);
    }
    template <class T, class Field, Notify n>
    Row stored(std::string name, Observed<T, Field, n>& field) {
        return stored(std::move(name), field, changedValue<T>());
    }

    template <class Field>
    std::set<int>& covered(Field) {
        return coveredByKind[std::type_index(typeid(Field))];
    }
    // The fields of one kind up to `last` that no row names.
    template <class Field>
    std::vector<int> uncovered(Field last) {
        std::vector<int> missing;
        for (int f = 0; f <= int(last); ++f)
            if (!covered(last).contains(f)) missing.push_back(f);
        return missing;
    }

    void clear() {
        app.clear();
        copies.clear();
        notes.clear();
        edit.clear();
        naming.clear();
        dropboxUI.clear();
    }

    std::map<std::type_index, std::set<int>> coveredByKind;
    test::ModelKit kit;
    AppModel model{kit.services};
    std::map<AppField, int> app;
    std::map<CopiesField, int> copies;
    std::map<NotesField, int> notes;
    std::map<ReleaseEditField, int> edit;
    std::map<NamingUpgradeField, int> naming;
    std::map<DropboxField, int> dropboxUI;
};

#define STORED(host, member) stored(#member, host.member)

TEST_F(FieldSignals, EveryFieldAScreenReadsTellsOnceThroughItsSignal) {
    AppModel& m = model;
    TrackRow track;
    track.id = QStringLiteral("t1");
    track.title = QStringLiteral("Hold On");
    track.artist = QStringLiteral("Ana");
    AppModel::NotRead notRead;
    notRead.kinds[SkipGroup::Kind::failed] = 1;
    IndexTotals counts;
    counts.videos = 3;
    ClipFilter filter;
    filter.minRank = 2;
    ClipSort sort;
    sort.keys = {ClipSort::Key{ClipSort::Field::title, true}};
    ReleasePlan plan;
    plan.unfiled = {QStringLiteral("t1")};
    SkipGroup::Comeback comeback;
    comeback.when = SkipGroup::Comeback::Stopped{};
    const auto observer = std::make_shared<PhotosObserver>(kit.scheduler, [] {});
    const auto engine = std::make_shared<test::TakingEngine>(true);
    const auto watcher = std::make_shared<FolderWatcher>(std::map<QString, QString>{}, 1.0, [](const QSet<QString>&) {});
    ScanProgress progress;
    progress.message = QStringLiteral("Reading 2 videos");
    // A reload's publication carrying a catalog of one track on one release.
    AppModel::Snapshot published;
    published.groups.catalog = Grouping::Catalog(QList<TrackRow>{track}, {}, {}, {});
    published.groups.releaseOfTrack.insert(QStringLiteral("t1"), QStringLiteral("r1"));
    // The next one moves the track to another release.
    AppModel::Snapshot moved = published;
    moved.groups.releaseOfTrack.insert(QStringLiteral("t1"), QStringLiteral("r2"));

    const std::vector<Row> table{
        // the library and its opening
        STORED(m, index), STORED(m, loadError), STORED(m, openingLine), STORED(m, askingRestore),
        STORED(m, indexReadProblem), stored("photosStatus", m.photosStatus, PhotosStatus::authorized), STORED(m, homePathDone),
        // what the last reload published
        STORED(m, sources), STORED(m, sourceCounts), STORED(m, linkNewSince), STORED(m, leftOut), STORED(m, heldHere),
        STORED(m, leftOutTracks), STORED(m, leftOutShown), STORED(m, tracksNotAdded), STORED(m, tracks),
        STORED(m, clips), stored("counts", m.counts, counts), STORED(m, skippedVideos), STORED(m, lastScanLine),
        STORED(m, newSince), STORED(m, failedCount), STORED(m, failedForGood), STORED(m, waveforms),
        stored("notRead", m.notRead, notRead),
        // groups, songs and selection
        STORED(m, clipsPerTrack), STORED(m, latestFinds), STORED(m, toReviewCount), STORED(m, newCount),
        stored("filter", m.filter, filter), STORED(m, releases), STORED(m, sidebarArtists),
        STORED(m, sidebarRecordings), STORED(m, searchText), STORED(m, selectedSongID), STORED(m, selectedClipIDs),
        STORED(m, homeSelection), STORED(m, personPicked), STORED(m, selectedTrackIDs),
        STORED(m, autoAdvanceOverride),
        // the screen, its lists and the focused find
        stored("screen", m.screen, Screen(Screen::Kind::found)), STORED(m, artists), STORED(m, screenGroups),
        STORED(m, songs), stored("clipSort", m.clipSort, sort),
        // work, jobs and scans
        STORED(m, runner), STORED(m, importProgress), STORED(m, rematchProgress), STORED(m, scansSinceLaunch),
        STORED(m, runStart), STORED(m, engineUpgrade), STORED(m, rematchCancel), STORED(m, importCancel),
        STORED(m, stops),
        // watchers, listeners and background tasks
        stored("photosObserver", m.photosObserver, observer), STORED(m, fullReadTask), STORED(m, footageChanges),
        // hooks and sheets
        STORED(m, notice), STORED(m, suggestionsShown), STORED(m, suggestionsFolder), STORED(m, showExport),
        STORED(m, focusSearch), STORED(m, focusClips), STORED(m, searchFieldFocused),
        // the release side, the job queue, start-up and load problems
        stored("releasePlan", m.releasePlan, plan), stored("jobs", m.jobs, QList<Job>{Job::heal()}),
        stored("runningJob", m.runningJob, std::optional<Job>(Job::heal())), STORED(m, lastScan),
        STORED(m, loadProblem), stored("comeback", m.comeback, comeback),
        // export scope, the iCloud question, sending to the phone, Different Track
        STORED(m, exportScope), STORED(m, photosICloudAsk), STORED(m, sendRequest), STORED(m, retrack),
        // the scan state, through its setters
        row("scanPhase", AppField::scanPhase, [&] { m.setScanPhase(ScanProgress::Phase::scanning); }),
        row("scanProgress", AppField::scanProgress, [&] { m.setScanProgress(progress); }),
        // the plain members a screen shows, told by the model when it stores them
        row("catalog", AppField::catalog, [&] { m.applySnapshot(published, {}, false); }),
        row("releaseOfTrack", AppField::releaseOfTrack, [&] { m.applySnapshot(moved, {}, false); }),
        row("engine", AppField::engine, [&] { m.setEngine(engine); }),
        row("watcher", AppField::watcher, [&] { m.setWatcher(watcher); }),
        // the operations a view calls, which store through the same fields
        row("setScreen (operation)", AppField::screen, [&] { m.setScreen(Screen::Kind::toReview); }),
        row("selectSong (operation)", AppField::selectedSongID, [&] { m.selectSong(QStringLiteral("song")); }),

        // near copies
        STORED(m.copies, groups), STORED(m.copies, videos), STORED(m.copies, folded), STORED(m.copies, kept),
        STORED(m.copies, showing), STORED(m.copies, current), STORED(m.copies, undo), STORED(m.copies, running),
        // the last tag or note edit
        STORED(m.notes, undo), STORED(m.notes, edits),
        // the release editor and the naming upgrade's notice
        STORED(m.releaseReview.edit, editing), STORED(m.releaseReview.edit, adding),
        STORED(m.releaseReview.edit, ticked), STORED(m.releaseReview.edit, ruleSaid),
        STORED(m.releaseReview.naming, pending),
        // the other-account question and the Dropbox connection state
        STORED(m, dropboxQuestion),
        STORED(m.dropboxUI(), connected), STORED(m.dropboxUI(), locked), STORED(m.dropboxUI(), stuck),
        STORED(m.dropboxUI(), accountName), STORED(m.dropboxUI(), connecting), STORED(m.dropboxUI(), browsing),
        STORED(m.dropboxUI(), problems), STORED(m.dropboxUI(), synced), STORED(m.dropboxUI(), heldBy),
        STORED(m.dropboxUI(), lines),
        stored("wholeSpanTotal", m.dropboxUI().wholeSpanTotal, DropboxUI::WholeSpan{1, 1}),
    };

    EXPECT_EQ(uncovered(AppField::watcher), std::vector<int>{}) << "AppField values without a row";
    EXPECT_EQ(uncovered(CopiesField::running), std::vector<int>{}) << "CopiesField values without a row";
    EXPECT_EQ(uncovered(NotesField::edits), std::vector<int>{}) << "NotesField values without a row";
    EXPECT_EQ(uncovered(ReleaseEditField::ruleSaid), std::vector<int>{}) << "ReleaseEditField values without a row";
    EXPECT_EQ(uncovered(NamingUpgradeField::pending), std::vector<int>{}) << "NamingUpgradeField values without a row";
    EXPECT_EQ(uncovered(DropboxField::wholeSpanTotal), std::vector<int>{}) << "DropboxField values without a row";

    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        clear();
        r.change();
        EXPECT_EQ(r.tells(), 1);
        r.change();
        EXPECT_EQ(r.tells(), r.equalChangeIsSilent ? 1 : 2) << (r.equalChangeIsSilent ? "an equal store is silent"
                                                                                         : "every store tells");
    }
}

#undef STORED

}  // namespace
}  // namespace sonark
