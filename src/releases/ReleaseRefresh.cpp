/*
 * Works out, without writing anything, which folder releases to undo and what to store for those
 * newly made. The undo side groups facts by folder and decisions by release, then drops a release
 * from the pass at the first condition that speaks for keeping it. The write side turns made
 * releases into decisions, plus rows for the ids the state lacks. Both only read the state and
 * return plain values.
 */
#include "releases/ReleaseRefresh.h"

#include "core/Naming.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace sonark::ReleaseRefresh {

std::map<QString, QList<ReleaseFacts>> factsByFolder(const QList<ReleaseFacts>& facts) {
    std::map<QString, QList<ReleaseFacts>> byFolder;
    for (const ReleaseFacts& fact : facts) byFolder[fact.folderKey].append(fact);
    return byFolder;
}

bool folderNameDiffers(const ReleaseRow& row, const QString& folderName) {
    const Naming::ReleaseInfo info = Naming::releaseInfo(folderName);
    if (row.name != info.name) return true;
    if (row.catNo != ReleaseFacts::catalogNumber(folderName).value_or(QString())) return true;
    // Past this check and the next, both dates are set, which the dereference of info.date at the
    // end relies on.
    if (row.date.has_value() != info.date.has_value()) return true;
    if (!row.date) return false;
    // Rounds down rather than towards zero, so a fractional time before 1970 stays in its own
    // second: -0.5 becomes -1, not 0, which could fall on the next day.
    const QDate stored = QDateTime::fromSecsSinceEpoch(qint64(std::floor(*row.date))).date();
    return stored != info.date->date();
}

RuleUndone staleFolderReleases(const QList<ReleaseFacts>& facts, const ReleaseState& state) {
    const std::map<QString, QList<ReleaseFacts>> byFolder = factsByFolder(facts);
    // Decisions by the release they name, in ascending content key (the map's order).
    std::map<QString, std::vector<std::pair<QString, ReleaseDecision>>> decisionsOf;
    QSet<QString> userKeys;
    // One pass fills both lookups: decisionsOf serves the checks on a release, userKeys those on
    // its folder's tracks, whichever release the user filed them on.
    for (const auto& [key, decision] : state.decisions) {
        decisionsOf[decision.releaseID].emplace_back(key, decision);
        if (decision.how == ReleaseHow::user) userKeys.insert(key);
    }

    RuleUndone undone;
    QList<RuleUndone::Row> rows;
    QList<RuleUndone::Forgot> forgotten;
    // state.rows is ordered by id as plain text.
    for (const auto& [id, row] : state.rows) {
        if (row.how != ReleaseHow::folder || row.folder.isEmpty()) continue;
        const auto folder = byFolder.find(row.folder);
        if (folder == byFolder.end() || folder->second.isEmpty()) continue;
        const auto named = decisionsOf.find(id);
        if (named == decisionsOf.end()) continue;  // nothing of it to forget
        const auto& decisions = named->second;
        // A single user decision on the release keeps all of it, however many folder decisions it
        // also has.
        if (std::any_of(decisions.begin(), decisions.end(),
                        [](const auto& entry) { return entry.second.how == ReleaseHow::user; }))
            continue;
        // A release that no longer matches its folder's name is left alone. front() needs the
        // check for an empty folder above.
        if (folderNameDiffers(row, folder->second.front().folderName)) continue;
        QList<ReleaseFacts> judged;
        for (const ReleaseFacts& fact : folder->second)
            if (!userKeys.contains(fact.key)) judged.append(fact);
        // The rule is asked again about the folder without the user's own tracks. If it still
        // gives a release, or no track is left to judge, the release stays.
        if (judged.isEmpty() || ReleaseSuggester::folderRule(judged)) continue;

        QList<RuleUndone::Forgot> forgot;
        for (const auto& [key, decision] : decisions)
            if (decision.how == ReleaseHow::folder) forgot.append(RuleUndone::Forgot{key, id, decision.at});
        if (forgot.isEmpty()) continue;
        rows.append(RuleUndone::Row{row.id, row.name, row.artist, row.catNo, row.date, row.folder, row.updatedAt});
        undone.folders.append(row.folder);
        forgotten.append(forgot);
    }
    if (rows.isEmpty()) return undone;
    // The counts are taken before the lists are moved from. Two releases with 3 and 4 folder
    // decisions give releases 2 and tracks 7.
    undone.releases = rows.size();
    undone.tracks = forgotten.size();
    undone.rows = std::move(rows);
    undone.forgotten = std::move(forgotten);
    return undone;
}

FolderWrite folderWrite(const QList<AutoRelease>& made, const ReleaseState& state) {
    FolderWrite write;
    for (const AutoRelease& release : made) {
        for (const QString& key : release.keys)
            write.decisions.insert_or_assign(key, IndexReleases::ReleaseChoice{release.row.id, ReleaseHow::folder});
        // Only the row depends on this check; the decisions above are written for known releases
        // too, whose stored rows stay as they are.
        if (!state.rows.contains(release.row.id)) write.rows.push_back(release.row);
    }
    return write;
}

}  // namespace sonark::ReleaseRefresh
