/*
 * Turns the groups of near copies into the section's texts: the first list feeds the review card,
 * the kept list the rows. The overload for CopiesState only unpacks it, so the counting also works
 * on plain lists.
 */
#include "screens/footage/logic/CopiesSectionText.h"

namespace sonark {

CopiesSectionText CopiesSectionText::from(const std::vector<CopiesState::Group>& groups,
                                          const std::vector<CopiesState::Group>& kept,
                                          const std::map<QString, NearCopies::Video>& videos, const QLocale& locale) {
    CopiesSectionText text;
    text.shown = !groups.empty() || !kept.empty();
    text.review = !groups.empty();
    if (text.review) {
        qint64 copies = 0;
        qint64 open = 0;
        for (const CopiesState::Group& group : groups) {
            if (group.state != IndexCopies::CopyGroupState::open) continue;
            // One member of each open group counts as the original: open groups of 4 and 3 members
            // give 5 copies of 2.
            copies += qint64(group.members.size()) - 1;
            ++open;
        }
        if (open > 0) text.summary = NearCopies::summary(copies, open, locale);
        // Every group that isn't open counts as postponed: 5 groups with 3 open give "2 groups
        // left for later".
        const qint64 waiting = qint64(groups.size()) - open;
        if (waiting > 0)
            text.later = locale.toString(waiting) + (waiting == 1 ? QStringLiteral(" group") : QStringLiteral(" groups")) +
                         QStringLiteral(" left for later");
    }
    for (const CopiesState::Group& group : kept) {
        const auto keeper = videos.find(group.keeperID);
        if (keeper == videos.end()) continue;
        QList<NearCopies::Kind> kinds;
        for (const auto& [id, kind] : group.members)
            if (id != group.keeperID) kinds << kind;
        text.kept << KeptRow{group.id, keeper->second.name, NearCopies::foldedLine(kinds, locale), keeper->second.clip};
    }
    return text;
}

CopiesSectionText CopiesSectionText::from(const CopiesState& state, const QLocale& locale) {
    return from(state.groups(), state.kept(), state.videos(), locale);
}

}  // namespace sonark
