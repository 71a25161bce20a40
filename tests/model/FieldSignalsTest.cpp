// What a screen binds: each field it reads tells its change once through the
// signal AppModel.h names for it, and an equal store tells nothing.

#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace sonark {
namespace {

// Counts the changes each signal told, per field.
template <class Field, class Host>
std::map<Field, int>& countChanges(Host& host, std::map<Field, int>& counts) {
    QObject::connect(&host, &Host::changed, &host, [&counts](Field field) { ++counts[field]; });
    return counts;
}

struct FieldSignals : ::testing::Test {
    FieldSignals() {
        countChanges<AppField>(model, app);
        countChanges<CopiesField>(model.copies, copies);
        countChanges<NotesField>(model.notes, notes);
        countChanges<ReleaseEditField>(model.releaseReview.edit, edit);
        countChanges<NamingUpgradeField>(model.releaseReview.naming, naming);
    }
    void clear() {
        app.clear();
        copies.clear();
        notes.clear();
        edit.clear();
        naming.clear();
    }

    test::ModelKit kit;
    AppModel model{kit.services};
    std::map<AppField, int> app;
    std::map<CopiesField, int> copies;
    std::map<NotesField, int> notes;
    std::map<ReleaseEditField, int> edit;
    std::map<NamingUpgradeField, int> naming;
};

TEST_F(FieldSignals, EachFieldAScreenReadsTellsOnceThroughItsSignal) {
    struct Case {
        const char* name;
        std::function<void(AppModel&)> change;
        std::function<int(FieldSignals&)> told;  // how many changes its signal told
        bool equalStoreIsSilent = true;
    };
    const auto appField = [](AppField field) { return [field](FieldSignals& f) { return f.app[field]; }; };
    TrackRow track;
    track.id = QStringLiteral("t1");
    SourceRow source;
    source.id = QStringLiteral("v-1");
    const auto engine = std::make_shared<test::TakingEngine>(true);
    const std::vector<Case> table{
        {"notice", [](AppModel& m) { writeField(m.notice).set(Notice::info(QStringLiteral("Hello."))); }, appField(AppField::notice), false},
        {"screen (its operation)", [](AppModel& m) { m.setScreen(Screen::Kind::found); }, appField(AppField::screen)},
        {"sources", [&](AppModel& m) { writeField(m.sources).set(QList<SourceRow>{source}); }, appField(AppField::sources)},
        {"tracks", [&](AppModel& m) { writeField(m.tracks).set(QList<TrackRow>{track}); }, appField(AppField::tracks)},
        {"jobs", [](AppModel& m) { writeField(m.jobs).set(QList<Job>{Job::heal()}); }, appField(AppField::jobs)},
        {"photosStatus", [](AppModel& m) { writeField(m.photosStatus).set(PhotosStatus::authorized); }, appField(AppField::photosStatus)},
        {"selectedSongID (its operation)", [](AppModel& m) { m.selectSong(QStringLiteral("song")); }, appField(AppField::selectedSongID)},
        {"retrack", [](AppModel& m) { writeField(m.retrack).set(RetrackRequest{}); }, appField(AppField::retrack), false},
        {"engine", [&](AppModel& m) { m.setEngine(engine); }, appField(AppField::engine)},
        {"copies.showing", [](AppModel& m) { writeField(m.copies.showing).set(true); },
         [](FieldSignals& f) { return f.copies[CopiesField::showing]; }},
        {"notes.edits", [](AppModel& m) { writeField(m.notes.edits).set(3); }, [](FieldSignals& f) { return f.notes[NotesField::edits]; }},
        {"releaseReview.edit.adding", [](AppModel& m) { writeField(m.releaseReview.edit.adding).set(true); },
         [](FieldSignals& f) { return f.edit[ReleaseEditField::adding]; }},
        {"releaseReview.naming.pending", [](AppModel& m) { writeField(m.releaseReview.naming.pending).set(NamingUpgrade::Done{}); },
         [](FieldSignals& f) { return f.naming[NamingUpgradeField::pending]; }},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        clear();
        c.change(model);
        EXPECT_EQ(c.told(*this), 1);
        if (!c.equalStoreIsSilent) continue;
        c.change(model);
        EXPECT_EQ(c.told(*this), 1) << "an equal store is silent";
    }
}

}  // namespace
}  // namespace sonark
