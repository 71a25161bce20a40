/*
 * Produces the wording of the notice bar: button titles from an action, plain and problem notices,
 * and the sentence for an index write that failed. A failed write arrives as a WriteFailureKind
 * and a result code. The kind picks the opening and the closing hint, and the code picks the
 * advice that stands between them.
 */
#include "model/Notice.h"

#include "foundation/Wording.h"

namespace sonark {

namespace {

// Merges several lambdas into one callable, so std::visit picks the lambda by the alternative's
// type. With no catch-all lambda in title(), a new alternative of NoticeAction doesn't compile
// until it gets a title there.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

QString NoticeAction::title() const {
    return std::visit(
        Overloaded{
            [](const ShowNew& a) { return QStringLiteral("Show ") + Wording::counted(a.count, QStringLiteral("New Find")); },
            [](const UndoReleases&) { return QStringLiteral("Undo"); },
            [](const ReviewReleases&) { return QStringLiteral("Review\u2026"); },
            [](const LeftOut&) { return QStringLiteral("Left Out\u2026"); },
            [](const UseFile& a) { return QStringLiteral("Use It for ") + a.title; },
            [](const UndoNaming&) { return QStringLiteral("Undo"); },
            [](const UndoCorrection&) { return QStringLiteral("Undo"); },
        },
        what);
}

Notice Notice::info(QString text, std::optional<NoticeAction> action, std::optional<NoticeAction> second) {
    Notice n;
    n.text = std::move(text);
    n.action = std::move(action);
    n.second = std::move(second);
    return n;
}

// Goes through info(), so both kinds are filled alike and differ only in the flag.
Notice Notice::problem(QString text, std::optional<NoticeAction> action, std::optional<NoticeAction> second) {
    Notice n = info(std::move(text), std::move(action), std::move(second));
    n.isProblem = true;
    return n;
}

// The word for queue is "retry", not the enumerator's name, so these strings can't be derived from
// the enum.
QString WriteFailureKind::journalValue() const {
    switch (kind) {
    case Case::add: return QStringLiteral("add");
    case Case::remove: return QStringLiteral("remove");
    case Case::answer: return QStringLiteral("answer");
    case Case::tracks: return QStringLiteral("tracks");
    case Case::names: return QStringLiteral("names");
    case Case::queue: return QStringLiteral("retry");
    case Case::copies: return QStringLiteral("copies");
    }
    // Reached only if kind holds a value outside the enum.
    return {};
}

QString indexWriteFailureText(const WriteFailureKind& kind, int code) {
    QString opening;
    // Ends the sentence after "then ", so each hint starts in lower case and has no full stop.
    QString hint;
    using C = WriteFailureKind::Case;
    switch (kind.kind) {
    case C::add:
        opening = QStringLiteral("Couldn't add ") + kind.payload;
        hint = QStringLiteral("add it again");
        break;
    case C::remove:
        opening = QStringLiteral("Couldn't remove ") + kind.payload;
        hint = QStringLiteral("remove it again");
        break;
    case C::answer:
        opening = QStringLiteral("Couldn't save that answer");
        hint = QStringLiteral("answer again");
        break;
    case C::tracks:
        opening = QStringLiteral("Couldn't change those tracks");
        hint = QStringLiteral("try again");
        break;
    case C::names:
        opening = QStringLiteral("Couldn't save those names");
        hint = QStringLiteral("try again");
        break;
    case C::queue:
        opening = QStringLiteral("Couldn't queue those videos");
        hint = QStringLiteral("try again");
        break;
    case C::copies:
        opening = QStringLiteral("Couldn't save that decision on the copies");
        hint = QStringLiteral("try again");
        break;
    }
    QString advice;
    // Codes below zero skip the mask, since masking could turn one into a real code: -251 & 0xff
    // is 5 and would read as busy. A code of 261 masks to 5 and gets the busy advice; -1 falls to
    // the default.
    switch (code < 0 ? code : (code & 0xff)) {
    case 5:   // SQLITE_BUSY
    case 6:   // SQLITE_LOCKED
        advice = QStringLiteral("Another copy of Sonark may be open. Quit it, then ");
        break;
    case 10:  // SQLITE_IOERR
    case 13:  // SQLITE_FULL
        advice = QStringLiteral("The disk may be full. Free some space, then ");
        break;
    default:
        advice = QStringLiteral("Check that the disk isn't full, then ");
        break;
    }
    return opening + QStringLiteral(": Sonark can't write to its index. ") + advice + hint + u'.';
}

}  // namespace sonark
