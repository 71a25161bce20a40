#pragma once

// What the clip notes bar asks of the model, kept beside the model: the
// loads it waits for, answered to a callback while its owner lives, and the
// edits it starts and leaves to the model (their notices and undo are the
// model's). Main thread.

#include "core/Rows.h"
#include "index/IndexTags.h"
#include "model/AppModel.h"
#include "model/Runtime.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace sonark::NotesCalls {

using Loaded = AppModel::FindTagsAndNote;

// The find's tags and note, handed to `done` unless `owner` is gone first.
TaskHandle load(QObject* owner, AppModel& model, Clip clip, std::function<void(Loaded)> done);
// Earlier values of the kind matching the typed text, handed to `done`.
TaskHandle suggest(QObject* owner, AppModel& model, IndexTags::TagKind kind, QString typed,
                   std::function<void(QStringList)> done);

// Edits, started for the model: they run on after the bar is gone.
void addTag(AppModel& model, IndexTags::TagKind kind, QString value, Clip clip);
void removeTag(AppModel& model, IndexTags::TagKind kind, QString value, Clip clip);
void saveNote(AppModel& model, QString text, Clip clip);
void undoEdit(AppModel& model);

// Waits, running the main thread's events, until the notes being saved are
// written, or `bound` has passed: the window's close and the quit call it
// before the program's exit steps, so that a note typed just before is not
// lost. True when none is left unwritten.
bool finishNoteSaves(AppModel& model, std::chrono::milliseconds bound);

}  // namespace sonark::NotesCalls
