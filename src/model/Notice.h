#pragma once

#include "model/IndexUse.h"
#include "model/Ports.h"
#include "releases/NamingUpgrade.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace sonark {

// What a notice's button does (carried out by the model's notice actions).
struct NoticeAction {
    struct ShowNew {
        qint64 count = 0;  // new finds
        bool operator==(const ShowNew&) const = default;
    };
    struct UndoReleases {
        ReleaseUndo undo;
        bool operator==(const UndoReleases&) const = default;
    };
    struct ReviewReleases {
        std::optional<QString> folder;
        bool operator==(const ReviewReleases&) const = default;
    };
    struct LeftOut {
        QString sourceID;
        bool operator==(const LeftOut&) const = default;
    };
    struct UseFile {
        QString file;
        QString typed;
        QString title;
        bool operator==(const UseFile&) const = default;
    };

    // Gives the tracks the naming upgrade renamed their old names back.
    struct UndoNaming {
        NamingUpgrade::Done done;
        bool operator==(const UndoNaming&) const = default;
    };

    // Puts corrected or moved finds back on their earlier tracks.
    struct UndoCorrection {
        QList<CorrectionUndo> undo;
        bool operator==(const UndoCorrection&) const = default;
    };

    std::variant<ShowNew, UndoReleases, ReviewReleases, LeftOut, UseFile, UndoNaming, UndoCorrection> what;

    // The button's title.
    QString title() const;

    bool operator==(const NoticeAction&) const = default;
};

// The one notice of the notice bar. Every notice gets a fresh id, so two
// notices made one after the other are never equal, even with the same text.
struct Notice {
    QUuid id = QUuid::createUuid();
    QString text;
    bool isProblem = false;
    std::optional<NoticeAction> action;
    std::optional<NoticeAction> second;

    static Notice info(QString text, std::optional<NoticeAction> action = std::nullopt,
                       std::optional<NoticeAction> second = std::nullopt);
    static Notice problem(QString text, std::optional<NoticeAction> action = std::nullopt,
                          std::optional<NoticeAction> second = std::nullopt);

    bool operator==(const Notice&) const = default;
};

// What a failed write of the index was doing.
struct WriteFailureKind {
    enum class Case { add, remove, answer, tracks, names, queue, copies };
    Case kind = Case::answer;
    QString payload;  // what was being added or removed

    static WriteFailureKind add(QString what) { return {Case::add, std::move(what)}; }
    static WriteFailureKind remove(QString what) { return {Case::remove, std::move(what)}; }
    static WriteFailureKind answer() { return {Case::answer, {}}; }
    static WriteFailureKind tracks() { return {Case::tracks, {}}; }
    static WriteFailureKind names() { return {Case::names, {}}; }
    static WriteFailureKind queue() { return {Case::queue, {}}; }
    // A decision on a group of near copies.
    static WriteFailureKind copies() { return {Case::copies, {}}; }

    // The journal's "what".
    QString journalValue() const;

    bool operator==(const WriteFailureKind&) const = default;
};

// The notice text of a failed write. The advice goes by the primary result
// code (its low byte: an extended code such as 266, an I/O error while
// reading, advises as 10 does); the code itself is not shown.
QString indexWriteFailureText(const WriteFailureKind& kind, int code);

}  // namespace sonark
