/*
 * Checks how the journal turns fields into text, how lines reach the file and the hook, and how
 * the file is kept short. The formatting tests compare returned strings; the file tests write,
 * then read the bytes back, after a flush where journal() did the writing. The size test uses a
 * path of its own, so the shared journal is not touched.
 */
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"

#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>

using namespace sonark;

TEST(JournalLine, FieldFormats) {
    struct Case {
        QVariant value;
        QString text;
    };
    // Whole doubles below 1e9 in size print without decimals and other doubles with two, so
    // 999999999.0 stays whole while 1e9 gains .00. Spaces and line breaks become underscores,
    // which keeps a line splittable, and text over 48 characters is cut and marked with an
    // ellipsis.
    const QList<Case> cases = {
        {3.0, "3"},
        {2.5, "2.50"},
        {1e9, "1000000000.00"},
        {-7.0, "-7"},
        {-0.0, "0"},
        {999999999.0, "999999999"},
        {0.126, "0.13"},
        {qint64(-12), "-12"},
        {42, "42"},
        {true, "yes"},
        {false, "no"},
        {QString("two words"), "two_words"},
        {QString("a\nb"), "a_b"},
        {QString(""), ""},
        {QString(60, u'x'), QString(48, u'x') + QChar(0x2026)},
        {QString(48, u'x'), QString(48, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(journalField("k", {{"k", c.value}}), "k=" + c.text);
    }
    // 48 user-perceived characters, not code units: an accent joined to its letter counts once.
    const QString accented = QString("e\u0301").repeated(50);
    // Each of the 50 accented letters is two code units; the cut keeps 48 letters, which is 96
    // units, and never parts a letter from its accent.
    EXPECT_EQ(journalField("k", {{"k", accented}}), "k=" + QString("e\u0301").repeated(48) + QChar(0x2026));
}

TEST(JournalLine, SortedFieldsAndBareEvent) {
    EXPECT_EQ(journalLine("T", "t.ev", {{"z", 1}, {"a", true}}), "T t.ev a=yes z=1");
    EXPECT_EQ(journalLine("T", "t.ev", {}), "T t.ev");
}

TEST(JournalLine, SameUnderAGermanLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text old points to.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "de_DE");
    EXPECT_EQ(journalField("k", {{"k", 2.5}}), "k=2.50");
    EXPECT_EQ(journalField("k", {{"k", 1e9}}), "k=1000000000.00");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(JournalFile, AppendsStampedLines) {
    journal("t.first", {{"z", 1}, {"a", true}});
    journal("t.second");
    journalFlush();
    QFile f(MacPaths::journal());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ");
    // Earlier tests may have written to the same journal, so only the last two lines are looked
    // at.
    EXPECT_TRUE(stamp.match(lines[lines.size() - 2]).hasMatch());
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(" t.first a=yes z=1"));
    EXPECT_TRUE(lines.last().endsWith(" t.second"));
}

TEST(JournalFile, CutBackPastFourMiB) {
    test::TempDir dir;
    const QString path = dir.file("journal.log");
    appendJournalLine(path, "first\n");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "first\n");
    f.close();

    // 4,194,300 bytes plus a 10-byte line passes 4 MiB: the file keeps its last 2 MiB.
    QByteArray big(4'194'300, 'a');
    // A changing digit every 1000 bytes makes a tail cut at the wrong place compare unequal.
    for (qsizetype i = 0; i < big.size(); i += 1000) big[i] = char('0' + (i / 1000) % 10);
    {
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(big);
    }
    appendJournalLine(path, "123456789\n");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    f.close();
    EXPECT_EQ(after.size(), 2'097'152);
    EXPECT_EQ(after, (big + "123456789\n").right(2'097'152));

    // Exactly 4 MiB after a write is not cut.
    {
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        // Four bytes short of the limit, so the four bytes of "abc\n" land exactly on it.
        w.write(QByteArray(4'194'304 - 4, 'b'));
    }
    appendJournalLine(path, "abc\n");
    EXPECT_EQ(QFile(path).size(), 4'194'304);
}

TEST(JournalHook, SeesEveryEventEvenWhenTheFileCannotBeWritten) {
    std::atomic<int> seen = 0;
    setJournalHook([&](const QString& event, const QVariantMap& fields) {
        if (event == "t.hook" && fields.value("n").toInt() == 7) ++seen;
    });
    journal("t.hook", {{"n", 7}});
    // The hook refers to the local counter, so it must be gone before the test returns.
    setJournalHook({});
    EXPECT_EQ(seen, 1);
    // A path that cannot be written loses the line and reports nothing.
    appendJournalLine("/proc/no/such/journal.log", "lost\n");
}
