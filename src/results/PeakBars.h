#pragma once

// A waveform cut down to a few bars, each the loudest level of its stretch,
// so that a short peak stays visible. Pure; any thread.

#include <QList>

namespace sonark {

// `count` bars of the levels; the levels unchanged when count is below 1 or
// not below their number.
QList<float> peakBars(const QList<float>& levels, qsizetype count);

}  // namespace sonark
