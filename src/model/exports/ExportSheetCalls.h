#pragma once

// The export and send sheets' own calls on the model, kept beside it: the
// sources' names and the Yes-only cut of a scope's songs, closing the export
// sheet, letting the send sheet go, and the whole-video note gathered off the
// main thread.
#include "core/Rows.h"
#include "model/exports/ExportKind.h"
#include "model/exports/ExportScope.h"
#include "results/SongGroup.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace sonark {

class AppModel;

namespace ExportSheetCalls {

// The name of each source by its id; the first of a repeated id wins.
QHash<QString, QString> sourceNames(const AppModel& model);

// The songs with only their finds marked Yes; songs left with none drop out.
QList<SongGroup> confirmedOnly(const QList<SongGroup>& songs);

// The sheet went: no scope, not shown.
void closeExport(AppModel& model);
// The send sheet went, with or without a send.
void clearSendRequest(AppModel& model);

// The note of the whole-video mode for the finds, gathered on the task pool
// (the disk may be slow or hung); none when nothing is left out or when
// `stop` was asked before the last find was looked at. `roots`: this
// computer's Dropbox folders; none: looked up.
QFuture<std::optional<QString>> wholeNote(QList<Clip> finds, std::optional<QStringList> roots, std::stop_token stop);

}  // namespace ExportSheetCalls
}  // namespace sonark
