#pragma once

#include "index/IndexSafety.h"

#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace sonark {

// Why the library is not open, as the screens and the tool show it in place
// of the library, with the newest safety copy this program can open.
struct LoadProblem {
    struct Newer {
        qint64 onDisk = 0;  // the schema version found in the file
        bool operator==(const Newer&) const = default;
    };
    struct WontOpen {
        bool operator==(const WontOpen&) const = default;
    };
    struct AlreadyOpen {
        bool operator==(const AlreadyOpen&) const = default;
    };
    std::variant<WontOpen, Newer, AlreadyOpen> kind;
    QString title;
    QString line;
    std::optional<IndexSafety::Backup> backup;
    bool restoreLeads = false;  // the file looks damaged and a copy exists

    bool operator==(const LoadProblem&) const = default;

    // Another running copy holds the library.
    static const LoadProblem& alreadyOpen();
    // The problem of an error that kept the index at `indexPath` from opening.
    static LoadProblem forError(const std::exception& error, const QString& indexPath);
    // The newest safety copy beside the index that this program can open.
    static std::optional<IndexSafety::Backup> newestUsableCopy(const QString& indexPath);
    // The advice for an SQLite result code (by its primary code).
    static QString advice(int code);

    // The confirmation's button title and text; none without a copy.
    std::optional<QString> restoreTitle() const;
    std::optional<QString> restoreMessage() const;

    static inline const QString restoreSuffix = QStringLiteral(
        " Restoring the copy puts the library back as it was then; the index as it is now is moved aside, never "
        "deleted.");
};

}  // namespace sonark
