// The link picker as opened over a real library: which videos it shows and
// in what order, how each video's tick follows the picks and its status, the
// select and folder verbs, the tally and whether anything changed.
#include "model/links/LinkPickerKit.h"

namespace sonark::test::link_picker_test {

using namespace link_picker_kit;

// --- opening -------------------------------------------------------------------------

TEST(LinkPickerOpen, ShowsTheLinksVideosButTheMissingOnesWithTheStoredChoice) {
    PickerModel k;
    // The videos go in as one plain, one missing and one already indexed, so the key list expected
    // below shows that only the missing one is dropped.
    k.gigWith({{.key = QStringLiteral("a"), .size = 5},
               {.key = QStringLiteral("b"), .status = VideoStatus::missing},
               {.key = QStringLiteral("c"), .size = 7, .status = VideoStatus::indexed}},
              3 * GB);
    // This untick by hand is stored before the picker opens, so it has to come back as part of the
    // opening state.
    k.addByHand(gig, QStringLiteral("a"), false);
    // A pick the size rule made (not by hand) is not read back as a tick by hand.
    k.db().run("INSERT INTO link_picks(source_id, file_id, picked, by_hand, size, decided_at) VALUES(?, 'c', 1, 0, 7, 1)",
               {gig});
    const std::shared_ptr<LinkPickerModel> picker = k.open();
    ASSERT_TRUE(picker);
    QStringList keys;
    for (const VideoRow& v : picker->videos()) keys << LinkPickerModel::keyOf(v);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    // The limit and the single entry for "a" are all that is expected. The row stored for "c" has
    // by_hand 0, so an entry for "c" here would mean a pick by the size rule had been taken for
    // one by hand.
    const LinkPicks stored{3 * GB, {{QStringLiteral("a"), false}}};
    EXPECT_EQ(picker->initial(), stored);
    // Right after opening, the current picks equal the initial ones, which is the baseline
    // hasChanges compares against.
    EXPECT_EQ(picker->picks(), stored);
    EXPECT_EQ(picker->source().id, gig);
    EXPECT_EQ(picker->source().name, QStringLiteral("Gig"));
}

TEST(LinkPickerOpen, NothingShowsWithoutAnIndexOrForAnotherKind) {
    PickerModel k;
    k.gigWith({{.key = QStringLiteral("a")}});
    // A source of kind 'videos' is in the library and enabled, so its kind is what keeps the
    // picker from opening.
    k.db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('f1', 'videos', 'F', '/f', 1, 1)");
    k.reload();
    EXPECT_FALSE(k.open(QStringLiteral("f1")));
    // The row is fetched while the index is still set, so the ask below has a real link and lacks
    // only the index.
    const SourceRow link = k.source(gig);
    writeField(k.model->index).set(nullptr);
    // Without an index there is nothing to read, so the handle comes back already finished and no
    // waiting is needed before the state is checked.
    EXPECT_TRUE(k.model->openLinkPicker(link).isFinished());
    EXPECT_FALSE(k.model->linksState().linkPicker());
}

TEST(LinkPickerOpen, TheLatestAskWinsAndEachOpeningIsNew) {
    PickerModel k;
    k.addLinkSource(QStringLiteral("l-other001"), QStringLiteral("Other"));
    k.gigWith({{.key = QStringLiteral("a")}});
    // Both read at once; whichever ends first, only the second shows.
    const TaskHandle first = k.model->openLinkPicker(k.source(QStringLiteral("l-other001")));
    // Asked before the first reading is waited for, so the two overlap and the first one's result
    // must be thrown away whenever it arrives.
    const TaskHandle second = k.model->openLinkPicker(k.source(gig));
    k.waitFor(first);
    // Both handles are waited for before looking. Otherwise a late result of the first ask could
    // replace the shown picker after the check had passed.
    k.waitFor(second);
    const std::shared_ptr<LinkPickerModel> shown = k.model->linksState().linkPicker();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->source().id, gig);
    // Opening the same link again must build a new picker with its own id, even though the earlier
    // one is still held here in shown.
    const std::shared_ptr<LinkPickerModel> again = k.open();
    ASSERT_TRUE(again);
    EXPECT_NE(again->id(), shown->id());
    k.model->closeLinkPicker();
    EXPECT_FALSE(k.model->linksState().linkPicker());
}

