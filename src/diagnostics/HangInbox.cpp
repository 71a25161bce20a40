/*
 * Turns the hang records in a folder into crash summaries and later deletes the ones the caller is
 * done with. take() sifts files by name, age and size before it reads any, then goes from bytes to
 * facts to summary. Both lists of a batch grow together, so the summary and the file name at one
 * index belong together.
 */
#include "diagnostics/HangInbox.h"

#include "diagnostics/CrashLedger.h"
#include "diagnostics/DiagnosticFacts.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "foundation/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace sonark {

namespace {

// A record is a few kilobytes; anything far larger is not one.
constexpr qint64 hangRecordSizeLimit = 4 * 1024 * 1024;

}  // namespace

HangInbox::Batch HangInbox::take(const QString& folder, double now) {
    Batch batch;
    const QDir dir(folder);
    if (!dir.exists()) return batch;
    const double cutoff = now - CrashLedger::keepSeconds;
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("Sonark*.hang")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified();
        // A file without a valid modification time counts as expired too.
        if (!modified.isValid() || modified.toSecsSinceEpoch() < cutoff) {
            files::remove(entry.filePath());
            continue;
        }
        // Checked before the read, so a huge file never gets into memory; it stays until its age
        // removes it.
        if (entry.size() > hangRecordSizeLimit) continue;
        const std::optional<QByteArray> bytes = diagnosticsFiles::read(entry.filePath());
        if (!bytes) continue;
        const std::optional<DiagnosticFacts> facts = DiagnosticFacts::fromHangRecord(*bytes);
        if (!facts) continue;
        batch.summaries.append(CrashSummary::fromFacts(*facts));
        batch.files.append(entry.fileName());
    }
    return batch;
}

void HangInbox::discard(const QString& folder, const QStringList& files) {
    for (const QString& name : files) {
        // Names only: nothing outside the folder goes.
        if (name.contains(u'/') || name == u".." || name == u".") continue;
        diagnosticsFiles::remove(folder, name);
    }
}

}  // namespace sonark
