/*
 * Words the note about finds that a whole-video export would leave out. wholeNoteOf() gathers the
 * problems through wholeProblems(), which asks wholeFileProblem() about each find until stopped,
 * and hands the list to wholeNoteText().
 */
#include "exports/WholeNote.h"

#include <QLocale>

namespace sonark::ClipExporter {

std::optional<QString> wholeNoteText(const QList<WholeFileProblem>& problems) {
    if (problems.isEmpty()) return std::nullopt;
    const qint64 dropbox = std::count(problems.cbegin(), problems.cend(), WholeFileProblem::onlyInDropbox);
    // Online-only files and files not here share one sentence. With onlyInDropbox, notHere and
    // onlineOnly once each, `dropbox` is 1 and `others` is 2, which gives both sentences.
    const qint64 others = problems.size() - dropbox;
    QStringList sentences;
    if (dropbox > 0) {
        const bool one = dropbox == 1;
        sentences << (one ? QStringLiteral("1 of these clips is")
                          : QLocale().toString(dropbox) + QStringLiteral(" of these clips are")) +
                         QStringLiteral(" only in Dropbox, and Sonark never downloads whole videos: left out. "
                                        "The moment exports ") +
                         (one ? QStringLiteral("it") : QStringLiteral("them")) +
                         QStringLiteral(", fetching only its own bytes.");
    }
    if (others > 0) {
        sentences << (others == 1 ? QStringLiteral("1 clip isn't")
                                  : QLocale().toString(others) + QStringLiteral(" clips aren't")) +
                         QStringLiteral(" on this computer right now (online only, or on a drive that isn't plugged "
                                        "in): left out.");
    }
    return sentences.join(QLatin1Char(' '));
}

std::optional<QList<WholeFileProblem>> wholeProblems(const QList<Clip>& finds, const std::optional<QStringList>& roots,
                                                     const std::stop_token& stop, const DriveLook& look) {
    QList<WholeFileProblem> problems;
    for (const Clip& find : finds) {
        // Checked between finds, since one look at the disk may take seconds and is not itself
        // given the stop token.
        if (stop.stop_requested()) return std::nullopt;
        if (const std::optional<WholeFileProblem> problem = wholeFileProblem(find, roots, look)) problems << *problem;
    }
    // Catches a stop asked during the last look. An empty list therefore means that nothing is
    // left out, and none means that the answer was abandoned.
    if (stop.stop_requested()) return std::nullopt;
    return problems;
}

std::optional<QString> wholeNoteOf(const QList<Clip>& finds, const std::optional<QStringList>& roots,
                                   const std::stop_token& stop, const DriveLook& look) {
    const std::optional<QList<WholeFileProblem>> problems = wholeProblems(finds, roots, stop, look);
    // Both a stop and an empty list end as none here; a caller that must tell them apart uses
    // wholeProblems().
    if (!problems) return std::nullopt;
    return wholeNoteText(*problems);
}

}  // namespace sonark::ClipExporter
