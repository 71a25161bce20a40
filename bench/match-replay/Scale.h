#pragma once

// sonark-match-replay's catalog at a label's scale: filler references signed
// once from sound (real music, moved by whole semitones, and synthesised
// songs) and a development corpus's catalog embedded among them, matched the
// way a scan matches (the catalog snapshot's shards and the session pool).

namespace sonark::replay {

inline constexpr const char* scaleUsage =
    "       sonark-match-replay sign-fillers --list FILE --out FILE [--semitones K] [--threads N]\n"
    "       sonark-match-replay sign-synth --count N --out FILE [--first SEED] [--seconds S] [--as references|windows|unrelated] [--threads N]\n"
    "       sonark-match-replay scale --dev FILE --size N [--fillers FILE]... [--skip FILE] [--moved synth|real] [--copies none|moved] [--copies-limit N] [--rounds N] [--shared alone]\n";

int signFillers(int argc, char** argv);
int signSynth(int argc, char** argv);
int scale(int argc, char** argv);

}  // namespace sonark::replay
