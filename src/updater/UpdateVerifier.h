#pragma once

// Trusts a downloaded package only after every check: its size, SHA-256 and
// detached signature against what the feed promised (before anything is
// unpacked), each member of the archive as it is unpacked, and then the
// unpacked program itself: its identifier, build and version, its signed
// manifest, and every file against that manifest. The result is the staged
// program, "Checked/Sonark" in the policy's working folder, or the first
// check that failed.
//
// Blocking (it reads and writes files): called off the main thread, one
// verification at a time, since every run stages at the same place.

#include "updater/Latest.h"
#include "updater/UpdatePolicy.h"

#include <QString>

#include <array>
#include <optional>

namespace sonark::UpdateVerifier {

enum class Failure {
    host,
    download,
    status,
    size,
    sha,
    mount,
    contents,
    bundleID,
    older,
    version,
    signature,
    notarized,
    copy,
};
inline constexpr std::array allFailures{
    Failure::host,  Failure::download, Failure::status,  Failure::size,      Failure::sha,
    Failure::mount, Failure::contents, Failure::bundleID, Failure::older,    Failure::version,
    Failure::signature, Failure::notarized, Failure::copy,
};

// The raw value: the case's name, as journal lines and usage events carry it.
QString toText(Failure failure);
std::optional<Failure> failureFromText(const QString& text);
// The sentence a person reads; `site` is the site's host name.
QString message(Failure failure, const QString& site);

struct Result {
    std::optional<Failure> failure;
    QString staged;  // the staged program's folder when there is no failure

    bool ok() const { return !failure; }
};

// The staged program's folder name inside "Checked", and the folder itself.
inline constexpr const char* stagedName = "Sonark";
QString checkedFolder(const UpdatePolicy& policy);

// Checks `package` against `latest` and the policy, and stages the program
// it holds. `current` is the running build.
Result verifyAndStage(const QString& package, const Latest& latest, qint64 current, const UpdatePolicy& policy);

// Checks a program already unpacked at `app`; the first failure, or none.
std::optional<Failure> checkApp(const QString& app, const Latest& latest, qint64 current, const UpdatePolicy& policy);

// The SHA-256 of a file as 64 lower-case hexadecimal digits; none when it
// cannot be opened.
std::optional<QString> sha256Hex(const QString& path);

// Removes a staged or kept program folder; links inside are removed as links,
// never followed. Errors are ignored.
void removeApp(const QString& path);

}  // namespace sonark::UpdateVerifier
