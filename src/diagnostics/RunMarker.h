#pragma once

// "running.json" in the diagnostics folder: written at launch, removed at quit
// or on SIGTERM, so a marker found at the next launch tells of a run that
// ended without quitting.

#include <QByteArray>
#include <QString>

#include <optional>

namespace sonark {

struct RunMarker {
    qint64 pid = 0;
    double launched = 0;  // seconds since 1970
    QString version;
    QString build;
    QString os;

    bool operator==(const RunMarker&) const = default;

    static inline const QString fileName = QStringLiteral("running.json");

    // Sorted keys, indented; the launch time in whole seconds.
    QByteArray encode() const;
    // Every key required with its type; none for anything else.
    static std::optional<RunMarker> decode(const QByteArray& bytes);

    // Writes dir/"running.json" atomically (0600), making dir when missing;
    // a failure is ignored.
    void save(const QString& dir) const;
    // Deletes dir/"running.json"; a missing file is no error.
    static void remove(const QString& dir);
    // The marker in dir; none when missing, unreadable or undecodable.
    static std::optional<RunMarker> load(const QString& dir);
};

}  // namespace sonark
