#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

namespace sonark {

// The program's log: one line per event in "journal.log" in the data folder,
//   <UTC date-time> <event> key=value key=value ...
// with keys sorted. Returns at once; lines are appended in call order on one
// background queue. Writing never fails towards the caller: a line that cannot
// be written is lost.
void journal(const QString& event, const QVariantMap& fields = {});

// Called with every event, on the caller's thread, before the line is written.
using JournalHook = std::function<void(const QString& event, const QVariantMap& fields)>;
void setJournalHook(JournalHook hook);

// The text of one field: the key, "=" and the value.
QString journalField(const QString& key, const QVariantMap& fields);
// The whole line for an event at a given UTC time stamp (without the line feed).
QString journalLine(const QString& stamp, const QString& event, const QVariantMap& fields);

// Appends one finished line to the journal file; cuts the file back to its last
// 2 MiB when it grows past 4 MiB. Runs on the journal queue only.
void appendJournalLine(const QString& path, const QByteArray& line);

// Waits until every line submitted so far has been written (or dropped).
// Programs call it before they exit; tests call it before reading the file.
void journalFlush();

}  // namespace sonark
