#pragma once

// The painted geometry and contents of the kit's small pictures, worked out
// without a window so they are tested as tables.
#include "core/Confidence.h"
#include "screens/kit/logic/Palette.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace sonark::kit {

// A row of level bars. Each value becomes a height fraction: when the values
// span more than 0.05 they are stretched so the lowest bar is 18 % and the
// highest 100 % of the height; otherwise each value is taken as it is.
std::vector<double> waveformFractions(const std::vector<float>& bars);

// The bars' capsules inside `size`: one slot of size.width / n per bar,
// bars max(0.7 × slot, 1) wide and max(height × fraction, 2) high with
// max(0.3 × slot, 0.5) between them, the row and each bar centred on the
// view (a row wider than the view reaches past both sides equally). None for
// an empty list.
QList<QRectF> waveformBarRects(const std::vector<float>& bars, QSizeF size);

// What a confidence pill shows: a dot in the tier's fill, the tier's name and,
// when the windows a track was heard in are known, the seconds heard
// (windows of 12 s every 6 s: max(windows, 1) × 6 + 6).
struct ConfidencePillContent {
    QString name;                    // "Confirmed", "Strong", "Likely", "Maybe"
    std::optional<QString> seconds;  // "24 s"
    QString accessibleName;          // "Likely, heard for about 24 seconds"
    Shade fill;
    Shade text;
    Shade nameColour;                // the maybe tier's name is muted ink
    bool operator==(const ConfidencePillContent&) const = default;
};
ConfidencePillContent confidencePill(Confidence tier, std::optional<qint64> windows);

}  // namespace sonark::kit
