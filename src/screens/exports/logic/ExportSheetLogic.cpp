/*
 * Works out what an export sheet offers and says, from values passed in and without touching a
 * widget or the model. scopeOptions() lists the scopes and firstScope() picks the starting one;
 * countsOf() gives the totals that feed the labels, the title and the Yes switch. The Yes choice
 * is passed in and returned rather than stored, so the caller must hold on to it between calls.
 * Numbers in most labels are grouped by locale, while the clip progress text uses raw digits.
 */
#include "screens/exports/logic/ExportSheetLogic.h"

#include "exports/ClipNames.h"
#include "exports/ExportNames.h"
#include "foundation/Wording.h"

#include <QLocale>

namespace sonark::ExportSheetLogic {

namespace {

const QString arrow = QStringLiteral(" › ");

// Writes id only when the scope is a release; otherwise the caller's string stays as it was.
bool isRelease(const std::optional<ExportScope>& scope, QString* id = nullptr) {
    if (!scope) return false;
    const auto* release = std::get_if<ExportScope::Release>(&scope->what);
    if (release && id) *id = release->id;
    return release != nullptr;
}

// Uses the default locale, so 1234 reads "1,234" in English and may have another separator
// elsewhere.
QString grouped(qint64 n) { return QLocale().toString(n); }

}  // namespace

QList<ExportScope> scopeOptions(const OptionInputs& inputs) {
    QList<ExportScope> options;
    if (inputs.openedWith && std::holds_alternative<ExportScope::Everything>(inputs.openedWith->what))
        options << ExportScope{ExportScope::Everything{}};
    // The chosen finds belong to the selected song, so hasSelection adds nothing without one.
    if (inputs.selectedSong) {
        if (inputs.hasSelection) options << ExportScope{ExportScope::Selected{}};
        options << ExportScope{ExportScope::Track{}};
    }
    // Each release is listed once: the one on screen first, then the song's in their order. With B
    // on screen, the song's A and B, and the sheet opened with C, the result is C, B, A.
    QStringList releases;
    if (inputs.screenRelease) releases << *inputs.screenRelease;
    for (const QString& id : inputs.songReleaseIDs)
        if (!releases.contains(id)) releases << id;
    QString opened;
    // Without this, a sheet opened with a release that is neither on screen nor in the song would
    // start on a scope missing from its own list. A release already listed keeps its place.
    if (isRelease(inputs.openedWith, &opened) && !releases.contains(opened)) releases.prepend(opened);
    for (const QString& id : releases) options << ExportScope{ExportScope::Release{id}};
    options << ExportScope{ExportScope::Shown{}};
    return options;
}

ExportScope firstScope(const std::optional<ExportScope>& openedWith, qsizetype chosenFinds, bool selectedSongListed) {
    if (openedWith) return *openedWith;
    // A single chosen find is not enough: with 1 the start falls through to the track, with 2 it
    // is the selection.
    if (chosenFinds >= 2) return ExportScope{ExportScope::Selected{}};
    if (selectedSongListed) return ExportScope{ExportScope::Track{}};
    return ExportScope{ExportScope::Shown{}};
}

QString scopeLabel(const ExportScope& scope, qint64 finds, const std::optional<SongGroup>& selectedSong,
                   const std::optional<QString>& releaseName) {
    const QString count = QStringLiteral(" (") + grouped(finds) + QStringLiteral(")");
    // The last branch takes whatever the others leave, which is meant to be a release. A new kind
    // of scope needs its own branch, or it would be handled as one.
    return std::visit(
        [&](const auto& what) -> QString {
            using T = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<T, ExportScope::Selected>) {
                return QStringLiteral("Selected clips") + count;
            } else if constexpr (std::is_same_v<T, ExportScope::Track>) {
                if (!selectedSong) return QStringLiteral("This track") + count;
                // An empty artist counts as none, so the label never begins with a bare dash.
                if (selectedSong->originalArtist && !selectedSong->originalArtist->isEmpty())
                    return *selectedSong->originalArtist + QStringLiteral(" – ") + selectedSong->title + count;
                return selectedSong->title + count;
            } else if constexpr (std::is_same_v<T, ExportScope::Shown>) {
                return QStringLiteral("Everything shown") + count;
            } else if constexpr (std::is_same_v<T, ExportScope::Everything>) {
                return QStringLiteral("Everything found but Not it") + count;
            } else {
                return QStringLiteral("Everything from ") + releaseName.value_or(QStringLiteral("this release")) + count;
            }
        },
        scope.what);
}