TEST(LinkPickerOpen, ASourceRemovedWhileReadingShowsNothing) {
    PickerModel k;
    k.gigWith({{.key = QStringLiteral("a")}});
    // A copy of the row is taken first, since the sources are emptied further down.
    const SourceRow link = k.source(gig);
    // The reading ends on a later turn, after the model lost the source.
    const TaskHandle opening = k.model->openLinkPicker(link);
    // The order matters: the list is emptied after the ask has started and before its end is
    // waited for, so the source is gone by the time the reading hands over its result.
    writeField(k.model->sources).set(QList<SourceRow>{});
    k.waitFor(opening);
    EXPECT_FALSE(k.model->linksState().linkPicker());
}

TEST(LinkPickerOrder, ByPathAsComposedTextNewestCreatedFirstOnATie) {
    // Two spellings of one visible name: U+00E9 as a single character, and a plain "e" followed by
    // the combining accent U+0301. Both must compare as the same path.
    const QString composed = QStringLiteral("caf\u00e9/1.mov");
    const QString decomposed = QStringLiteral("cafe\u0301/1.mov");
    PickerModel k;
    // The older of each tied pair is put in first, so insertion order can't pass for the expected
    // order. The accented pair also tells composed from raw comparison: raw, "e" sorts before
    // U+00E9 and "nfd" would lead, but as one path the tie falls to the creation time, 6 before 5,
    // and "nfc" leads.
    k.gigWith({{.key = QStringLiteral("old"), .relPath = QStringLiteral("same.mov"), .created = 10},
               {.key = QStringLiteral("new"), .relPath = QStringLiteral("same.mov"), .created = 20},
               {.key = QStringLiteral("lower"), .relPath = QStringLiteral("a.mov")},
               {.key = QStringLiteral("upper"), .relPath = QStringLiteral("B.mov")},
               {.key = QStringLiteral("nfd"), .relPath = decomposed, .created = 5},
               {.key = QStringLiteral("nfc"), .relPath = composed, .created = 6},
               {.key = QStringLiteral("after"), .relPath = QStringLiteral("cafe/1.mov")}});
    const std::shared_ptr<LinkPickerModel> picker = k.open();
    ASSERT_TRUE(picker);
    QStringList keys;
    for (const VideoRow& v : picker->videos()) keys << LinkPickerModel::keyOf(v);
    // Upper case before lower; "café" composed or not is one path, after
    // "cafe/"; ties newest created first.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("upper"), QStringLiteral("lower"), QStringLiteral("after"),
                                 QStringLiteral("nfc"), QStringLiteral("nfd"), QStringLiteral("new"),
                                 QStringLiteral("old")}));
}

// --- ticks ---------------------------------------------------------------------------

