// Editor markers from the headless tool, as a person runs it from a
// terminal: each command a process of its own on the generated catalog and
// footage of the end-to-end job, read once for every test of the file.
#include "media/testing/EndToEndFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

// The catalog imported and the footage read into one library.
class Library : public test::Tool {
public:
    Library() {
        QDir().mkpath(tracks());
        QDir().mkpath(footage());
        e2e::writeCatalog(tracks().toStdString());
        e2e::writeFootage(footage().toStdString());
        const test::Outcome added = tool({QStringLiteral("add-tracks"), tracks()});
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
        const test::Outcome read = tool({QStringLiteral("add-footage"), footage()});
        EXPECT_EQ(read.code, 0) << read.err.toStdString();
    }
    void TestBody() override {}
    QString tracks() const { return dir.file(QStringLiteral("Masters")); }
    QString footage() const { return dir.file(QStringLiteral("Creators")); }
    QString library() const { return data(); }
};

class MarkersTool : public test::Tool {
protected:
    static void SetUpTestSuite() { library_ = std::make_unique<Library>(); }
    static void TearDownTestSuite() { library_.reset(); }
    void SetUp() override { test::copyFolder(library_->library(), data()); }

    static qsizetype journaled(const QString& text) { return text.count(QStringLiteral(" markers.export ")); }

private:
    static inline std::unique_ptr<Library> library_;
};

TEST_F(MarkersTool, WritesEveryFormatIntoANewFolderEachTime) {
    const QString out = dir.file(QStringLiteral("out"));
    QDir().mkpath(out);
    const test::Outcome run = tool({QStringLiteral("export-markers"), out});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString folder = out + QStringLiteral("/Sonark - Everything - Markers");
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ finds? marked in \\d+ videos?$")).match(lines.first()).hasMatch())
        << run.out.toStdString();
    EXPECT_EQ(lines.last(), folder);

    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral(".sonark-export"), QStringLiteral("README.txt"),
                                  QStringLiteral("Sonark - Everything.csv"), QStringLiteral("Sonark - Everything.edl"),
                                  QStringLiteral("Sonark - Everything.fcpxml"),
                                  QStringLiteral("Sonark - Everything.premiere.xml")}));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/.sonark-export")).size(), 69);
    const QByteArray fcpxml = test::fileBytes(folder + QStringLiteral("/Sonark - Everything.fcpxml"));
    EXPECT_TRUE(fcpxml.contains("<asset-clip ref=\"r2\"")) << fcpxml.toStdString();

    const QString journal = this->journal();
    ASSERT_EQ(journaled(journal), 1) << journal.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" markers\\.export .*formats=4.*rates=1")).match(journal).hasMatch())
        << journal.toStdString();

    const test::Outcome again = tool({QStringLiteral("export-markers"), out});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.trimmed().endsWith(QStringLiteral("/Sonark - Everything - Markers 2"))) << again.out.toStdString();
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/Sonark - Everything - Markers 2/README.txt")).isFile());
}

TEST_F(MarkersTool, AFailedWriteSaysWhyAndJournalsNothing) {
    const QString plain = dir.file(QStringLiteral("plain"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const test::Outcome run = tool({QStringLiteral("export-markers"), plain});
    EXPECT_EQ(run.code, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("problem: Couldn't write the markers: "))) << run.err.toStdString();
    EXPECT_EQ(journaled(journal()), 0);

    EXPECT_EQ(tool({QStringLiteral("export-markers")}).code, 1);
    EXPECT_EQ(tool({QStringLiteral("export-markers"), dir.path(), QStringLiteral("--release"), QStringLiteral("none")}).code, 1);
}

}  // namespace
}  // namespace sonark