YesChoice yesAtOpen(qint64 yesFinds) { return {yesFinds > 0, false}; }

YesChoice yesAfterScope(YesChoice choice, qint64 yesFinds) {
    // A flipped switch comes back unchanged, even for a scope with no Yes finds. Untouched, it
    // follows the scope: 3 Yes finds turn it on, 0 turn it off.
    if (choice.touched) return choice;
    return {yesFinds > 0, false};
}

YesChoice yesFlipped(bool on) { return {on, true}; }

QString yesSwitchText(ExportKind kind, qint64 yesFinds, qint64 allFinds) {
    return (kind == ExportKind::markers ? QStringLiteral("Only finds marked Yes (") : QStringLiteral("Only clips marked Yes (")) +
           grouped(yesFinds) + QStringLiteral(" of ") + grouped(allFinds) + QStringLiteral(")");
}

QString titleText(ExportKind kind, qint64 count) {
    if (kind == ExportKind::markers) return QStringLiteral("Markers for ") + Wording::counted(count, QStringLiteral("find"));
    return QStringLiteral("Export ") + Wording::counted(count, QStringLiteral("clip"));
}

QString exportClipsButton(qint64 count) {
    return QStringLiteral("Export ") + Wording::counted(count, QStringLiteral("Clip")) + QStringLiteral("…");
}

QString modeLabel(ClipExporter::Mode mode) {
    return mode == ClipExporter::Mode::whole ? QStringLiteral("The whole video, copied as it is")
                                             : QStringLiteral("The moment: 30 s, from 5 s before the track comes in");
}

QString modeHelp(ClipExporter::Mode mode) {
    return mode == ClipExporter::Mode::whole
               ? QStringLiteral("The original file, byte for byte.")
               : QStringLiteral("Full quality. If a camera's format can't be cut cleanly, Sonark re-encodes it at high quality.");
}

QString clipProgressText(qint64 done, qint64 total) {
    return QString::number(done) + QStringLiteral(" of ") + QString::number(total);
}

QString markerProgressText(qint64 done, qint64 total) {
    // done counts finished videos, so the one being read is done + 1. Of 3 videos, done 0 shows 1
    // and done 2 shows 3; done 3 would give 4 and is held at 3. With a total of 0 it shows 1.
    const qint64 shown = std::min(done + 1, barMaximum(total));
    return QStringLiteral("Reading the frame rate of ") + QString::number(shown) + QStringLiteral(" of ") +
           Wording::counted(total, QStringLiteral("video"));
}

// A Qt progress bar whose minimum and maximum are both 0 shows a busy animation instead of
// progress.
qint64 barMaximum(qint64 total) { return std::max<qint64>(total, 1); }

QString exportedText(qint64 files) { return Wording::counted(files, QStringLiteral("clip")) + QStringLiteral(" exported"); }

QStringList failureLines(const QList<ClipExporter::Failed>& failed) {
    QStringList lines;
    for (qsizetype i = 0; i < failed.size() && i < failuresShown; ++i)
        lines << failed[i].name + QStringLiteral(": ") + failed[i].reason;
    return lines;
}

