#pragma once

// The open Different Track request and where a chosen track came from.

#include "core/Rows.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace sonark {

// The request that shows the Different Track sheet: a new id for every
// showing, the finds to give another track (rejected ones already left out),
// the search text it opens with, and whether it opens on the typed form.
struct RetrackRequest {
    QUuid id = QUuid::createUuid();
    QList<Clip> clips;
    QString query;
    bool typing = false;

    bool operator==(const RetrackRequest&) const = default;
};

// Where the chosen track came from, in this order.
enum class RetrackSource { alsoHeard, recent, search, typed };

// The journal's name of a source: "alsoHeard", "recent", "search", "typed".
QString retrackSourceName(RetrackSource source);

}  // namespace sonark
