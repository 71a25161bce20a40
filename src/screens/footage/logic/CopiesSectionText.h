#pragma once

// The near-copies section of the Footage screen: whether it stands, the
// review card's two lines, and one row per kept group whose keeper is known.
#include "core/Rows.h"
#include "model/copies/CopiesState.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace sonark {

struct CopiesSectionText {
    struct KeptRow {
        QString groupID;
        QString name;    // the keeper's
        QString folded;  // "2 copies folded: Copy · screen recording"; empty when only the keeper is left
        Clip clip;       // the keeper's find, for its picture
        bool operator==(const KeptRow&) const = default;
    };

    bool shown = false;
    bool review = false;             // the review card with "Review…"
    std::optional<QString> summary;  // "7 clips look like copies of 3 others"
    std::optional<QString> later;    // "2 groups left for later"
    QList<KeptRow> kept;

    bool operator==(const CopiesSectionText&) const = default;

    static CopiesSectionText from(const std::vector<CopiesState::Group>& groups,
                                  const std::vector<CopiesState::Group>& kept,
                                  const std::map<QString, NearCopies::Video>& videos, const QLocale& locale = QLocale());
    static CopiesSectionText from(const CopiesState& state, const QLocale& locale = QLocale());
};

}  // namespace sonark
