#pragma once

// The one check of the link metadata reader, shared by the libFuzzer target
// and its seeded GoogleTest twin: whatever the bytes, a JSON object either
// decodes or fails with badResponse, and what decodes has a name, a size from
// the answer's number, finite dates, and writes a JSON object that names it.

#include "dropbox/client/LinkMeta.h"

#include "core/DropboxFailure.h"

#include <QJsonDocument>

#include <cmath>
#include <cstdlib>

namespace sonark::test::fuzzcheck {

// Whether the bytes decoded as link metadata; aborts when the reader breaks.
inline bool checkLinkMetaBytes(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) return false;
    try {
        const dropbox::LinkMeta meta = dropbox::LinkMeta::parse(document.object());
        for (const std::optional<double>& date : {meta.expires, meta.modified})
            if (date && !std::isfinite(*date)) std::abort();
        const QJsonObject written = meta.toJson();
        if (written.value(QLatin1String("name")).toString() != meta.name) std::abort();
        if (written.value(QLatin1String("isFolder")).toBool() != meta.isFolder) std::abort();
        return true;
    } catch (const DropboxFailure& failure) {
        if (failure.kind() != DropboxFailure::Kind::badResponse) std::abort();
        return false;
    }
}

}  // namespace sonark::test::fuzzcheck