std::optional<QString> moreFailuresText(qsizetype failures) {
    // Counts only what failureLines() leaves out: 5 failures give no text, 6 give "1 more clip", 8
    // give "3 more clips".
    if (failures <= failuresShown) return std::nullopt;
    return QStringLiteral("And ") + Wording::counted(failures - failuresShown, QStringLiteral("more clip"), QStringLiteral("more clips")) +
           QStringLiteral(" not exported.");
}

std::optional<QString> noReleaseNote(qint64 tracks) {
    if (tracks < 1) return std::nullopt;
    // Verb and pronoun change together: "1 of these tracks has … it exports", "2 of these tracks
    // have … they export".
    const bool one = tracks == 1;
    return (one ? QStringLiteral("1 of these tracks has") : grouped(tracks) + QStringLiteral(" of these tracks have")) +
           QStringLiteral(" no release yet: ") + (one ? QStringLiteral("it exports") : QStringLiteral("they export")) +
           QStringLiteral(" under “No release”.");
}

QString markerFailureText(const QString& reason) {
    return QStringLiteral("Couldn't write the markers: ") + reason;
}

QString sampleLine(ClipExporter::Layout layout, ClipExporter::Mode mode, const SampleInputs& sample) {
    // A whole copy keeps the camera file's extension; a cut moment is shown as .mov whatever the
    // source was.
    const QString file = mode == ClipExporter::Mode::whole
                             ? ClipExporter::clipFileName(sample.find, sample.title,
                                                          ClipExporter::fileExtension(sample.find.fileName))
                             : ClipExporter::clipBaseName(sample.find, sample.title) + QStringLiteral(".mov");
    const QString track = ClipExporter::safeName(sample.title, QStringLiteral("Untitled"), 80);
    switch (layout) {
    case ClipExporter::Layout::flat: return file;
    case ClipExporter::Layout::releaseTrack:
        return ClipExporter::safeName(sample.releaseLine, QStringLiteral("No release"), 80) + arrow + track + arrow + file;
    case ClipExporter::Layout::nightTrack:
        // A slash would read as a folder break, so "A / B" becomes "A - B" before the general
        // clean-up. replace() changes the string in place, hence the copy of the const night text.
        return ClipExporter::safeName(QString(sample.night).replace(QStringLiteral(" / "), QStringLiteral(" - ")),
                                      QStringLiteral("Footage"), 80) +
               arrow + track + arrow + file;
    }
    // Reached only by a value outside the three layouts. With no default case, compilers can warn
    // when a new layout is not handled.
    return file;
}

QList<FileRow> markerFiles() {
    return {{QStringLiteral(".fcpxml"), QStringLiteral("Final Cut Pro")},
            {QStringLiteral(".premiere.xml"), QStringLiteral("Premiere Pro, DaVinci Resolve")},
            {QStringLiteral(".edl"), QStringLiteral("DaVinci Resolve markers")},
            {QStringLiteral(".csv"), QStringLiteral("Numbers, Excel")}};
}

QString markerFolderName(const QString& scopeTitle) {
    // The ending is added after safeName() has run, so nothing done to a long or odd title can
    // remove it.
    return ClipExporter::safeName(QStringLiteral("Sonark - ") + scopeTitle, QStringLiteral("Untitled"), 100) +
           QStringLiteral(" - Markers");
}

QString markerFolderLine(const QString& scopeTitle) {
    return markerFolderName(scopeTitle) + QStringLiteral(" › README.txt says which file opens where.");
}

// Counts clips song by song, so a clip listed under two songs counts twice. Songs of 3 and 4
// clips, 3 of them confirmed, give all 7 and yes 3; no songs give 0 and 0.
ScopeCounts countsOf(const QList<SongGroup>& songs) {
    ScopeCounts counts;
    for (const SongGroup& song : songs)
        for (const Clip& clip : song.clips) {
            ++counts.all;
            if (clip.state == ClipState::confirmed) ++counts.yes;
        }
    return counts;
}

}  // namespace sonark::ExportSheetLogic
