/*
 * Checks that the usage command only reads: it prints the recorded state and the queued events and
 * leaves their files byte for byte as they were. The first test writes both files itself through
 * put(), using the program's own JSON writers, and keeps their bytes from before the first run. It
 * then compares the plain summary as a whole and the JSON output event by event with the queue on
 * disk. The second test runs the command with nothing recorded and expects no folder to appear.
 */
#include "diagnostics/UsageRecords.h"

#include "ToolProcess.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark {
namespace {

class UsageTool : public test::Tool {
protected:
    QString diagnostics() const { return data() + QStringLiteral("/Diagnostics"); }
    void put(const char* name, const QByteArray& bytes) const {
        QDir().mkpath(diagnostics());
        QFile f(diagnostics() + u'/' + QLatin1String(name));
        // In a helper the ASSERT leaves only put(), not the test. The file is closed when f goes
        // out of scope, so the bytes are on disk before the tool starts.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray bytesOf(const char* name) const { return test::fileBytes(diagnostics() + u'/' + QLatin1String(name)); }
};

// Events differ in sequence number, name and a freshly made event id; the other fields are fixed.
usage::Event queuedEvent(qint64 seq, const char* name) {
    usage::Event e;
    e.installID = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
    e.eventID = usage::newIdentifier();
    e.seq = seq;
    e.clientTS = QStringLiteral("2025-03-01T09:30:00Z");
    e.name = QString::fromLatin1(name);
    e.props = {{QStringLiteral("platform"), usage::Value::token(QStringLiteral("linux"))},
               {QStringLiteral("rate"), usage::Value::decimal(0.13)}};
    e.appVersion = QStringLiteral("1.2.0");
    e.build = QStringLiteral("linux-42");
    e.ios = QStringLiteral("Debian GNU/Linux 12");
    e.device = QStringLiteral("PC");
    return e;
}

TEST_F(UsageTool, PrintsTheFilesWithoutTouchingThem) {
    usage::State state;
    state.installID = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
    state.seq = 12;
    // Seconds since 1970 in UTC, printed below as 2025-03-01T09:30:00Z.
    state.lastOpen = 1740821400;
    state.counted = {usage::Counted{QStringLiteral("c1"), 1740821000, 7, std::nullopt, true}};
    put(usage::stateFileName, state.toJson());
    const QList<usage::Event> events{queuedEvent(11, "scan.result"), queuedEvent(12, "app.open")};
    put(usage::queueFileName, usage::queueToJson(events));
    const QByteArray stateBytes = bytesOf(usage::stateFileName);
    const QByteArray queueBytes = bytesOf(usage::queueFileName);

    const test::Outcome plain = tool({QStringLiteral("usage")});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    // The install code is the first six characters of the install id. The state sets no start of
    // counting, hence "none", and the last two lines are the sizes of the two lists.
    EXPECT_EQ(plain.out, QStringLiteral("installCode: 0A1B2C\nseq: 12\nlastOpen: 2025-03-01T09:30:00Z\n"
                                        "countingSince: none\ncounted: 1\nqueued: 2\n"));

    const test::Outcome json = tool({QStringLiteral("usage"), QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    const QJsonArray onDisk = QJsonDocument::fromJson(queueBytes).array();
    // Sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(lines.size(), onDisk.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(QJsonDocument::fromJson(lines[i].toUtf8()).object(), onDisk[i].toObject()) << i;

    EXPECT_EQ(bytesOf(usage::stateFileName), stateBytes);
    EXPECT_EQ(bytesOf(usage::queueFileName), queueBytes);
    EXPECT_EQ(tool({QStringLiteral("usage"), QStringLiteral("--all")}).code, 1);
}

TEST_F(UsageTool, NothingRecordedYet) {
    const test::Outcome plain = tool({QStringLiteral("usage")});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    // Without a state file the summary leaves out the lines for seq, lastOpen, countingSince and
    // counted.
    EXPECT_EQ(plain.out, QStringLiteral("installCode: none\nqueued: 0\n"));
    EXPECT_EQ(tool({QStringLiteral("usage"), QStringLiteral("--json")}).out, QString());
    // Looked at after both runs, so neither form of the command may create the folder.
    EXPECT_FALSE(QFileInfo::exists(diagnostics()));
}

}  // namespace
}  // namespace sonark
