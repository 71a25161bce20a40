/*
 * Reads and changes the model from outside, using writeField for its observed fields. Only the
 * whole-video note runs on another thread, and it works on values handed to it, not on the model.
 */
#include "model/exports/ExportSheetCalls.h"

#include "exports/WholeNote.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/Runtime.h"

namespace sonark::ExportSheetCalls {

QHash<QString, QString> sourceNames(const AppModel& model) {
    QHash<QString, QString> names;
    for (const SourceRow& source : model.sources())
        if (!names.contains(source.id)) names.insert(source.id, source.name);
    return names;
}

// Each kept song is a copy with a new clip slice, so the input stays whole. A song with three
// finds, one of them confirmed, comes back with that one.
QList<SongGroup> confirmedOnly(const QList<SongGroup>& songs) {
    QList<SongGroup> confirmed;
    for (const SongGroup& song : songs) {
        QList<Clip> kept;
        for (const Clip& clip : song.clips)
            if (clip.state == ClipState::confirmed) kept.append(clip);
        if (kept.isEmpty()) continue;
        SongGroup cut = song;
        cut.clips = ClipSlice(kept);
        confirmed.append(std::move(cut));
    }
    return confirmed;
}

// Emptied in place, and told only when something was there.
void closeExport(AppModel& model) {
    if (model.exportScope()) writeField(model.exportScope).modify([](std::optional<ExportScope>& scope) { scope.reset(); });
    // Runs even when there was no scope, because the sheet can be open without one.
    writeField(model.showExport).set(false);
}

void clearSendRequest(AppModel& model) {
    if (model.sendRequest()) writeField(model.sendRequest).modify([](std::optional<SendRequest>& request) { request.reset(); });
}

// Finds, roots and stop token are moved into the job, so it can outlast the sheet that asked; the
// caller ends it early through the token's source.
QFuture<std::optional<QString>> wholeNote(QList<Clip> finds, std::optional<QStringList> roots, std::stop_token stop) {
    return offMain([finds = std::move(finds), roots = std::move(roots), stop = std::move(stop)] {
        return ClipExporter::wholeNoteOf(finds, roots, stop);
    });
}

}  // namespace sonark::ExportSheetCalls
