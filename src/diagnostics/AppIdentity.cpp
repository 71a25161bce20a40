/*
 * Builds the short texts that describe the program, its system and its machine. systemText and
 * systemName pass what they read from the machine to systemTextFrom, and machineModel passes its
 * file to machineModelFrom, so the text rules work on plain values. A read that fails arrives as
 * none and leads to a fixed fallback word.
 */
#include "diagnostics/AppIdentity.h"

#include "core/Text.h"
#include "foundation/BuildIdentity.h"

#include <QFile>
#include <QHash>

#include <sys/utsname.h>

namespace sonark {

namespace {

constexpr int machineModelLimit = 64;

// The KEY=value lines of os-release; a value may be quoted, with "\" escapes.
QHash<QString, QString> osReleaseFields(const QByteArray& text) {
    QHash<QString, QString> fields;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // An index of 0 would mean an empty key and -1 no "=" at all; both are skipped, as are
        // comment lines.
        if (line.startsWith(u'#') || eq <= 0) continue;
        QString value = line.mid(eq + 1);
        // The size check keeps a value that is one lone quote from counting as both its opening
        // and closing quote.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
            const QString inner = value.mid(1, value.size() - 2);
            value.clear();
            for (qsizetype i = 0; i < inner.size(); ++i) {
                // Steps over the backslash and takes the next character as it is: a\"b becomes
                // a"b. A backslash at the very end has nothing to escape and stays.
                if (inner[i] == u'\\' && i + 1 < inner.size()) ++i;
                value.append(inner[i]);
            }
        }
        // A key that occurs twice keeps its last value.
        fields.insert(line.left(eq), value);
    }
    return fields;
}

std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Caps the read at 64 KiB, whatever the size of the file.
    return file.read(64 * 1024);
}

std::optional<QString> kernelRelease() {
    struct utsname names {};
    if (::uname(&names) != 0 || !names.release[0]) return std::nullopt;
    return QString::fromUtf8(names.release);
}

}  // namespace

QString appVersion() {
    const QString v = BuildIdentity::version();
    return v.isEmpty() ? QStringLiteral("?") : v;
}

QString appBuild() {
    const QString b = BuildIdentity::buildNumber();
    return b.isEmpty() ? QStringLiteral("?") : b;
}

QString systemTextFrom(const std::optional<QByteArray>& osRelease, const std::optional<QString>& kernel) {
    QString text = QStringLiteral("Linux");
    if (osRelease) {
        const auto fields = osReleaseFields(*osRelease);
        const QString name = fields.value(QStringLiteral("NAME")).trimmed();
        const QString version = fields.value(QStringLiteral("VERSION_ID")).trimmed();
        if (!name.isEmpty()) text = name;
        // Name and version are taken independently: a file with VERSION_ID=12 and no NAME gives
        // "Linux 12".
        if (!version.isEmpty()) text += u' ' + version;
    }
    if (kernel && !kernel->isEmpty()) text += QStringLiteral(" (") + *kernel + u')';
    return text;
}

static std::optional<QByteArray> readOsRelease() {
    auto text = readSmallFile(QStringLiteral("/etc/os-release"));
    // The second path is tried when the first cannot be opened, not when it opens but is empty.
    if (!text) text = readSmallFile(QStringLiteral("/usr/lib/os-release"));
    return text;
}

QString systemText() { return systemTextFrom(readOsRelease(), kernelRelease()); }

QString systemName() { return systemTextFrom(readOsRelease(), std::nullopt); }

std::optional<QString> machineModelFrom(const QByteArray& productName) {
    // simplified() also removes a line feed at the end of the file, so a blank file counts as
    // empty.
    QString model = QString::fromUtf8(productName).simplified();
    if (model.isEmpty()) return std::nullopt;
    return text::leftCharacters(model, machineModelLimit);
}

QString machineModel() {
    if (const auto bytes = readSmallFile(QStringLiteral("/sys/class/dmi/id/product_name")))
        if (auto model = machineModelFrom(*bytes)) return *model;
    return QStringLiteral("PC");
}

}  // namespace sonark
