#include "screens/notread/logic/NotReadTexts.h"

#include "core/ReasonTexts.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark::notread {
namespace notreadlogic_test {

class NotReadLogicTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

VideoRow video(const QString& id, const QString& relPath, QStringView reason = ReasonText::damaged,
               VideoStatus status = VideoStatus::skipped, const QString& sourceID = QStringLiteral("s1")) {
    VideoRow row;
    row.id = id;
    row.sourceID = sourceID;
    row.relPath = relPath;
    row.name = relPath.section(u'/', -1);
    row.reason = reason.toString();
    row.status = status;
    return row;
}

SourceRow source(const QString& id, const QString& name, const QString& path, SourceRow::Kind kind = SourceRow::Kind::videoFolder) {
    SourceRow row;
    row.id = id;
    row.name = name;
    row.path = path;
    row.kind = kind;
    return row;
}

SourceOf sourcesOf(const QList<SourceRow>& rows) {
    return [rows](const QString& id) -> std::optional<SourceRow> {
        for (const SourceRow& row : rows)
            if (row.id == id) return row;
        return std::nullopt;
    };
}

QList<VideoRow> many(int count, QStringView reason, int folders = 1, const QString& prefix = QStringLiteral("v")) {
    QList<VideoRow> videos;
    for (int i = 0; i < count; ++i)
        videos << video(prefix + QString::number(i),
                        QStringLiteral("f%1/clip%2.mov").arg(i % folders, 2, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0')),
                        reason);
    return videos;
}

TEST_F(NotReadLogicTest, HeaderTitleAndSummary) {
    struct Case {
        const char* what;
        QList<VideoRow> videos;
        const char* title;
        std::optional<QString> summary;
    };
    const QList<VideoRow> mixed = {video("f1", "a.mov"), video("f2", "b.mov"),
                                   video("r1", "c.mov", ReasonText::damaged, VideoStatus::pending),
                                   video("w1", "d.mov", ReasonText::stillCopying)};
    const Case cases[] = {
        {"none", {}, "0 videos not read", std::nullopt},
        {"one failed", {video("f1", "a.mov")}, "1 video not read", QStringLiteral("1 video couldn't be read.")},
        {"F=2, R=1, W=1", mixed, "4 videos not read",
         QStringLiteral("2 videos couldn't be read. 1 failed and is being tried again by Sonark. The rest wait for "
                        "something on your side, and say what.")},
        {"only waiting", {video("w1", "d.mov", ReasonText::stillCopying)}, "1 video not read",
         QStringLiteral("Nothing failed. Each group says why its videos weren't read, and what to do.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(title(c.videos.size()), QString::fromUtf8(c.title));
        EXPECT_EQ(summary(c.videos), c.summary);
    }
    QList<VideoRow> retrying;
    for (int i = 0; i < 3; ++i)
        retrying << video(QString::number(i), QStringLiteral("r%1.mov").arg(i), ReasonText::damaged, VideoStatus::pending);
    EXPECT_EQ(summary(retrying), QStringLiteral("3 videos failed and are being tried again by Sonark."));
}

TEST_F(NotReadLogicTest, GroupHeaderDisclosureAndPlaces) {
    const SourceOf sourceOf = sourcesOf({source("s1", "Clips", "/footage/clips"), source("s2", "Phone", "", SourceRow::Kind::photos)});
    SkipGroup group;
    group.kind = SkipGroup::Kind::failed;
    group.videos = {video("a", "Summer/a.mov"), video("b", "Summer/b.mov"), video("c", "top.mov"),
                    video("d", "x.mov", ReasonText::damaged, VideoStatus::skipped, "s2")};
    EXPECT_EQ(groupHeader(group), QStringLiteral("Couldn't be read \u00B7 4"));
    EXPECT_EQ(disclosure(group, sourceOf), QStringLiteral("4 videos in 3 folders"));
    group.videos = {video("a", "a.mov")};
    EXPECT_EQ(disclosure(group, sourceOf), QStringLiteral("1 video in 1 folder"));

    struct Case {
        const char* what;
        VideoRow video;
        const char* place;
        std::optional<QString> file;
    };
    const Case cases[] = {
        {"top of its source", video("a", "a.mov"), "Clips", QStringLiteral("/footage/clips/a.mov")},
        {"in a folder", video("a", "Summer/Day 2/a.mov"), "Clips / Summer/Day 2", QStringLiteral("/footage/clips/Summer/Day 2/a.mov")},
        {"photo library: no file", video("p", "x.mov", ReasonText::damaged, VideoStatus::skipped, "s2"), "Phone", std::nullopt},
        {"source gone: no name, no file", video("g", "x.mov", ReasonText::damaged, VideoStatus::skipped, "s9"), "", std::nullopt},
        {"a path climbing out is no file", video("e", "../../etc/passwd"), "Clips / ../../etc", std::nullopt},
        {"an absolute path is no file", video("e", "/etc/passwd"), "Clips / /etc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(place(c.video, sourceOf(c.video.sourceID)), QString::fromUtf8(c.place));
        EXPECT_EQ(file(c.video, sourceOf(c.video.sourceID)), c.file);
    }
}

TEST_F(NotReadLogicTest, KindsShowTheirReasonColourAndButton) {
    using Kind = SkipGroup::Kind;
    struct Case {
        Kind kind;
        bool reason;
        bool problem;
        std::optional<QString> withPorts;
        std::optional<QString> withoutPorts;
    };
    const Case cases[] = {
        {Kind::retrying, true, true, "Try Again", "Try Again"},
        {Kind::failed, true, true, "Try Again", "Try Again"},
        {Kind::onlineOnly, false, false, "Show Folders in the File Manager", "Show Folders in the File Manager"},
        {Kind::dropboxNotConnected, false, false, "Connect Dropbox\u2026", std::nullopt},
        {Kind::waiting, false, false, std::nullopt, std::nullopt},
        {Kind::iCloudPhotos, false, false, "Open Settings\u2026", "Open Settings\u2026"},
        {Kind::format, false, false, "Show in the File Manager", "Show in the File Manager"},
        {Kind::dropboxDownload, true, false, std::nullopt, std::nullopt},
        {Kind::notChosen, false, false, "Read Them", std::nullopt},
        {Kind::nothingToRead, true, false, std::nullopt, std::nullopt},
        {Kind::other, true, false, "Try Again", "Try Again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(showsReason(c.kind), c.reason);
        EXPECT_EQ(&headerShade(c.kind) == &Palette::bad, c.problem);
        EXPECT_EQ(button(c.kind, {true, true}), c.withPorts);
        EXPECT_EQ(button(c.kind, {false, false}), c.withoutPorts);
    }
}

TEST_F(NotReadLogicTest, ExpansionRuleReadsAndWrites) {
    SkipGroup twenty{SkipGroup::Kind::failed, many(20, ReasonText::damaged)};
    SkipGroup twentyOne{SkipGroup::Kind::format, many(21, u"Sonark can't open .wmv files.")};
    Expansion expansion;
    EXPECT_TRUE(expansion.isOpen(twenty));
    EXPECT_FALSE(expansion.isOpen(twentyOne));

    // the first toggle fixes the set: the small groups open, plus or minus the one toggled
    expansion.set({twenty, twentyOne}, SkipGroup::Kind::format, true);
    EXPECT_EQ(expansion.expanded(), (QSet<int>{0, 5}));
    expansion.set({twenty, twentyOne}, SkipGroup::Kind::failed, false);
    EXPECT_FALSE(expansion.isOpen(twenty));
    EXPECT_TRUE(expansion.isOpen(twentyOne));
    // a group that shows up later is closed, whatever its size
    SkipGroup later{SkipGroup::Kind::waiting, many(3, ReasonText::stillCopying)};
    EXPECT_FALSE(expansion.isOpen(later));

    Expansion closing;
    closing.set({twenty, later}, SkipGroup::Kind::failed, false);
    EXPECT_EQ(closing.expanded(), (QSet<int>{3}));
}

TEST_F(NotReadLogicTest, RevealTargetsAreCappedAndStayInside) {
    const SourceOf sourceOf = sourcesOf({source("s1", "Clips", "/footage")});
    // 30 videos over 15 folders: the first 12 folders in path order
    const RevealTargets folderTargets = folders(many(30, ReasonText::onlineOnly, 15), sourceOf);
    ASSERT_EQ(folderTargets.paths.size(), 12);
    EXPECT_EQ(folderTargets.paths.first(), QStringLiteral("/footage/f00"));
    EXPECT_EQ(folderTargets.paths.last(), QStringLiteral("/footage/f11"));
    EXPECT_FALSE(folderTargets.notice);

    // a format group of 80: the first 50 files, said nothing
    const QList<VideoRow> eighty = many(80, u"Sonark can't open .wmv files.");
    const RevealTargets formatTargets = files(eighty, sourceOf, false);
    ASSERT_EQ(formatTargets.paths.size(), 50);
    EXPECT_EQ(formatTargets.paths.first(), QStringLiteral("/footage/f00/clip00000.mov"));
    EXPECT_FALSE(formatTargets.notice);

    // the context menu on 10,000: 50 and a notice
    const RevealTargets selected = files(many(10000, ReasonText::damaged), sourceOf, true);
    EXPECT_EQ(selected.paths.size(), 50);
    EXPECT_EQ(selected.notice, QStringLiteral("Showed 50 of 10,000 videos in the file manager."));
    EXPECT_FALSE(files(many(50, ReasonText::damaged), sourceOf, true).notice);

    // a ".." path never reaches the file manager
    const QList<VideoRow> climbing = {video("x", "../outside.mov"), video("y", "a/../../b.mov"), video("z", "ok/fine.mov")};
    EXPECT_EQ(files(climbing, sourceOf, true).paths, QStringList({"/footage/ok/fine.mov"}));
    EXPECT_EQ(folders(climbing, sourceOf).paths, QStringList({"/footage/ok"}));
}

}  // namespace notreadlogic_test
}  // namespace sonark::notread
