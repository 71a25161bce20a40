#pragma once

// One queued usage event of a fixed install, as the upload tests send it.
#include "diagnostics/UsageRecords.h"

#include <optional>

namespace sonark::test {

inline const QString fixtureInstall = QStringLiteral("8E3C7F2A-0000-4000-8000-000000000001");

inline usage::Event queuedUsageEvent(const QString& name, std::optional<QString> id, qint64 seq = 7) {
    usage::Event e;
    e.installID = fixtureInstall;
    e.eventID = std::move(id);
    e.seq = seq;
    e.clientTS = QStringLiteral("2026-12-15T10:00:00Z");
    e.name = name;
    e.props.insert(QStringLiteral("platform"), usage::Value::token(QStringLiteral("linux")));
    e.appVersion = QStringLiteral("1.2.0");
    e.build = QStringLiteral("linux-42");
    e.ios = QStringLiteral("Debian GNU/Linux 12");
    e.device = QStringLiteral("PC");
    return e;
}

}  // namespace sonark::test
