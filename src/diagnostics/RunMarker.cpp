/*
 * Turns the record of one running process into indented JSON and back, and keeps it as one file in
 * a directory the caller names. Loading folds an absent file and a malformed one into the same
 * empty result, so a caller cannot tell the two apart.
 */
#include "diagnostics/RunMarker.h"

#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/JsonFields.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sonark {

QByteArray RunMarker::encode() const {
    // QJsonObject orders its keys itself, so the order of these rows does not show in the bytes.
    const QJsonObject o{
        {QStringLiteral("pid"), QJsonValue(pid)},
        {QStringLiteral("launched"), diagnosticsFiles::dateText(launched)},
        {QStringLiteral("version"), version},
        {QStringLiteral("build"), build},
        {QStringLiteral("os"), os},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<RunMarker> RunMarker::decode(const QByteArray& bytes) {
    using namespace jsonFields;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // An array at the top level parses without error too, hence the object test.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const auto pid = integerField(o.value(QStringLiteral("pid")));
    const auto launched = dateField(o.value(QStringLiteral("launched")));
    const auto version = textField(o.value(QStringLiteral("version")));
    const auto build = textField(o.value(QStringLiteral("build")));
    const auto os = textField(o.value(QStringLiteral("os")));
    if (!pid || !launched || !version || !build || !os) return std::nullopt;
    // Filled by position: version, build and os are all QString, so a swap here or among the
    // fields would still compile.
    return RunMarker{*pid, *launched, *version, *build, *os};
}

void RunMarker::save(const QString& dir) const { diagnosticsFiles::write(dir, fileName, encode()); }

void RunMarker::remove(const QString& dir) { diagnosticsFiles::remove(dir, fileName); }

std::optional<RunMarker> RunMarker::load(const QString& dir) {
    const auto bytes = diagnosticsFiles::read(dir + u'/' + fileName);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

}  // namespace sonark
