#pragma once

// The release editor's calls into the model, beside it rather than in
// AppModel or ReleaseEditUI: the changes its controls make to the shared
// editing state (views write no field themselves), and the add pane's
// candidates. The first candidate list after a publish takes a noticeable
// time at ten thousand tracks, so it is built off the main thread, and
// meanwhile every keystroke filters the list built before.
#include "model/Runtime.h"
#include "releases/ReleaseEditLists.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

class AppModel;

namespace EditorCalls {

// Closes the editor (editing none; told only when it held a release). The
// pane and the ticks stay: the next opener resets them.
void closeEditor(AppModel& model);
// The add pane (true) or the track list; the ticks are cleared either way,
// so that none carries over from one pane to the other.
void showAdding(AppModel& model, bool on);
void setTick(AppModel& model, const QString& trackID, bool on);
// Exactly these ids ticked (tick-all, or none).
void setTicks(AppModel& model, const QStringList& trackIDs);

enum class CandidatesField { built };

// Where the model's candidate builds are followed: one per model, made on
// first use as its child.
class CandidateBuilds final : public QObject {
    Q_OBJECT
public:
    explicit CandidateBuilds(QObject* parent) : QObject(parent) {}
    // The load under way, and the build it is for. The build whose list is
    // held is the review's own (releaseReview.candidates).
    std::optional<std::pair<qint64, TaskHandle>> loading;

signals:
    // A list built off the main thread arrived.
    void changed(sonark::EditorCalls::CandidatesField field);
};
CandidateBuilds& candidateBuilds(AppModel& model);

// Builds the published state's candidates off the main thread, once per
// publish: a load for that publish already under way is answered with its
// task, a list already built with a finished handle. When it arrives (and no
// newer state was published meanwhile) the review keeps it and
// candidateBuilds(model) tells.
TaskHandle loadAddCandidates(AppModel& model);

// The candidates of the list held now, perhaps of an earlier publish; empty
// before any list was built. Never builds.
QList<AddCandidate> shownAddCandidates(const AppModel& model, const QString& releaseID, const QString& search);

// Whether the list held is the published state's.
bool addCandidatesCurrent(const AppModel& model);
// Whether any list is held.
bool addCandidatesHeld(const AppModel& model);

}  // namespace EditorCalls
}  // namespace sonark
