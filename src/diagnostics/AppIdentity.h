#pragma once

// The texts that name the running program and its machine in a run marker, a
// crash record and a report. Any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace sonark {

// The program's version ("0.1.0") and build number; "?" when unknown.
QString appVersion();
QString appBuild();

// The system: "NAME VERSION_ID" of os-release, then the kernel release in
// brackets: "Debian GNU/Linux 12 (6.1.0-18-amd64)". Without os-release the
// name is "Linux"; without a kernel release the brackets are left out.
QString systemText();
// The system's name and version alone: "Debian GNU/Linux 12".
QString systemName();
// The same from the text of an os-release file (none: no such file) and a
// kernel release.
QString systemTextFrom(const std::optional<QByteArray>& osRelease, const std::optional<QString>& kernelRelease);

// The machine's model (the firmware's product name, at most 64 characters),
// "PC" when the firmware does not give one (virtual machines often do not).
QString machineModel();
// The model from the text of a product-name file; none when it is empty.
std::optional<QString> machineModelFrom(const QByteArray& productName);

}  // namespace sonark
