// The model hands the open library to the link traffic and stores it at exit:
// a port over the links layer's own counter, on a real library.
#include "index/IndexLinks.h"
#include "index/IndexSources.h"
#include "links/LinkTraffic.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

namespace sonark::link_traffic_exit_test {

using test::waitUntil;

// The links the model sees: only the traffic is real.
class TrafficLinks final : public SharedLinksPort {
public:
    explicit TrafficLinks(std::shared_ptr<links::LinkTraffic> traffic) : traffic_(std::move(traffic)) {}
    bool available() const override { return true; }
    std::optional<QUrl> linkAddress(const QString&) const override { return std::nullopt; }
    QList<SourceRow> linksDueForListing(const QList<SourceRow>&, double) const override { return {}; }
    void forgetLink(const QString& sourceID) override { traffic_->forget(sourceID); }
    void useIndex(const std::shared_ptr<Index>& index) override { traffic_->setIndex(index); }
    void flushTraffic() override { traffic_->flush(); }

private:
    std::shared_ptr<links::LinkTraffic> traffic_;
};

QCoro::Task<void> startForTraffic(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> starting = model->start();
    co_await guard(std::move(starting));
    *done = true;
}

class LinkTrafficExit : public test::LibraryTest {
protected:
    LinkTrafficExit() {
        SourceRow row;
        row.id = QStringLiteral("l-1");
        row.kind = SourceRow::Kind::dropboxLink;
        row.name = QStringLiteral("Shared");
        index->links().saveLink(row, QStringLiteral("0badc0de"), true, std::nullopt);
        kit.services.openIndex = [this](const QString&) { return index; };
        kit.services.links = std::make_shared<TrafficLinks>(traffic);
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = dir.path();
        model->runnerHeld = true;
    }
    qint64 stored() { return index->sources().source(QStringLiteral("l-1"))->link->requests; }

    test::ModelKit kit;
    std::shared_ptr<links::LinkTraffic> traffic =
        std::make_shared<links::LinkTraffic>(links::LinkTraffic::Parts{kit.clock, {}});
    std::unique_ptr<AppModel> model;
};

TEST_F(LinkTrafficExit, TheOpenLibraryIsUsedAndTheExitStoresTheLastCounts) {
    // Before start-up: no library, nothing scheduled.
    traffic->count(QStringLiteral("l-1"), 2, 20);
    EXPECT_TRUE(kit.clock->sleepLog().empty());

    bool started = false;
    spawnMain(model.get(), [this, &started](TaskGuard guard) { return startForTraffic(std::move(guard), model.get(), &started); });
    ASSERT_TRUE(waitUntil([&] { return started; }));
    ASSERT_TRUE(model->index());

    // A count a second before the exit steps: in the row when they return,
    // the scheduled store still waiting.
    traffic->count(QStringLiteral("l-1"), 1, 10);
    ASSERT_TRUE(kit.clock->waitForSleepers(1));
    kit.clock->advance(1);
    model->exitSteps();
    EXPECT_EQ(stored(), 3);
    EXPECT_EQ(index->sources().source(QStringLiteral("l-1"))->link->bytes, 30);

    // Closed (a restore closes it before it opens again): nothing is written
    // into the old library.
    writeField(model->index).set(nullptr);
    traffic->count(QStringLiteral("l-1"), 4, 0);
    traffic->flush();
    EXPECT_EQ(stored(), 3);
}

}  // namespace sonark::link_traffic_exit_test
