#pragma once

// The last tag or note edit that can be undone, and a count of edits the
// notes bar reloads on. One per app model; lives on the Qt main thread.

#include "index/IndexTags.h"
#include "model/Observed.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace sonark {

enum class NotesField { undo, edits };

class NotesState final : public QObject, public ObservedHost<NotesField> {
    Q_OBJECT
public:
    using Field = NotesField;
    using Tag = IndexTags::Tag;

    // Writes the note that was there before back onto the videos.
    struct NoteUndo {
        QString videoID;
        QString trackID;
        QStringList copies;
        QString before;
        bool operator==(const NoteUndo&) const = default;
    };
    // Takes the added tag off the one video.
    struct AddedUndo {
        Tag tag;
        QString videoID;
        bool operator==(const AddedUndo&) const = default;
    };
    // Puts the removed tag back on each video with its earlier time.
    struct RemovedUndo {
        Tag tag;
        QStringList rows;
        QList<double> addedAt;
        bool operator==(const RemovedUndo&) const = default;
    };
    using Undo = std::variant<NoteUndo, AddedUndo, RemovedUndo>;

    // The undoable edit, the line that tells it, and when it was made.
    struct Entry {
        Undo u;
        QString text;
        double at = 0;
        bool operator==(const Entry&) const = default;
    };

    explicit NotesState(QObject* parent = nullptr) : QObject(parent) {}

    Observed<std::optional<Entry>, NotesField, Notify::always> undo{this, Field::undo};
    Observed<qint64, NotesField> edits{this, Field::edits, 0};

signals:
    void changed(sonark::NotesField field);

private:
    void fieldChanged(NotesField field) override { emit changed(field); }
};

}  // namespace sonark