TEST(LinkPickerTicks, TheLimitAndTicksByHand) {
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    // Each case gives a limit and entries by hand, then the sizes and expected ticks of "a" and
    // "b". An entry by hand decides first; without one, a video is ticked when its size is at most
    // the limit, or when the limit is zero or less.
    const struct {
        const char* what;
        qint64 limit;
        std::map<QString, bool> byHand;
        qint64 sizeA, sizeB;
        bool tickA, tickB;
    } cases[] = {
        {"at the limit ticked, one byte over not", GB, {}, GB, GB + 1, true, false},
        {"no limit ticks all", 0, {}, 40 * GB, 1, true, true},
        {"a negative limit is none", -5, {}, 40 * GB, 1, true, true},
        {"by hand wins both ways", GB, {{a, false}, {b, true}}, 1, 5 * GB, false, true},
        {"by hand survives a larger limit", 16 * GB, {{a, false}, {b, true}}, 1, 5 * GB, false, true},
        {"by hand survives no limit", 0, {{a, false}}, 1, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PickerModel k;
        // Here "b" is stored as skipped with the notChosen reason. Such a video can still be
        // chosen, unlike one skipped for another reason, so its tick follows the limit and the
        // entries like that of "a".
        k.gigWith({{.key = a, .size = c.sizeA}, {.key = b, .size = c.sizeB, .status = VideoStatus::skipped, .reason = notChosen}},
                  GB);
        const std::shared_ptr<LinkPickerModel> picker = k.open();
        ASSERT_TRUE(picker);
        // setPicks replaces the limit and the whole map at once, so the GB limit stored for the
        // link no longer has a say.
        picker->setPicks(LinkPicks{c.limit, c.byHand});
        EXPECT_EQ(PickerModel::ticked(*picker, a), c.tickA);
        EXPECT_EQ(PickerModel::ticked(*picker, b), c.tickB);
        // A tally is the number of ticked videos and the sum of their bytes. For "by hand wins
        // both ways" only "b" is ticked, which gives 1 video and 5 * GB.
        const LinkPickerModel::Tally expected{qint64(c.tickA) + qint64(c.tickB),
                                              (c.tickA ? c.sizeA : 0) + (c.tickB ? c.sizeB : 0)};
        EXPECT_EQ(picker->tally(), expected);
    }
}

TEST(LinkPickerTicks, ToggleFlipsByHandAndKeepsTheEntry) {
    PickerModel k;
    // At 10 bytes the video is under the limit, so it opens ticked without an entry and the first
    // toggle has to untick it.
    k.gigWith({{.key = QStringLiteral("a"), .size = 10}}, GB);
    const std::shared_ptr<LinkPickerModel> picker = k.open();
    ASSERT_TRUE(picker);
    int changes = 0;
    // The counter goes up once for each changed signal, whichever field the signal names.
    QObject::connect(picker.get(), &LinkPickerModel::changed, picker.get(), [&](LinkPickerField) { ++changes; });
    // One row serves both toggles. The second still flips the tick back, so the state comes from
    // the picks and not from the row passed in.
    const VideoRow a = PickerModel::row(*picker, QStringLiteral("a"));
    picker->toggle(a);
    EXPECT_FALSE(picker->isPicked(a));
    picker->toggle(a);
    EXPECT_TRUE(picker->isPicked(a));
    // Back where the limit has it, the entry stays.
    EXPECT_EQ(picker->picks().byHand, (std::map<QString, bool>{{QStringLiteral("a"), true}}));
    EXPECT_EQ(changes, 2);
    // An equal value is stored silently.
    picker->setPicks(picker->picks());
    EXPECT_EQ(changes, 2);
}

// A video read already shows ticked and one skipped for another reason
// unticked, whatever the picks say; neither moves with a toggle, select or
// folder verb; only the read one counts in the tally.
TEST(LinkPickerTicks, LockedVideosIgnoreEveryVerb) {
    const QString read = QStringLiteral("read"), failed = QStringLiteral("failed"), open = QStringLiteral("open");
    // The verbs run one at a time, each on a fresh picker. The first two aim straight at a locked
    // video, the others reach the locked ones through everything or through a folder.
    const std::function<void(LinkPickerModel&)> verbs[] = {
        [&](LinkPickerModel& p) { p.toggle(PickerModel::row(p, read)); },
        [&](LinkPickerModel& p) { p.toggle(PickerModel::row(p, failed)); },
        [](LinkPickerModel& p) { p.selectNone(); },
        [](LinkPickerModel& p) { p.selectAll(); },
        [](LinkPickerModel& p) { p.applyFolderVerb(LinkFolderVerb::skip, QStringLiteral("f")); },
        [](LinkPickerModel& p) { p.applyFolderVerb(LinkFolderVerb::readAll, QStringLiteral("f")); },
        [](LinkPickerModel& p) { p.applyFolderVerb(LinkFolderVerb::readOnly, QStringLiteral("g")); },
    };
    for (std::size_t i = 0; i < std::size(verbs); ++i) {
        SCOPED_TRACE(i);
        PickerModel k;
        // Folder "f" holds the two locked videos and "g" the only open one, so skip and readAll on
        // "f" find nothing to move, while readOnly on "g" would untick the read one if it weren't
        // locked.
        k.gigWith({{.key = read, .size = 3, .status = VideoStatus::indexed, .relPath = QStringLiteral("f/r.mov")},
                   {.key = failed, .size = 5, .status = VideoStatus::skipped, .reason = QStringLiteral("Couldn't read it."),
                    .relPath = QStringLiteral("f/x.mov")},
                   {.key = open, .size = 7, .relPath = QStringLiteral("g/o.mov")}});
        // The stored entries contradict both locks: the read video is unticked by hand and the
        // failed one ticked. The status must win over them for the tick shown.
        k.addByHand(gig, read, false);
        k.addByHand(gig, failed, true);
        const std::shared_ptr<LinkPickerModel> picker = k.open();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->choosable().size(), 1u);
        verbs[i](*picker);
        EXPECT_TRUE(PickerModel::ticked(*picker, read));
        EXPECT_FALSE(PickerModel::ticked(*picker, failed));
        // The contradicting entries are left in the map as stored. A verb neither corrects nor
        // removes them.
        EXPECT_EQ(picker->picks().byHand.at(read), false);
        EXPECT_EQ(picker->picks().byHand.at(failed), true);
        const LinkPickerModel::Tally t = picker->tally();
        // Whether the open video is ticked depends on the verb, so it is asked of the picker. The
        // read video gives 1 and 3 bytes in every case, and the open one raises that to 2 and 10,
        // as after selectAll.
        const bool openTicked = PickerModel::ticked(*picker, open);
        EXPECT_EQ(t, (LinkPickerModel::Tally{1 + qint64(openTicked), 3 + (openTicked ? 7 : 0)}));
    }
}

