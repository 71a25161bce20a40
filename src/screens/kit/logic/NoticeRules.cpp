/*
 * Decides from a notice's problem flag and its up to two buttons whether it may close unattended.
 */
#include "screens/kit/logic/NoticeRules.h"

namespace sonark::kit {

namespace {
bool noticeRulesIsUndo(const NoticeAction& action) {
    return std::holds_alternative<NoticeAction::UndoReleases>(action.what) ||
           std::holds_alternative<NoticeAction::UndoCorrection>(action.what) ||
           std::holds_alternative<NoticeAction::UndoNaming>(action.what);
}
}  // namespace

bool noticeClosesByItself(const Notice& notice) {
    if (notice.isProblem) return false;
    if (notice.action && !noticeRulesIsUndo(*notice.action)) return false;
    // Checked on its own, so an undo beside another action still keeps the notice open.
    if (notice.second && !noticeRulesIsUndo(*notice.second)) return false;
    return true;
}

}  // namespace sonark::kit
