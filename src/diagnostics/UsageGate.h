#pragma once

// Whether this process may record and send usage numbers at all. Decided once
// at start-up, off the main thread (the signature check hashes the program),
// before the usage store and any journal hook exist.

#include "foundation/AppPaths.h"

#include <QString>

#include <optional>

namespace sonark::usage {

struct Gate {
    // None: open. Otherwise why nothing is recorded: "tests", "tool",
    // "notRealApp", "tour" or "unsigned".
    std::optional<QString> closed;

    bool open() const { return !closed; }
    bool operator==(const Gate&) const = default;
};

// The folder the screenshot tour saves into: the window program's
// "-SonarkShots FOLDER" argument, a leading "~" taken as the home folder;
// none when the argument is not given. A value means the tour runs in this
// process (no usage numbers, no crash reports, no quit question).
std::optional<QString> screenshotTourFolder(const AppPaths::Context& context);
std::optional<QString> screenshotTourFolder();

// The folder the program was installed in (the one holding "manifest.json"
// and "bin/sonark"): the declared bundle folder, else the folder above the
// executable's own.
QString programFolder(const AppPaths::Context& context);

// The gate for a context: tests and tools are closed; the window program only
// opens as the release application on the label's real data folder, not on
// the tour, and when the signed manifest of `installed` (its program folder)
// holds for `publicKey` (a minisign key line).
Gate makeGate(const AppPaths::Context& context, const QString& installed, const QString& publicKey);
// The gate of this process, with this build's signing key.
Gate makeGate();

}  // namespace sonark::usage
