/*
 * Checks the pieces that keep a view in step with its data without needless work. ViewBinding
 * gathers changes of watched fields and settings keys into one refresh at the end of the turn,
 * Shown tells whether a value differs from the last one applied, and LatestAsk lets through the
 * answer to the newest question alone. Views that are already gone get neither refreshes nor
 * answers.
 */
#include "model/FieldWrites.h"
#include "screens/kit/LatestAsk.h"
#include "screens/kit/ViewBinding.h"
#include "ui/ScreenKit.h"

#include <QPointer>

namespace sonark {
namespace {

// Stands in for a store that says which settings key changed.
class ViewBindingKeys final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void settingChanged(const QString& key);
};

using ViewBindingTest = test::ScreenTest;

TEST_F(ViewBindingTest, ChangesInOneTurnGiveOneRefreshAndUnwatchedOnesNone) {
    QObject view;
    int refreshes = 0;
    auto* binding = new kit::ViewBinding(&view, [&] { ++refreshes; });
    binding->watch(model.get(), &AppModel::changed, {AppField::searchText, AppField::focusSearch, AppField::showExport});
    ViewBindingKeys keys;
    binding->watchKeys(&keys, &ViewBindingKeys::settingChanged, {QStringLiteral("look")});

    // Fifteen changes of watched fields within one turn.
    for (int i = 0; i < 5; ++i) {
        // The last round leaves "rain 4", the value that is written again further down to show
        // that an equal write asks for nothing.
        writeField(model->searchText).set(QStringLiteral("rain %1").arg(i));
        writeField(model->focusSearch).set(i % 2 == 0);
        writeField(model->showExport).set(i % 2 == 0);
    }
    EXPECT_EQ(refreshes, 0) << "a refresh waits for the end of the turn";
    settle();
    EXPECT_EQ(refreshes, 1);

    // Fields the view does not show: nothing.
    writeField(model->focusClips).set(true);
    writeField(model->searchFieldFocused).set(true);
    settle();
    EXPECT_EQ(refreshes, 1);

    // An equal write is no change, so no refresh either.
    writeField(model->searchText).set(QStringLiteral("rain 4"));
    settle();
    EXPECT_EQ(refreshes, 1);

    // A settings key it reads gives one; another key none.
    emit keys.settingChanged(QStringLiteral("look"));
    emit keys.settingChanged(QStringLiteral("look"));
    // Two signals for the watched key fall in one turn and merge, and this key isn't watched, so
    // the count goes from 1 to 2.
    emit keys.settingChanged(QStringLiteral("scanLanes"));
    settle();
    EXPECT_EQ(refreshes, 2);
}

TEST_F(ViewBindingTest, AViewGoneBeforeItsTurnIsNotRefreshed) {
    auto* view = new QObject;
    int refreshes = 0;
    auto* binding = new kit::ViewBinding(view, [&] { ++refreshes; });
    binding->watch(model.get(), &AppModel::changed, {AppField::searchText});
    writeField(model->searchText).set(QStringLiteral("gone"));
    // The view goes while its refresh is still waiting. The first settle shows that the waiting
    // one is dropped, the write after it that the model no longer reaches the binding.
    delete view;
    settle();
    writeField(model->searchText).set(QStringLiteral("still gone"));
    settle();
    EXPECT_EQ(refreshes, 0);
}

TEST_F(ViewBindingTest, RefreshNowTakesThePendingAskWithIt) {
    QObject view;
    int refreshes = 0;
    kit::ViewBinding binding(&view, [&] { ++refreshes; });
    binding.refreshLater();
    // If the waiting ask were left in place, settle would run it as well and the count would be 2.
    binding.refreshNow();
    settle();
    EXPECT_EQ(refreshes, 1);
}

TEST(ShownValueTest, OnlyADifferentValueIsApplied) {
    struct Texts {
        QString title;
        bool enabled = false;
        // Compares both members, so a change of enabled alone, with the same title, counts as a
        // new value.
        bool operator==(const Texts&) const = default;
    };
    kit::Shown<Texts> shown;
    EXPECT_TRUE(shown.update({"Home", true}));
    EXPECT_FALSE(shown.update({"Home", true}));
    EXPECT_TRUE(shown.update({"Home", false}));
    // After this the value last applied no longer counts, so the same {"Home", false} is reported
    // as new once more.
    shown.forget();
    EXPECT_TRUE(shown.update({"Home", false}));
}

TEST(LatestAskTest, OnlyTheLatestAskOfALiveViewIsAnswered) {
    kit::LatestAsk asks;
    auto view = std::make_unique<QObject>();
    QStringList shown;
    // answer wraps the callback. Asking again makes the earlier wrapper stale, whatever order the
    // two are called in.
    auto first = asks.answer(view.get(), [&](const QString& rows) { shown << rows; });
    auto second = asks.answer(view.get(), [&](const QString& rows) { shown << rows; });
    // The older answer arrives last: it is dropped.
    second(QStringLiteral("second"));
    first(QStringLiteral("first"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("second")});

    auto third = asks.answer(view.get(), [&](const QString& rows) { shown << rows; });
    // The third was still the latest ask here, so it is forget alone that makes its answer stale.
    asks.forget();
    third(QStringLiteral("after forget"));

    auto fourth = asks.answer(view.get(), [&](const QString& rows) { shown << rows; });
    // The fourth is the latest ask and nothing was forgotten; the dead view alone stops it.
    view.reset();
    fourth(QStringLiteral("view gone"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("second")});

    // A guard that is gone makes its tickets stale too.
    kit::LatestAsk::Ticket orphan;
    {
        kit::LatestAsk shortLived;
        orphan = shortLived.ask(nullptr);
        // Asked without a view, the ticket is current all the same: a null view isn't taken for
        // one that was destroyed.
        EXPECT_TRUE(orphan.current());
    }
    // The ticket has outlived its guard, so its answer can't depend on the guard still being in
    // memory.
    EXPECT_FALSE(orphan.current());
}

}  // namespace
}  // namespace sonark

#include "ViewBindingTest.moc"
