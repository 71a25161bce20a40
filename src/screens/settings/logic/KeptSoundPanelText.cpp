/*
 * Writes the kept sound's label and compares and converts its cap.
 */
#include "screens/settings/logic/KeptSoundPanelText.h"

#include "foundation/Wording.h"

namespace sonark {

QString KeptSoundPanelText::label() const {
    const QString size = held ? byteCountText(held->bytes) : QStringLiteral("…");
    return QStringLiteral("Dropbox sound: ") + size + QStringLiteral(" · keep up to");
}

bool KeptSoundPanelText::capGrew(qint64 before, qint64 after) {
    if (before == after) return false;
    // From 2 to 5 and from 5 to -1 are growth; from -1 to 10 is not, since a limit replaces none.
    return after < 0 || (before >= 0 && before < after);
}

std::optional<qint64> KeptSoundPanelText::capBytes(qint64 gigabytes) {
    if (gigabytes < 0) return std::nullopt;
    return gigabytes * 1'000'000'000;
}

}  // namespace sonark
