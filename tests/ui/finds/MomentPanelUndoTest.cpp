// The details' Undo over a real library: the find shown, moved with its
// recording's other copy, is put back by one record.
#include "model/AnswerLibrary.h"
#include "screens/finds/FindDetails.h"

#include <QLabel>
#include <QToolButton>

namespace sonark {
namespace moment_panel_undo_test {

// Keeps tallies in call order as (name, number) pairs, so a test can check both how often a name
// was counted and with what number. Scan ends are dropped.
class MomentPanelUndoUsage final : public UsagePort {
public:
    bool available() const override { return true; }
    void tally(const QString& name, qint64 number) override { tallies.append({name, number}); }
    void scanEnded(double) override {}
    QList<std::pair<QString, qint64>> tallies;
};

class MomentPanelUndo : public test::AnswerLibrary {
protected:
    // The base is built before the fixture's own non-static members, so the port handed to it has
    // to be the static one; a plain member would not exist yet.
    MomentPanelUndo() : AnswerLibrary(usage) {
        writeField(model.autoAdvanceOverride).set(false);
        // One recording in two copies, heard as Ann's A; B is another song.
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "A", "a");
        track("B", "Ann", "B", "b");
        video("p:1", "photos", {}, "rec-1");
        video("p:2", "photos", {}, "rec-1");
        match("p:1", "A", 0, 100);
        match("p:2", "A", 0, 100);
        reloadNow();
    }

    // Runs the coroutine to its end from plain test code: the body fills `moved` and the wait
    // turns on its having a value. False comes back for a refused move and for a timed-out wait;
    // the timeout also fails the expectation.
    bool retrackNow(const Clip& find, const QString& to) {
        std::optional<bool> moved;
        spawnMain(&model, [&](TaskGuard guard) { return retrackBody(std::move(guard), &model, find, to, &moved); });
        EXPECT_TRUE(test::waitUntil([&] { return moved.has_value(); }));
        return moved.value_or(false);
    }
    // Takes the clip and the target by value, so the coroutine's frame keeps its own copies while
    // suspended. `out` points at a local of retrackNow, which is why that method waits for the
    // value before it returns.
    static QCoro::Task<void> retrackBody(TaskGuard guard, AppModel* model, Clip find, QString to,
                                         std::optional<bool>* out) {
        QCoro::Task<bool> moving = model->retrackClips({std::move(find)}, std::move(to), RetrackSource::search, false);
        *out = co_await guard(std::move(moving));
    }

    // Shared by the tests of this fixture, so tallies outlive a single test; one that counts them
    // has to clear the list first.
    inline static std::shared_ptr<MomentPanelUndoUsage> usage = std::make_shared<MomentPanelUndoUsage>();
};

TEST_F(MomentPanelUndo, UndoPutsBackTheFindShownAsOneRecord) {
    usage->tallies.clear();
    ASSERT_TRUE(retrackNow(*clip("p:1", "A"), "B"));
    // Both copies were moved; the details show the first one's correction.
    for (const char* v : {"p:1", "p:2"})
        ASSERT_EQ(count("SELECT COUNT(*) FROM matches WHERE video_id=? AND track_id='B' AND corrected_from='A'", {v}), 1)
            << v;
    const std::optional<Clip> shown = clip("p:1", "B");
    ASSERT_TRUE(shown);
    const Clip moved = *shown;
    ASSERT_EQ(moved.correctedFrom, "A");
    // Worked out from the clip that came back, so the checks hold whichever of the two copies it
    // names.
    const QString other = moved.videoID == "p:1" ? QStringLiteral("p:2") : QStringLiteral("p:1");

    FindDetails details(model);
    details.setClip(moved);
    details.resize(900, 400);
    details.show();
    // isVisible() is true only once the window is shown too, hence the show and the event pass
    // before the correction is looked at.
    QCoreApplication::processEvents();
    ASSERT_TRUE(details.correction()->isVisible());
    details.undoButton()->click();

    ASSERT_TRUE(test::waitUntil([&] { return journaled("find.retrackUndo") == 1; }));
    const QVariantMap fields = [&] {
        for (auto it = kit.journaled.rbegin(); it != kit.journaled.rend(); ++it)
            if (it->first == "find.retrackUndo") return it->second;
        // With no such record the empty map makes the check of "many" fail instead of reading past
        // the list.
        return QVariantMap();
    }();
    // One find is counted although two rows of matches go back.
    EXPECT_EQ(fields.value("many"), 1);
    QList<std::pair<QString, qint64>> uncorrected;
    for (const auto& tally : usage->tallies)
        if (tally.first == "uncorrected") uncorrected << tally;
    EXPECT_EQ(uncorrected, (QList<std::pair<QString, qint64>>{{"uncorrected", 1}}));
    // The one record puts back the move it names, the recording's copy with it.
    for (const QString& v : {moved.videoID, other})
        EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE video_id=? AND track_id='B'", {v}), 0) << v.toStdString();
}

}  // namespace moment_panel_undo_test
}  // namespace sonark
