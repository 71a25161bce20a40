// The Not Read screen and `sonark-tool not-read` tell the same story: on a
// library the tool read from the end-to-end fixture's footage that can't be
// read (its cut movie and its empty file), the screen's summary, group
// titles, notes and videos are what the tool prints.
#include "ui/ScreenKit.h"

#include "index/Index.h"
#include "media/testing/EndToEndFixture.h"
#include "model/FieldWrites.h"
#include "model/Runtime.h"
#include "screens/notread/SkippedView.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTreeView>

namespace sonark {
namespace notreadtool_test {

namespace e2e = test::endToEnd;
using test::waitUntil;

// One group as `not-read` prints it: its title, its note, its videos' ids.
struct PrintedGroup {
    QString title;
    QString note;
    QStringList ids;
};
struct Printed {
    QString summary;
    QList<PrintedGroup> groups;
};

// The summary line, then per group a blank line, the title, the note and a
// line per video ("  id  path  reason").
Printed parsePrinted(const QString& out) {
    Printed printed;
    const QStringList lines = out.split(u'\n');
    if (lines.isEmpty()) return printed;
    printed.summary = lines.first();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty()) {
            if (i + 2 < lines.size()) printed.groups.append({lines[i + 1], lines[i + 2], {}});
            i += 2;
        } else if (line.startsWith(QStringLiteral("  ")) && !printed.groups.isEmpty()) {
            printed.groups.last().ids << line.mid(2).section(QStringLiteral("  "), 0, 0);
        }
    }
    return printed;
}

class NotReadToolTest : public test::ScreenTest {
protected:
    QString data() const { return dir.file(QStringLiteral("data")); }
    QString footage() const { return dir.file(QStringLiteral("Creators")); }

    // The fixture's videos that can't be read: its cut movie and its empty file.
    void writeFootage() const {
        QDir().mkpath(footage());
        const std::string root = footage().toStdString();
        const int rate = int(test::kRate);
        test::MediaFixtures::writeMovie(root + "/" + e2e::kDamaged, e2e::kVideoSeconds,
                                  {test::Sound{test::render(test::makeSong(998, e2e::kVideoSeconds)), rate, 1}});
        test::MediaFixtures::truncate(root + "/" + e2e::kDamaged, 0.5);
        test::MediaFixtures::writeText(root + "/" + e2e::kEmpty, "");
        // Written an hour ago: files that just changed wait for their copy
        // to settle before the scan reads them.
        const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        for (const char* name : {e2e::kDamaged, e2e::kEmpty}) {
            QFile file(footage() + u'/' + QString::fromLatin1(name));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(hourAgo, QFileDevice::FileModificationTime));
        }
    }

    // The tool as a person runs it, in the screen tests' locale and zone.
    std::pair<int, QString> tool(const QStringList& args) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("SONARK_DATA_DIR"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("-dataDir"), data()} + args);
        EXPECT_TRUE(process.waitForFinished(60'000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        EXPECT_EQ(code, 0) << args.join(u' ').toStdString() << ": " << err.toStdString();
        return {code, QString::fromUtf8(process.readAllStandardOutput())};
    }

    test::TempDir dir;
    test::TempDir home;
};

QCoro::Task<void> reloadThen(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> reload = model->reload();
    co_await guard(std::move(reload));
    *done = true;
}

TEST_F(NotReadToolTest, TheScreenShowsTheTitlesAndNotesTheToolPrints) {
    ASSERT_NO_THROW(writeFootage());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(tool({QStringLiteral("add-footage"), footage()}).first, 0);
    const auto [code, out] = tool({QStringLiteral("not-read")});
    ASSERT_EQ(code, 0);
    const Printed printed = parsePrinted(out);
    ASSERT_FALSE(printed.groups.isEmpty()) << out.toStdString();

    // The library opened as the program opens it: a reload publishes the
    // videos, and the start's comeback says when failed ones are tried again.
    writeField(model->index).set(Index::open(data() + QStringLiteral("/index.sqlite")));
    model->dataFolder = data();
    model->runnerHeld = true;
    bool reloaded = false;
    spawnMain(model.get(), [this, &reloaded](TaskGuard guard) { return reloadThen(std::move(guard), model.get(), &reloaded); });
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    model->scheduleComeback(false, false, 0);
    ASSERT_TRUE(waitUntil([&] { return !model->backoffTask || std::holds_alternative<SkipGroup::Comeback::At>(model->comeback().when); }));

    SkippedView shown(*model);
    shown.resize(1000, 700);
    shown.show();
    settle();
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("notReadSummary"))->text(), printed.summary);
    const QList<SkippedTreeModel::Group>& groups = shown.tree()->groups();
    ASSERT_EQ(groups.size(), printed.groups.size()) << out.toStdString();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(printed.groups[i].title.toStdString());
        const PrintedGroup& expected = printed.groups[i];
        EXPECT_EQ(groups[i].header, expected.title + QStringLiteral(" \u00B7 ") + QString::number(expected.ids.size()));
        EXPECT_EQ(groups[i].note, expected.note);
        QStringList ids;
        for (const SkippedTreeModel::Video& video : groups[i].videos) ids << video.id;
        EXPECT_EQ(ids, expected.ids);
    }
    // The fixture's two unreadable files.
    EXPECT_EQ(model->skippedVideos().size(), 2) << out.toStdString();
}

}  // namespace notreadtool_test
}  // namespace sonark
