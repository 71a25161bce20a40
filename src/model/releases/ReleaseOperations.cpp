// The release review's operations: each works its decision out over the
// published state and hands it to the decision frame; the editor's two lists.

#include "model/AppModel.h"

namespace sonark {

namespace RD = ReleaseDecisions;

// Like the operations below, this asks for decisionInputs() anew on each call, so the answer
// follows the state published at that moment. Inputs kept from an earlier call could name releases
// that a reload has since changed.
QStringList AppModel::decisionKeys(const QStringList& trackIDs) const {
    return RD::decisionKeys(decisionInputs(), trackIDs);
}

QString AppModel::proposedReleaseName(const QStringList& trackIDs) const {
    return RD::proposedReleaseName(decisionInputs(), trackIDs);
}

QString AppModel::commonArtist(const QStringList& trackIDs) const { return RD::commonArtist(decisionInputs(), trackIDs); }

QList<ReleaseSuggestion> AppModel::folderSuggestions(const std::optional<QString>& folderKey) const {
    // No key means every folder; a key that no suggestion has gives an empty list.
    if (!folderKey) return releasePlan().suggestions;
    QList<ReleaseSuggestion> shown;
    for (const ReleaseSuggestion& s : releasePlan().suggestions)
        if (s.folderKey == *folderKey) shown.append(s);
    return shown;
}

// An empty return means that nothing was started: there was no decision to write, no index is
// open, or a decision in flight already claims one of the same ids. This holds for each operation
// here that goes through runReleaseDecision. A returned handle only says the write is queued; a
// failed write is told by a notice.
std::optional<TaskHandle> AppModel::acceptSuggestion(const ReleaseSuggestion& suggestion,
                                                     const std::optional<QString>& name,
                                                     const std::optional<QString>& catNo, const GivenDate& date) {
    return runReleaseDecision(RD::acceptSuggestion(decisionInputs(), suggestion, name, catNo, date));
}

std::optional<TaskHandle> AppModel::acceptSuggestions(const QList<ReleaseSuggestion>& suggestions) {
    return runReleaseDecision(RD::acceptSuggestions(decisionInputs(), suggestions));
}

std::optional<TaskHandle> AppModel::splitSuggestion(const ReleaseSuggestion& suggestion, const QSet<QString>& ticked,
                                                    bool ownRelease) {
    return runReleaseDecision(RD::splitSuggestion(decisionInputs(), suggestion, ticked, ownRelease));
}

std::optional<TaskHandle> AppModel::mergeSuggestion(const ReleaseSuggestion& suggestion, const QString& releaseID) {
    return runReleaseDecision(RD::mergeSuggestion(decisionInputs(), suggestion, releaseID));
}

std::optional<TaskHandle> AppModel::dismissSuggestion(const ReleaseSuggestion& suggestion) {
    return runReleaseDecision(RD::dismissSuggestion(decisionInputs(), suggestion));
}

std::optional<TaskHandle> AppModel::leaveFolderUnfiled(const FolderSplit& split) {
    return runReleaseDecision(RD::leaveFolderUnfiled(decisionInputs(), split));
}

std::optional<TaskHandle> AppModel::makeRelease(const QStringList& trackIDs, const std::optional<QString>& name) {
    return runReleaseDecision(RD::makeRelease(decisionInputs(), trackIDs, name));
}

// The shared path of moveTracks and addTracks, which differ only in the word and the kind they
// pass. Both words carry their own trailing space.
std::optional<TaskHandle> AppModel::fileTracks(const QStringList& trackIDs, const QString& releaseID,
                                               const QString& word, const QString& kind) {
    return runReleaseDecision(RD::fileTracks(decisionInputs(), trackIDs, releaseID, word, kind));
}

std::optional<TaskHandle> AppModel::moveTracks(const QStringList& trackIDs, const QString& releaseID) {
    return fileTracks(trackIDs, releaseID, QStringLiteral("Moved "), QStringLiteral("move"));
}

std::optional<TaskHandle> AppModel::addTracks(const QStringList& trackIDs, const QString& releaseID) {
    return fileTracks(trackIDs, releaseID, QStringLiteral("Added "), QStringLiteral("add"));
}

std::optional<TaskHandle> AppModel::putOnNoRelease(const QStringList& trackIDs) {
    return runReleaseDecision(RD::putOnNoRelease(decisionInputs(), trackIDs));
}

std::optional<TaskHandle> AppModel::removeFromRelease(const QStringList& trackIDs, const QString& releaseID) {
    return runReleaseDecision(RD::removeFromRelease(decisionInputs(), trackIDs, releaseID));
}

qint64 AppModel::moveDroppedTracks(const QStringList& ids, const QString& releaseID) {
    const Screen& shown = screen();
    // Only a release screen's id is handed on, since the id of another kind of screen would not
    // name a release.
    const std::optional<QString> shownRelease =
        shown.kind == Screen::Kind::release ? shown.id : std::optional<QString>();
    const QStringList moving =
        RD::droppedTracks(decisionInputs(), ids, releaseID, songs(), artists(), shownRelease);
    // An empty result ends here, so a drop with nothing to move starts no decision and shows no
    // notice.
    if (moving.isEmpty()) return 0;
    // The task is not waited for, so the number returned is of the tracks asked to move, not of
    // those written.
    moveTracks(moving, releaseID);
    return moving.size();
}

bool AppModel::dropOnSidebarRelease(const QList<QStringList>& items, const QString& releaseID) {
    // An unknown release is turned away before the journal entry; a drop on a known one is
    // journaled even when it moves nothing, with 0 tracks.
    if (!releaseGroup(releaseID)) return false;
    QStringList ids;
    // Each dragged item may stand for several ids. They are laid end to end with repeats kept: {a,
    // b} and {b} give a, b, b.
    for (const QStringList& item : items) ids << item;
    const qint64 moved = moveDroppedTracks(ids, releaseID);
    services_.journal(QStringLiteral("release.drop"),
                      {{QStringLiteral("how"), QStringLiteral("sidebar")}, {QStringLiteral("tracks"), moved}});
    return moved != 0;
}

std::optional<TaskHandle> AppModel::saveReleaseEdits(const QString& releaseID, const QString& name,
                                                     const QString& catNo, std::optional<double> date) {
    return runReleaseDecision(RD::saveReleaseEdits(decisionInputs(), releaseID, name, catNo, date));
}

std::optional<TaskHandle> AppModel::splitOffRelease(const QStringList& trackIDs, const QString& fromID,
                                                    const std::optional<QString>& name) {
    return runReleaseDecision(RD::splitOffRelease(decisionInputs(), trackIDs, fromID, name));
}

// The release that goes comes first, the one that stays second. Both are plain QStrings, so the
// compiler does not catch a swap.
std::optional<TaskHandle> AppModel::mergeRelease(const QString& goesID, const QString& staysID) {
    return runReleaseDecision(RD::mergeRelease(decisionInputs(), goesID, staysID));
}

std::optional<TaskHandle> AppModel::dissolveRelease(const QString& releaseID) {
    return runReleaseDecision(RD::dissolveRelease(decisionInputs(), releaseID));
}

std::optional<TaskHandle> AppModel::refileUnderReleaseName(const QSet<QString>& trackIDs, const QString& name) {
    return runReleaseDecision(RD::refileUnderReleaseName(decisionInputs(), trackIDs, name));
}

QList<ReleaseEditRow> AppModel::releaseEditRows(const QString& releaseID) const {
    // The namespace has to be spelled out: inside the class the member of the same name hides the
    // free function.
    return sonark::releaseEditRows(releases(), trackIndex, releaseID);
}

// The waiting counterpart of EditorCalls::loadAddCandidates: it fills the same cache, but builds
// on the calling thread and emits no changed signal. A later loadAddCandidates for the same
// publish finds the list held and starts nothing.
QList<AddCandidate> AppModel::addCandidates(const QString& releaseID, const QString& search) {
    auto& cached = releaseReview.candidates;
    // The number decides whether the list can be used again: held for 7 with 8 published, it is
    // rebuilt once, and further searches under 8 only filter it.
    if (!cached || cached->first != publishedBuild)
        cached.emplace(publishedBuild, AddCandidates(tracks(), releaseOfTrack, releases(), releasePlan()));
    return cached->second.list(releaseID, search);
}

}  // namespace sonark
