// The links state of the model (ids, walks, traffic tick) after reloads and
// the runtime's callbacks; opening, reusing and closing the add-a-link sheet,
// the clipboard's offer, and the lookup of a link already added.
#include "model/links/ModelLinksKit.h"

#include <QPromise>

namespace sonark::test::model_links_state {

using namespace model_links_kit;

// Writes a link source straight into the index, with no sheet and no request to the client.
// Callers follow it with k.reload() before they look at the model. The path is the same for each
// row, so rows differ by id, hash and name only.
void saveLinkRow(Index& index, const QString& id, const QString& hash, const QString& name = QStringLiteral("Shoot")) {
    SourceRow row;
    row.id = id;
    row.kind = SourceRow::Kind::dropboxLink;
    row.name = name;
    row.path = QStringLiteral("/link");
    index.links().saveLink(row, hash, true, std::nullopt);
}

// Counts the changes of one field of the links state.
struct FieldCount {
    // Counting starts here, so changes made before the counter exists are not in n. The comparison
    // adds 1 for the watched field and 0 for another one. The lambda holds this, so the counter
    // has to stay where it was built.
    FieldCount(LinksState& state, LinksField field) {
        QObject::connect(&state, &LinksState::changed, &context, [this, field](LinksField f) { n += f == field; });
    }
    // Receiver of the connection: when the counter goes out of scope this object is destroyed and
    // the connection ends with it, even though the state lives on.
    QObject context;
    int n = 0;
};

TEST(ModelLinksState, IdsAndWalksFollowReloadsAndTheListings) {
    LinksModel k;
    LinksState& state = k.model->linksState();
    EXPECT_TRUE(state.ids().isEmpty());
    saveLinkRow(k.index(), QStringLiteral("l-a"), QStringLiteral("aaaaaaaa"));
    saveLinkRow(k.index(), QStringLiteral("l-b"), QStringLiteral("bbbbbbbb"));
    k.reload();
    // In the order of the model's sources.
    QStringList order;
    // The expected order is read from the model instead of being written out, so the test does not
    // depend on which of the two rows comes first.
    for (const SourceRow& source : k.model->sources()) order << source.id;
    EXPECT_EQ(state.ids(), order);
    // Without the size, two empty lists would compare equal and the check above would pass with
    // nothing loaded.
    EXPECT_EQ(state.ids().size(), 2);

    // A walk's count arrives from another thread, posted to the main thread.
    FieldCount walks(state, LinksField::walking);
    k.offThread([&] { k.runtime->listings().noteWalking(5, QStringLiteral("l-a")); });
    // The whole map is compared: l-b is a link source too, but has no entry as long as no walk was
    // noted for it.
    ASSERT_TRUE(waitUntil([&] { return state.walking() == std::map<QString, int>{{QStringLiteral("l-a"), 5}}; }));
    EXPECT_EQ(walks.n, 1);
    // A count of a key that is no link source changes nothing and tells nobody.
    k.offThread([&] { k.runtime->listings().noteWalking(3, QStringLiteral("preview")); });
    // That nothing happens cannot be waited for, so this condition is true from the start. The
    // processEvents below runs what was posted to the main thread; without it the count could look
    // unchanged only because the call was still queued.
    ASSERT_TRUE(waitUntil([] { return true; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(walks.n, 1);
    // The walk's end takes its entry away.
    k.offThread([&] { k.runtime->listings().noteWalking(std::nullopt, QStringLiteral("l-a")); });
    ASSERT_TRUE(waitUntil([&] { return state.walking().empty(); }));
    // One change for the count of 5 and one for the removal; the ignored key in between added
    // none.
    EXPECT_EQ(walks.n, 2);

    // Removing the last links leaves no id and no walk.
    k.offThread([&] { k.runtime->listings().noteWalking(7, QStringLiteral("l-b")); });
    // This walk is never ended by a nullopt, so the empty map at the end of the test can only come
    // from the sources being gone after the reload.
    ASSERT_TRUE(waitUntil([&] { return state.walking().size() == 1; }));
    k.index().sources().removeSource(QStringLiteral("l-a"));
    k.index().sources().removeSource(QStringLiteral("l-b"));
    k.reload();
    EXPECT_TRUE(state.ids().isEmpty());
    EXPECT_TRUE(state.walking().empty());
}

TEST(ModelLinksState, EveryTrafficChangeBumpsTheTick) {
    LinksModel k;
    LinksState& state = k.model->linksState();
    FieldCount ticks(state, LinksField::trafficTick);
    // Counting calls back at most once a second: two counts a second apart
    // are two changes.
    k.offThread([&] { k.runtime->traffic()->count(QStringLiteral("l-a"), 1, 10); });
    // The fake clock moves 1.5 s, past the limit of one call a second, so the second count gets a
    // callback of its own without the test having to sleep.
    k.kit.clock->advance(1.5);
    k.offThread([&] { k.runtime->traffic()->count(QStringLiteral("l-a"), 1, 10); });
    ASSERT_TRUE(waitUntil([&] { return state.trafficTick() == 2; }));
    // The tick and the number of signals agree at 2: no step went unannounced and none was
    // announced twice.
    EXPECT_EQ(ticks.n, 2);
}

// Of the four setNote calls two change something: the first text (1) and its removal (2). Setting
// the same text again and clearing a note that never existed emit nothing.
TEST(ModelLinksState, NotesAreSetAndRemovedSilentlyWhenEqual) {
    LinksModel k;
    LinksState& state = k.model->linksState();
    FieldCount notes(state, LinksField::notes);
    state.setNote(QStringLiteral("l-a"), QStringLiteral("Listed 4 videos"));
    state.setNote(QStringLiteral("l-a"), QStringLiteral("Listed 4 videos"));
    state.setNote(QStringLiteral("l-b"), QString());
    EXPECT_EQ(notes.n, 1);
    state.setNote(QStringLiteral("l-a"), QString());
    EXPECT_TRUE(state.notes().empty());
    EXPECT_EQ(notes.n, 2);
}

// --- the sheet ---

TEST(ModelLinksSheet, PastesThatAreTakenAndThoseThatAreNot) {
    const QString link = folderLink(QStringLiteral("abc"));
    // One space, 19,999 x and "yz" make 20,002 characters. Cutting first keeps the space and the
    // x, and trimming then leaves 19,999 x. Trimming first would let the y through, so this case
    // fixes the order of the two steps.
    const QString longPaste = QStringLiteral(" ") + QString(19'999, u'x') + QStringLiteral("yz");  // 20,002 characters
    const struct {
        const char* what;
        std::optional<QString> paste;
        bool taken;
        QString text;  // the sheet's text when taken
    } cases[] = {
        {"nothing", std::nullopt, false, {}},
        {"spaces and newlines", QStringLiteral("  \n\t \n"), false, {}},
        {"a link with spaces around it", QStringLiteral("\n ") + link + QStringLiteral("  "), true, link},
        {"over 20,000 characters: the first 20,000, trimmed", longPaste, true, QString(19'999, u'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case, so a sheet opened by one paste cannot be mistaken for the
        // result of the next.
        LinksModel k;
        k.client->answer(link, metaOf(true, QStringLiteral("Shoot")));
        EXPECT_EQ(acceptPastedLink(*k.model, c.paste), c.taken);
        const std::shared_ptr<LinkSheetModel> sheet = k.model->linksState().linkSheet();
        // The returned flag and the sheet must agree: a refused paste opens no sheet at all, not
        // an empty one.
        ASSERT_EQ(sheet != nullptr, c.taken);
        if (sheet) {
            EXPECT_EQ(sheet->text(), c.text);
        }
    }
}

TEST(ModelLinksSheet, OpeningAgainKeepsOrReplacesTheText) {
    LinksModel k;
    const QString first = folderLink(QStringLiteral("one"));
    const QString second = folderLink(QStringLiteral("two"));
    k.client->answer(first, metaOf(true, QStringLiteral("One")));
    k.client->answer(second, metaOf(true, QStringLiteral("Two")));
    openLinkSheet(*k.model, first);
    const std::shared_ptr<LinkSheetModel> sheet = k.model->linksState().linkSheet();
    ASSERT_TRUE(sheet);
    // The first check must be over before the calls are counted below; otherwise its own requests
    // could pass for the check of the second link.
    ASSERT_TRUE(waitUntil([&] { return sheet->checkTask().isFinished(); }));
    sheet->setPassword(QStringLiteral("secret"));
    const int calls = k.client->calls();

    // No text: the shown sheet stays as it is.
    openLinkSheet(*k.model);
    EXPECT_EQ(k.model->linksState().linkSheet(), sheet);
    EXPECT_EQ(sheet->text(), first);
    EXPECT_EQ(sheet->password(), QStringLiteral("secret"));

    // Text: it replaces the sheet's, the password goes and the link is checked.
    openLinkSheet(*k.model, QStringLiteral(" ") + second);
    // The same object is reused with new text, so whoever holds the pointer still has the sheet
    // that is shown.
    EXPECT_EQ(k.model->linksState().linkSheet(), sheet);
    EXPECT_EQ(sheet->text(), second);
    EXPECT_TRUE(sheet->password().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sheet->checkTask().isFinished() && sheet->preview(); }));
    EXPECT_GT(k.client->calls(), calls);
    EXPECT_EQ(sheet->preview()->meta.name, QStringLiteral("Two"));
}

// A clipboard that answers when the test says.
struct HeldClipboard {
    std::shared_ptr<QPromise<std::optional<QString>>> promise = std::make_shared<QPromise<std::optional<QString>>>();
    HeldClipboard() { promise->start(); }
    // The result goes in before finish(), because a finished future takes no more results and
    // finish() is what lets the waiting coroutine go on. Call it once per object.
    void give(std::optional<QString> text) {
        promise->addResult(std::move(text));
        promise->finish();
    }
};
// The future is a parameter by value and so lives in the coroutine's frame. The lambda that calls
// this is no coroutine itself, so its capture is not needed while the answer is awaited.
QCoro::Task<std::optional<QString>> awaitHeld(QFuture<std::optional<QString>> answer) {
    std::optional<QString> text = co_await answer;
    co_return text;
}

TEST(ModelLinksSheet, AnEmptySheetOffersADropboxLinkFromTheClipboard) {
    const QString link = folderLink(QStringLiteral("clip"));
    const struct {
        const char* what;
        QString clipboard;
        bool typedFirst;
        QString text;  // the sheet's text in the end
        bool checked;
    } cases[] = {
        {"a Dropbox link is taken and checked", QStringLiteral(" ") + link + QStringLiteral("\n"), false, link, true},
        {"another site's link is left", QStringLiteral("https://example.com/video.mov"), false, {}, false},
        {"what the user typed meanwhile wins", link, true, QStringLiteral("typed"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinksModel k;
        // The client could answer in each case, so zero calls at the end means that the sheet did
        // not ask.
        k.client->answer(link, metaOf(true, QStringLiteral("Clip")));
        k.clipboard->setText(c.clipboard);
        openLinkSheet(*k.model);
        const std::shared_ptr<LinkSheetModel> sheet = k.model->linksState().linkSheet();
        ASSERT_TRUE(sheet);
        // The clipboard's answer is held until the user typed (or not).
        HeldClipboard held;
        // Put in place before the events below are processed. A call gets the same future, which
        // has no answer until held.give(), so the typing can be placed between the sheet's opening
        // and the clipboard's answer.
        writeField(sheet->clipboard).set([future = held.promise->future()] { return awaitHeld(future); });
        waitUntil([] { return true; });
        QCoreApplication::processEvents();
        if (c.typedFirst) sheet->setText(QStringLiteral("typed"));
        // The text goes through readPasteboardLink, not raw, so the cases also cover how that
        // function judges the clipboard, including the space and newline around the link.
        held.give(readPasteboardLink(*k.clipboard));
        // Only the checked case has a preview to wait for. For the others this holds at once, and
        // the five rounds of events give an unwanted change of the text the chance to show before
        // it is compared.
        ASSERT_TRUE(waitUntil([&] { return !c.checked || sheet->preview().has_value(); }));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(sheet->text(), c.text);
        EXPECT_EQ(k.client->calls() > 0, c.checked);
    }
}

TEST(ModelLinksSheet, ClosingDuringTheCheckOrTheCountEndsBoth) {
    for (const bool duringCount : {false, true}) {
        SCOPED_TRACE(duringCount ? "during the count" : "during the check");
        LinksModel k;
        const QString link = folderLink(QStringLiteral("slow"));
        k.client->answer(link, metaOf(true, QStringLiteral("Slow")));
        // With false the client stops in the check of the link, with true in the count that
        // follows it.
        k.client->hold(duringCount);
        openLinkSheet(*k.model, link);
        // This pointer keeps the sheet alive after the model has let go of it, so its closed state
        // and its preview can still be read.
        const std::shared_ptr<LinkSheetModel> sheet = k.model->linksState().linkSheet();
        ASSERT_TRUE(sheet);
        // Closing before the client is inside the held call would test a sheet that has nothing
        // running.
        ASSERT_TRUE(waitUntil([&] { return k.client->reachedHold(); }));
        const TaskHandle check = sheet->checkTask();
        const TaskHandle walk = sheet->walkTask();
        closeLinkSheet(*k.model);
        EXPECT_FALSE(k.model->linksState().linkSheet());
        EXPECT_TRUE(sheet->isClosed());
        // Closing does not wait for the tasks: right after it a task may be merely cancelled while
        // its client call is still held. Both must be finished once letGo() has released that
        // call.
        EXPECT_TRUE(check.isFinished() || check.isCancelled());
        EXPECT_TRUE(walk.isFinished() || walk.isCancelled());
        k.client->letGo();
        ASSERT_TRUE(waitUntil([&] { return check.isFinished() && walk.isFinished(); }));
        // A late answer shows nothing.
        EXPECT_FALSE(sheet->preview().has_value());
    }
}

// The outer optional tells whether the lookup has answered, the inner one whether it found a
// source. A caller can thus wait for an answer that says "none". The arguments are taken by value
// because the coroutine may outlive the call that started it.
QCoro::Task<void> lookUp(QPointer<AppModel> model, QString link, std::optional<std::optional<SourceRow>>* out) {
    QCoro::Task<std::optional<SourceRow>> looking = existingLinkSource(model, std::move(link));
    std::optional<SourceRow> found = co_await std::move(looking);
    *out = found;
}

TEST(ModelLinksSheet, TheLookupOfALinkAlreadyAdded) {
    LinksModel k;
    const QString link = folderLink(QStringLiteral("here"));
    saveLinkRow(k.index(), QStringLiteral("l-here"), canonicalHash(link), QStringLiteral("Here"));
    // This row stands for a source whose secret holds no URL; the text without a URL below finds
    // it under the hash "none".
    saveLinkRow(k.index(), QStringLiteral("l-none"), QStringLiteral("none"), QStringLiteral("No URL"));
    k.putSecret(LinkItem::url, QStringLiteral("l-here"), link);
    k.putSecret(LinkItem::url, QStringLiteral("l-none"), QStringLiteral("not a link"));
    k.reload();
    // Runs one lookup on the main thread and gives the id it found. The coroutine writes into the
    // local answer, so the function has to wait for it before returning. "Not found" and "no
    // answer" both give nullopt; the EXPECT inside tells them apart.
    auto look = [&](const QString& text) {
        std::optional<std::optional<SourceRow>> answer;
        spawnMain(k.model.get(), [m = QPointer<AppModel>(k.model.get()), text, &answer](TaskGuard) {
            return lookUp(m, text, &answer);
        });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer && *answer ? std::optional<QString>((*answer)->id) : std::nullopt;
    };
    EXPECT_EQ(look(link), QStringLiteral("l-here"));
    EXPECT_EQ(look(QStringLiteral("%%% no url")), QStringLiteral("l-none"));
    EXPECT_EQ(look(folderLink(QStringLiteral("elsewhere"))), std::nullopt);
    // The keyring cannot answer: no verdict, the link counts as there.
    k.store->unavailable = true;
    EXPECT_EQ(look(link), QStringLiteral("l-here"));
    // The store answers again, so the nullopt below comes from the missing item and not from a
    // keyring that fails.
    k.store->unavailable = false;
    // Its link item gone: not reported (adding it relinks that source).
    k.putSecret(LinkItem::url, QStringLiteral("l-here"), std::nullopt);
    EXPECT_EQ(look(link), std::nullopt);
}

}  // namespace sonark::test::model_links_state
