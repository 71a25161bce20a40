/*
 * Announces changes to the copies state and answers questions about it. Every field change leaves
 * through one signal that names the field. The counts and lines are worked out from the groups and
 * folded kinds at each call, so nothing derived has to be kept in step.
 */
#include "model/copies/CopiesState.h"

namespace sonark {

CopiesState::CopiesState(QObject* parent) : QObject(parent) {}

// Only asks the run to stop and does not wait for it; the run's token keeps the stop state alive
// beyond this object.
CopiesState::~CopiesState() { passStop.request_stop(); }

void CopiesState::fieldChanged(CopiesField field) { emit changed(field); }

std::vector<CopiesState::Group> CopiesState::openGroups() const {
    std::vector<Group> open;
    for (const Group& group : groups())
        if (group.state == IndexCopies::CopyGroupState::open) open.push_back(group);
    return open;
}

std::optional<std::pair<qint64, qint64>> CopiesState::pendingCounts() const {
    qint64 copies = 0;
    qint64 open = 0;
    for (const Group& group : groups()) {
        if (group.state != IndexCopies::CopyGroupState::open) continue;
        // One member per group is the clip to keep. Open groups of 3 and 2 members give 3 copies
        // in 2 groups.
        copies += qint64(group.members.size()) - 1;
        ++open;
    }
    if (open == 0) return std::nullopt;
    return std::pair{copies, open};
}

// A given id is taken as it is, without checking that such a group is loaded.
void CopiesState::show(const std::optional<QString>& groupID) {
    if (groupID) {
        current.set(groupID);
    } else if (groups().empty()) {
        current.set(std::nullopt);
    } else {
        current.set(groups().front().id);
    }
    showing.set(current().has_value());
}

std::optional<QString> CopiesState::foldedLine(const Clip& clip) const {
    if (clip.recording.isEmpty()) return std::nullopt;
    const auto found = folded().find(clip.recording);
    if (found == folded().end() || found->second.isEmpty()) return std::nullopt;
    return NearCopies::foldedLine(found->second);
}

QString copiesTitle(const IndexCopies::CopyGroup* group, const QLocale& locale) {
    if (!group) return QStringLiteral("Nothing waits");
    const qint64 count = qint64(group->members.size());
    return locale.toString(count) + (count == 1 ? QStringLiteral(" clip") : QStringLiteral(" clips")) +
           QStringLiteral(", one piece of footage");
}

QString copyKindLabel(NearCopies::Kind kind) {
    switch (kind) {
    case NearCopies::Kind::original: return QStringLiteral("Original");
    case NearCopies::Kind::whatsApp: return QStringLiteral("WhatsApp copy");
    case NearCopies::Kind::screen: return QStringLiteral("Screen recording");
    case NearCopies::Kind::copy: break;
    }
    return QStringLiteral("Copy");
}

}  // namespace sonark
