/*
 * Turns the JSON text of a release manifest into a ReleaseManifest and back. parse is all or
 * nothing: small helpers check each JSON value and return nothing when it is unfit, and a single
 * bad value makes parse refuse the whole text. toJson does no checks of its own, so what it writes
 * is only as well formed as the struct it is called on.
 */
#include "platform/ReleaseManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace sonark {
namespace {

// JSON numbers arrive as doubles, so whole values are picked out here: 812 passes, while 812.5, 0
// and "812" give nothing. The upper bound keeps the cast exact.
std::optional<qint64> manifestWholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < 1 || d > 999999999) return std::nullopt;
    return static_cast<qint64>(d);
}

// An empty string counts as missing, so a parsed manifest has no blank id, version or glibc.
std::optional<QString> manifestText(const QJsonValue& v) {
    if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
    return v.toString();
}

std::optional<int> manifestMode(const QJsonValue& v) {
    // With four digits the first must be 0, which leaves no room for setuid, setgid or sticky
    // bits: "755" and "0755" pass, "4755" does not.
    static const QRegularExpression octal(QStringLiteral("^0?[0-7]{3}$"));
    if (!v.isString() || !octal.match(v.toString()).hasMatch()) return std::nullopt;
    // Base 8 turns "0755" into 493, the number chmod takes.
    return v.toString().toInt(nullptr, 8);
}

}  // namespace

bool isContainedRelativePath(const QString& path) {
    if (path.isEmpty() || path.size() > 4096 || path.contains(QChar(0))) return false;
    // The split keeps empty parts, so "/etc/x" (first part empty), "a//b" and "a/" all fail here,
    // as does "a/../b".
    for (const QStringView part : QStringView(path).split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..") return false;
    return true;
}

std::optional<ReleaseManifest> ReleaseManifest::parse(const QByteArray& json) {
    // Checked before parsing, so an oversized text costs no parsing work.
    if (json.size() > maxBytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject top = doc.object();
    ReleaseManifest m;
    const auto id = manifestText(top.value(QLatin1String("id")));
    const auto version = manifestText(top.value(QLatin1String("version")));
    const auto build = manifestWholeNumber(top.value(QLatin1String("build")));
    const auto glibc = manifestText(top.value(QLatin1String("glibc")));
    const QJsonValue files = top.value(QLatin1String("files"));
    if (!id || !version || !build || !glibc || !files.isObject()) return std::nullopt;
    m.id = *id;
    m.version = *version;
    m.build = *build;
    m.glibc = *glibc;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QJsonObject list = files.toObject();
    for (auto it = list.begin(); it != list.end(); ++it) {
        // One bad entry refuses the manifest instead of being skipped; a skipped file would go
        // unnoticed by the caller.
        if (!isContainedRelativePath(it.key()) || !it.value().isObject()) return std::nullopt;
        const QJsonObject entry = it.value().toObject();
        const QJsonValue sha = entry.value(QLatin1String("sha256"));
        const auto mode = manifestMode(entry.value(QLatin1String("mode")));
        if (!sha.isString() || !hex.match(sha.toString()).hasMatch() || !mode) return std::nullopt;
        // Lower case makes digests comparable as plain text, whichever case the manifest used.
        m.files[it.key()] = File{sha.toString().toLower(), *mode};
    }
    return m;
}

QByteArray ReleaseManifest::toJson() const {
    QJsonObject list;
    // The mode is padded with zeros to four octal digits, so 493 becomes "0755", a form
    // manifestMode reads back to 493.
    for (const auto& [path, file] : files)
        list.insert(path, QJsonObject{{QStringLiteral("sha256"), file.sha256},
                                      {QStringLiteral("mode"), QStringLiteral("%1").arg(file.mode, 4, 8, QChar(u'0'))}});
    const QJsonObject top{{QStringLiteral("id"), id},
                          {QStringLiteral("version"), version},
                          {QStringLiteral("build"), build},
                          {QStringLiteral("glibc"), glibc},
                          {QStringLiteral("files"), list}};
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

}  // namespace sonark
