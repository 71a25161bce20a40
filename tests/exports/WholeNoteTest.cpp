// The whole-video note: its sentences by the answers, and the gathering that
// stops when asked.
#include "exports/WholeNote.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

using namespace sonark;

namespace whole_note_test {

using Problem = ClipExporter::WholeFileProblem;

// Builds the answers grouped by kind, the Dropbox ones first. problemsOf(1, 1, 2) gives four
// answers, which the note sums up as 1 in Dropbox and 1 + 2 = 3 clips elsewhere.
QList<Problem> problemsOf(int dropbox, int online, int notHere) {
    QList<Problem> list;
    for (int i = 0; i < dropbox; ++i) list << Problem::onlyInDropbox;
    for (int i = 0; i < online; ++i) list << Problem::onlineOnly;
    for (int i = 0; i < notHere; ++i) list << Problem::notHere;
    return list;
}

TEST(WholeNoteText, Table) {
    // The counts are written with the default locale's thousands separator. Fixing it to US
    // English makes 1200 come out as "1,200" whatever the machine's own settings are.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString dropboxOne = QStringLiteral(
        "1 of these clips is only in Dropbox, and Sonark never downloads whole videos: left out. The moment exports it, "
        "fetching only its own bytes.");
    const QString dropboxTwo = QStringLiteral(
        "2 of these clips are only in Dropbox, and Sonark never downloads whole videos: left out. The moment exports "
        "them, fetching only its own bytes.");
    // Online-only and unplugged clips share this sentence, so the rows with one online-only clip
    // and with one notHere clip expect the same text.
    const QString otherOne = QStringLiteral(
        "1 clip isn't on this computer right now (online only, or on a drive that isn't plugged in): left out.");
    const struct {
        const char* what;
        QList<Problem> problems;
        std::optional<QString> note;
    } cases[] = {
        {"nothing left out", {}, std::nullopt},
        {"one only in Dropbox", problemsOf(1, 0, 0), dropboxOne},
        {"two only in Dropbox", problemsOf(2, 0, 0), dropboxTwo},
        {"two in Dropbox and one unplugged", problemsOf(2, 0, 1), dropboxTwo + QStringLiteral(" ") + otherOne},
        {"one in Dropbox and three elsewhere", problemsOf(1, 1, 2),
         dropboxOne + QStringLiteral(" 3 clips aren't on this computer right now (online only, or on a drive that isn't "
                                     "plugged in): left out.")},
        {"one online only", problemsOf(0, 1, 0), otherOne},
        {"1,200 unplugged", problemsOf(0, 0, 1200),
         QStringLiteral("1,200 clips aren't on this computer right now (online only, or on a drive that isn't plugged "
                        "in): left out.")},
        {"1,234 in Dropbox", problemsOf(1234, 0, 0),
         QStringLiteral("1,234 of these clips are only in Dropbox, and Sonark never downloads whole videos: left out. "
                        "The moment exports them, fetching only its own bytes.")},
    };
    for (const auto& c : cases) EXPECT_EQ(ClipExporter::wholeNoteText(c.problems), c.note) << c.what;
    // The Dropbox sentence comes first whatever the order of the answers.
    EXPECT_EQ(ClipExporter::wholeNoteText({Problem::notHere, Problem::onlyInDropbox, Problem::onlyInDropbox}),
              dropboxTwo + QStringLiteral(" ") + otherOne);
}

// The size of 4 matches the four bytes written to here.mov below, so the recorded size agrees with
// the file on disk. Only the clip's own fields are set and copies stays empty.
Clip wholeNoteFindAt(const QString& folder, const QString& name) {
    Clip clip;
    clip.videoID = name;
    clip.sourceID = QStringLiteral("S1");
    clip.sourceKind = SourceRow::Kind::videoFolder;
    clip.sourcePath = folder;
    clip.relPath = name;
    clip.fileName = name;
    clip.size = 4;
    return clip;
}

// Looks at once on the calling thread.
ClipExporter::DriveLook directLook() {
    return [](const QString&, std::function<bool()> look) -> std::optional<bool> { return look(); };
}

TEST(WholeNoteGathering, LeavesOutWhatIsNotHereAndStopsWhenAsked) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    test::TempDir dir;
    QFile here(dir.file(QStringLiteral("here.mov")));
    ASSERT_TRUE(here.open(QIODevice::WriteOnly));
    here.write("moov");
    here.close();
    // An empty folder leaves no file to look for on disk. The new id names source S1, the same as
    // the clip's sourceID, so the find counts as held by Dropbox.
    Clip dropbox = wholeNoteFindAt({}, QStringLiteral("d.mov"));
    dropbox.sourceKind = SourceRow::Kind::dropbox;
    dropbox.videoID = QStringLiteral("d:S1:/clips/d.mov");
    // The Dropbox find is listed twice on purpose: the answers are given for each find and are not
    // merged, so two onlyInDropbox entries are expected.
    const QList<Clip> finds = {wholeNoteFindAt(dir.path(), QStringLiteral("here.mov")),
                               wholeNoteFindAt(QStringLiteral("/media/nobody/Unplugged"), QStringLiteral("a.mov")), dropbox,
                               dropbox};

    std::stop_source running;
    const auto problems = ClipExporter::wholeProblems(finds, QStringList{}, running.get_token(), directLook());
    ASSERT_TRUE(problems.has_value());
    // Answers follow the order of the finds, and a readable find adds none: four finds give three
    // answers.
    EXPECT_EQ(*problems, (QList<Problem>{Problem::notHere, Problem::onlyInDropbox, Problem::onlyInDropbox}));
    EXPECT_EQ(ClipExporter::wholeNoteOf({finds.front()}, QStringList{}, running.get_token(), directLook()), std::nullopt)
        << "every video here: no note";

    // A stop asked while the second find is looked at: no answer at all.
    std::stop_source stopping;
    // The second look asks for the stop and then still answers normally. What must end the
    // gathering is therefore the token and not a failed look, and the answers gathered so far are
    // dropped instead of being returned as a partial list.
    int looks = 0;
    const ClipExporter::DriveLook stopOnSecond = [&](const QString&, std::function<bool()> look) -> std::optional<bool> {
        if (++looks == 2) stopping.request_stop();
        return look();
    };
    EXPECT_EQ(ClipExporter::wholeProblems(finds, QStringList{}, stopping.get_token(), stopOnSecond), std::nullopt);
    // The token has already been stopped here, so there is no note although these finds would give
    // one. wholeNoteOf returns the same empty value for a stop as for nothing left out, so a
    // caller that must tell them apart has to ask its token.
    EXPECT_EQ(ClipExporter::wholeNoteOf(finds, QStringList{}, stopping.get_token(), directLook()), std::nullopt);
}

}  // namespace whole_note_test
