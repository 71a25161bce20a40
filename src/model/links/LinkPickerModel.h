#pragma once

// The editable choice of which videos of an added shared link are read: the
// link's videos as the index had them when the picker opened, the picks it
// opened with, and the picks being edited. Every video shows a tick: a video
// already read shows ticked and one skipped for another reason than not being
// chosen shows unticked, and neither can change; every other video follows
// the picks (a tick by hand, else the size limit).
//
// Main thread only. Everything but `picks` is fixed for the model's life;
// nothing reaches the index before the model's save.

#include "core/LinkPicks.h"
#include "core/Rows.h"
#include "links/LinkListing.h"
#include "model/Observed.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <vector>

namespace sonark {

enum class LinkPickerField { picks };

class LinkPickerModel final : public QObject, public ObservedHost<LinkPickerField> {
    Q_OBJECT
public:
    using Field = LinkPickerField;

    struct Tally {
        qint64 count = 0;
        qint64 bytes = 0;
        bool operator==(const Tally&) const = default;
    };

    // `videos` in the order shown; `opened` both as the initial picks and as
    // the picks being edited.
    LinkPickerModel(SourceRow source, QList<VideoRow> videos, LinkPicks opened, QObject* parent = nullptr);
    ~LinkPickerModel() override;

    // The picks being edited; an equal write is silent.
    Observed<LinkPicks, LinkPickerField> picks;

    // A new identity for every opening.
    const QUuid& id() const { return id_; }
    // The link source as it was when the picker opened.
    const SourceRow& source() const { return source_; }
    // The link's videos that are not missing, by relative path.
    const QList<VideoRow>& videos() const { return videos_; }
    // The picks as read from the index; they never change.
    const LinkPicks& initial() const { return initial_; }

    // The sheet's edits of the picks (its size-limit control among them).
    void setPicks(LinkPicks value);

    // The key ticks by hand are stored under: the link's id of the file, or
    // the whole video id when the id is not a link video's.
    static QString keyOf(const VideoRow& video);
    // Whether the id is a link video's id with a key (only those are saved).
    static bool hasKey(const VideoRow& video);
    // Read already, or skipped for another reason than not being chosen: the
    // tick shows but cannot change.
    static bool isLocked(const VideoRow& video);

    bool isPicked(const VideoRow& video) const;
    // Flips the tick of one video by hand; nothing for a locked video.
    void toggle(const VideoRow& video);
    // Ticks (or unticks) every choosable video by hand.
    void selectAll();
    void selectNone();
    // The folder verb over the choosable videos; `folder` is relative to the
    // link's top, without a leading "/".
    void applyFolderVerb(LinkFolderVerb verb, const QString& folder);
    // How many videos show ticked (those read already included) and their bytes.
    Tally tally() const;
    // Whether any video's tick under the picks differs from the initial
    // picks' (by hand, else the limit), or the limit itself changed.
    bool hasChanges() const;
    // The videos with a key as listed link videos ("/" before the path).
    std::vector<links::LinkListing::Video> listed() const;
    // The listed videos whose tick can change.
    std::vector<links::LinkListing::Video> choosable() const;

    void fieldChanged(Field field) override { emit changed(field); }

signals:
    void changed(sonark::LinkPickerField field);

private:
    std::vector<LinkPicks::Video> choosableForPicks() const;

    QUuid id_;
    SourceRow source_;
    QList<VideoRow> videos_;
    LinkPicks initial_;
};

// Orders a link's videos for the picker: by relative path compared as
// Unicode text after canonical composition, code point by code point (no
// locale: upper case before lower case); equal paths keep their order.
void sortLinkPickerVideos(QList<VideoRow>& videos);

}  // namespace sonark
