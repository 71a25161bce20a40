#pragma once

// What the copies sheet and the copy cards show: the near-copy groups waiting
// for a decision, the groups already folded into a kept clip, the videos of
// their members, the kinds folded into each kept recording, the group on
// screen and how to take back the last decision. One per app model; lives on
// the Qt main thread like the model.

#include "copies/Detection.h"
#include "copies/NearCopiesVideos.h"
#include "core/NearCopies.h"
#include "core/Rows.h"
#include "index/IndexCopies.h"
#include "model/Observed.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace sonark {

// The observed fields of the copies state; changed(Field) names one.
enum class CopiesField { groups, videos, folded, kept, showing, current, undo, running };

// How to take back the last copy decision, and the message shown with it.
struct CopiesUndo {
    IndexCopies::CopyUndo u;
    QString text;

    bool operator==(const CopiesUndo&) const = default;
};

class CopiesState final : public QObject, public ObservedHost<CopiesField> {
    Q_OBJECT
public:
    using Field = CopiesField;
    using Group = IndexCopies::CopyGroup;

    template <class T, Notify n = Notify::whenDifferent>
    using Obs = Observed<T, CopiesField, n>;

    explicit CopiesState(QObject* parent = nullptr);
    ~CopiesState() override;

    // Groups to review: open groups, then groups left for later, each with at
    // least two members whose video is in `videos`.
    Obs<std::vector<Group>> groups{this, Field::groups};
    // The facts and find of every member of every loaded group (open, later, kept).
    Obs<std::map<QString, NearCopies::Video>, Notify::always> videos{this, Field::videos};
    // Per recording of a kept group's keeper, the kinds of the copies folded into it.
    Obs<std::map<QString, QList<NearCopies::Kind>>> folded{this, Field::folded};
    // Groups already kept (folded), newest first.
    Obs<std::vector<Group>> kept{this, Field::kept};
    // The copies sheet is shown.
    Obs<bool> showing{this, Field::showing, false};
    // The id of the group shown in the sheet.
    Obs<std::optional<QString>> current{this, Field::current};
    // How to undo the last decision, and its message.
    Obs<std::optional<CopiesUndo>, Notify::always> undo{this, Field::undo};
    // A detection run is under way.
    Obs<bool> running{this, Field::running, false};

    // plain: the model's count of indexed videos when the last run started
    qint64 lastIndexed = -1;
    // plain: stops the run under way; asked when the state (with its model) ends
    std::stop_source passStop;

    // The groups of `groups` whose state is open, in order.
    std::vector<Group> openGroups() const;
    // (copies, groups) over the open groups: copies sums each group's members
    // minus one. None when no group is open; groups left for later add nothing.
    std::optional<std::pair<qint64, qint64>> pendingCounts() const;
    // Shows the given group, or the first of `groups` when none is given;
    // `showing` then tells whether a group is current.
    void show(const std::optional<QString>& groupID = std::nullopt);
    // The sentence of what was folded into the find's recording; none when
    // the find has no recording or nothing was folded into it.
    std::optional<QString> foldedLine(const Clip& clip) const;

signals:
    void changed(sonark::CopiesField field);

private:
    void fieldChanged(CopiesField field) override;
};

// The copies sheet's title for a group: its member count (every member, known
// or not), as "1 clip, one piece of footage" or "2 clips, one piece of
// footage"; "Nothing waits" when no group is shown.
QString copiesTitle(const IndexCopies::CopyGroup* group, const QLocale& locale = QLocale());
// A copy card's kind label: "Original", "WhatsApp copy", "Screen recording", "Copy".
QString copyKindLabel(NearCopies::Kind kind);

}  // namespace sonark
