// Clip exports and handouts from the model: the export layout setting, the
// find behind a key, and handouts made by the host's runner off the main
// thread.

#include "exports/HandoutRunner.h"
#include "foundation/SettingsStore.h"
#include "model/AppModel.h"

namespace sonark {

// A missing setting, one that is not text and a text that names no layout all fall back to
// releaseTrack.
ClipExporter::Layout AppModel::exportLayout() const {
    const std::optional<SettingValue> stored = services_.settings->value(QStringLiteral("exportLayout"));
    const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr;
    const std::optional<ClipExporter::Layout> layout = text ? ClipExporter::layoutFromText(*text) : std::nullopt;
    return layout.value_or(ClipExporter::Layout::releaseTrack);
}

// Searches every song regardless of the screen's selection and stops at the first match. It
// returns copies, so handOut() can pass the find to another thread.
std::optional<std::pair<Clip, QString>> AppModel::findWithKey(const QString& clipID) {
    for (const SongGroup& song : songsInScope(ReportScope{ReportScope::Everything{}}, CSVReport::Include::all))
        for (const Clip& clip : song.clips)
            if (clip.id() == clipID) return std::pair{clip, song.title};
    return std::nullopt;
}

QCoro::Task<AppModel::Handout> AppModel::handOut(QString clipID, ClipHandout::Mode mode) {
    const std::optional<std::pair<Clip, QString>> found = findWithKey(clipID);
    if (!found) co_return Handout{std::nullopt, ClipHandout::notHereText};
    // The runner and the request are captured by value, so the job does not touch the model.
    QFuture<Handout> making = offMain([runner = services_.handouts, request = ClipHandout::Request{found->first, found->second, mode}] {
        try {
            // Whatever the runner throws becomes a reason in the Handout: the caller gets either a
            // result or a text, not an exception from the run.
            return Handout{runner->run(request), {}};
        } catch (...) {
            return Handout{std::nullopt, ClipHandout::reasonText(std::current_exception())};
        }
    });
    Handout outcome = co_await making;
    co_return outcome;
}

}  // namespace sonark
