#pragma once

// The shareable copy of one of our crash reports (a one-line JSON header, a
// line feed, a JSON body), made before it goes out with the report mail: the
// technical content stays, while every key not on a fixed list, the folders
// of paths outside the system, quoted texts and personal details in free
// text, and the folders of source file names are left out. Pure; any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

namespace reportKeys {
const QStringList& header();
const QStringList& body();
const QStringList& exception();
const QStringList& termination();
const QStringList& image();
const QStringList& thread();
const QStringList& frame();
}  // namespace reportKeys

// The copy of a report of this program (`bundleID`, bug type 309); none for
// bytes that do not split and parse as a report, another program's report,
// another bug type, or a copy that cannot be written back as JSON. The header
// is written on one line, the body indented, both with their keys sorted.
std::optional<QByteArray> redactedReport(const QByteArray& bytes, const QString& bundleID);

// The object with only those of `keys` it has, their values unchanged.
QJsonObject keepKeys(const QJsonObject& object, const QStringList& keys);

// A path inside the system ("/usr/", "/lib/", "/lib64/", "/etc/") as it is;
// a path inside the program's folder from that folder on
// ("…/Sonark/lib/libQt6Core.so.6"); any other path as "…/" and its last
// component; "…" for a path without components.
QString redactPath(const QString& path);

// A thread with its kept keys, its queue and name scrubbed, and "frames"
// always there (empty when it had none).
QJsonObject redactThread(const QJsonObject& thread);

// A frame with its kept keys and only the file name of "sourceFile".
QJsonObject redactFrame(const QJsonObject& frame);

}  // namespace sonark
