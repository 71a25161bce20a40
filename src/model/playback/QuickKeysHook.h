#pragma once

// Exact copies as the model wires them: the scan engine's recording of each
// stored video under the program's quick-key gate.

#include "scan/ScanEngine.h"

#include <memory>

namespace sonark {

class KeyedGate;

// The recording of a video the scan just stored, decided under `gate` (one per
// services bundle, so two libraries never wait for each other).
ScanEngine::RecordingOf exactCopiesRecording(std::shared_ptr<KeyedGate> gate);

}  // namespace sonark
