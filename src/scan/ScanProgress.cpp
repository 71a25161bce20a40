/*
 * Maps scan phases to their names and back through one shared table, so the two directions can't
 * disagree. A phase missing from the table becomes an empty string, and an unknown text gives no
 * phase.
 */
#include "scan/ScanProgress.h"

#include <array>
#include <utility>

namespace sonark {

namespace {
using P = ScanProgress::Phase;
const std::array<std::pair<P, const char*>, 8> phaseNames{{
    {P::idle, "idle"},
    {P::listing, "listing"},
    {P::scanning, "scanning"},
    {P::pausing, "pausing"},
    {P::paused, "paused"},
    {P::stopping, "stopping"},
    {P::rematching, "rematching"},
    {P::done, "done"},
}};
}  // namespace

QString toText(ScanProgress::Phase phase) {
    for (const auto& [p, name] : phaseNames)
        if (p == phase) return QString::fromLatin1(name);
    return {};
}

std::optional<ScanProgress::Phase> phaseFromText(const QString& text) {
    // The match is exact, case included: "Idle" finds nothing.
    for (const auto& [p, name] : phaseNames)
        if (text == QLatin1String(name)) return p;
    return std::nullopt;
}

}  // namespace sonark