TEST(LinkPickerTicks, FolderVerbsWorkOnTheChoosableVideos) {
    // Keys by folder: top, "a", "a/b", "ab" (not inside "a"), and a read one in "a".
    const QStringList keys{QStringLiteral("top"), QStringLiteral("inA"), QStringLiteral("inAB"), QStringLiteral("inAb2"),
                           QStringLiteral("readA")};
    // The afterwards map is compared whole, so a missing entry counts too. readOnly writes an
    // entry for every choosable video, true inside the folder and false outside. skip and readAll
    // write only inside it: skipping "a/b" adds "inAB" and leaves "inA" without an entry.
    const struct {
        const char* what;
        LinkFolderVerb verb;
        QString folder;
        std::map<QString, bool> start;
        std::map<QString, bool> byHand;  // afterwards, of the choosable ones
    } cases[] = {
        {"read only a folder and below", LinkFolderVerb::readOnly, QStringLiteral("a"), {},
         {{QStringLiteral("top"), false}, {QStringLiteral("inA"), true}, {QStringLiteral("inAB"), true}, {QStringLiteral("inAb2"), false}}},
        {"skip a subfolder, the rest as it was", LinkFolderVerb::skip, QStringLiteral("a/b"), {{QStringLiteral("top"), false}},
         {{QStringLiteral("top"), false}, {QStringLiteral("inAB"), false}}},
        {"read all of a folder, the rest as it was", LinkFolderVerb::readAll, QStringLiteral("a"), {{QStringLiteral("inAb2"), false}},
         {{QStringLiteral("inA"), true}, {QStringLiteral("inAB"), true}, {QStringLiteral("inAb2"), false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PickerModel k;
        // "ab/3.mov" begins with the letter "a" but lies outside folder "a", so a plain prefix
        // match on the path would fail here. The indexed "a/4.mov" is inside and must still get no
        // entry.
        k.gigWith({{.key = keys[0], .relPath = QStringLiteral("t.mov")},
                   {.key = keys[1], .relPath = QStringLiteral("a/1.mov")},
                   {.key = keys[2], .relPath = QStringLiteral("a/b/2.mov")},
                   {.key = keys[3], .relPath = QStringLiteral("ab/3.mov")},
                   {.key = keys[4], .status = VideoStatus::indexed, .relPath = QStringLiteral("a/4.mov")}});
        const std::shared_ptr<LinkPickerModel> picker = k.open();
        ASSERT_TRUE(picker);
        picker->setPicks(LinkPicks{0, c.start});
        picker->applyFolderVerb(c.verb, c.folder);
        EXPECT_EQ(picker->picks().byHand, c.byHand);
    }
}

TEST(LinkPickerTicks, SelectAllAndNoneKeepTheLimit) {
    PickerModel k;
    // One video is over the limit and one under it, so selectAll must tick "a" against the limit
    // and selectNone must untick "b" against it.
    k.gigWith({{.key = QStringLiteral("a"), .size = 2 * GB}, {.key = QStringLiteral("b"), .size = 1}}, GB);
    const std::shared_ptr<LinkPickerModel> picker = k.open();
    ASSERT_TRUE(picker);
    picker->selectAll();
    // Both verbs write an entry for each video and leave the limit at GB, rather than raising or
    // clearing it to get their result.
    EXPECT_EQ(picker->picks(), (LinkPicks{GB, {{QStringLiteral("a"), true}, {QStringLiteral("b"), true}}}));
    EXPECT_EQ(picker->tally(), (LinkPickerModel::Tally{2, 2 * GB + 1}));
    picker->selectNone();
    EXPECT_EQ(picker->picks(), (LinkPicks{GB, {{QStringLiteral("a"), false}, {QStringLiteral("b"), false}}}));
    EXPECT_EQ(picker->tally(), (LinkPickerModel::Tally{0, 0}));
}

// A video whose id is not a link video's is looked up by its whole id and
// is never listed (nor saved).
TEST(LinkPickerTicks, AVideoWithoutAKeyIsLookedUpByItsId) {
    PickerModel k;
    k.gigWith({{.key = QStringLiteral("a")}});
    // The row is inserted directly so that its id can be the bare text 'odd', which has no link
    // key in it.
    k.db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status) "
               "VALUES('odd', ?, 'z.mov', 'z.mov', 100, 1, 1, 0)",
               {gig});
    const std::shared_ptr<LinkPickerModel> picker = k.open();
    ASSERT_TRUE(picker);
    // The size is asserted before back() is used, and the path z.mov puts the odd video last.
    ASSERT_EQ(picker->videos().size(), 2);
    const VideoRow odd = picker->videos().back();
    EXPECT_FALSE(LinkPickerModel::hasKey(odd));
    picker->toggle(odd);
    // With no key to use, the entry goes under the whole id. It is false because the video opened
    // ticked and was toggled once.
    EXPECT_EQ(picker->picks().byHand, (std::map<QString, bool>{{QStringLiteral("odd"), false}}));
    EXPECT_FALSE(picker->isPicked(odd));
    // The toggle counts as a change although listed() below leaves this video out.
    EXPECT_TRUE(picker->hasChanges());
    ASSERT_EQ(picker->listed().size(), 1u);
    EXPECT_EQ(picker->listed().front().id, QStringLiteral("a"));
    EXPECT_EQ(picker->listed().front().relPath, QStringLiteral("/a.mov"));
}

// --- what changed ----------------------------------------------------------------------

TEST(LinkPickerChanges, OnlyADifferentTickOrLimitIsAChange) {
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    // The picker opens with limit GB and "b" ticked by hand, so both videos are ticked: "a" by its
    // 10 bytes, "b" by its entry. Ticks are compared, not entries, so a true entry for "a" changes
    // nothing, while dropping the one for "b" unticks its 2 * GB. A limit of 4 * GB moves no tick
    // but is a change in itself.
    const struct {
        const char* what;
        LinkPicks picks;
        bool changed;
    } cases[] = {
        {"as opened", {GB, {{b, true}}}, false},
        {"by hand as the limit has it", {GB, {{a, true}, {b, true}}}, false},
        {"the tick by hand of a large video dropped", {GB, {}}, true},
        {"an entry for no video of the link", {GB, {{b, true}, {QStringLiteral("x"), false}}}, false},
        {"one tick off", {GB, {{a, false}, {b, true}}}, true},
        {"only the limit, no tick moves", {4 * GB, {{b, true}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PickerModel k;
        k.gigWith({{.key = a, .size = 10}, {.key = b, .size = 2 * GB}}, GB);
        // Stored before opening, so it belongs to the initial state and not to the edits being
        // tested.
        k.addByHand(gig, b, true);
        const std::shared_ptr<LinkPickerModel> picker = k.open();
        ASSERT_TRUE(picker);
        picker->setPicks(c.picks);
        EXPECT_EQ(picker->hasChanges(), c.changed);
    }
}

TEST(LinkPickerChanges, AnEmptyPickerHasNoChangeAndNoTally) {
    PickerModel k;
    // A link without videos still opens a picker, which is different from the cases where no
    // picker shows.
    k.gigWith({});
    const std::shared_ptr<LinkPickerModel> picker = k.open();
    ASSERT_TRUE(picker);
    // With no video to write an entry for, the verb must leave the picker unchanged.
    picker->selectNone();
    EXPECT_FALSE(picker->hasChanges());
    EXPECT_EQ(picker->tally(), (LinkPickerModel::Tally{0, 0}));
}

}  // namespace sonark::test::link_picker_test
