#include "foundation/SettingsStore.h"

#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace sonark {

bool SettingsStore::boolValue(const QString& key, bool fallback) const {
    const auto v = value(key);
    if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return fallback;
}

qint64 SettingsStore::integer(const QString& key, qint64 fallback) const {
    const auto v = value(key);
    if (v && std::holds_alternative<qint64>(*v)) return std::get<qint64>(*v);
    return fallback;
}

double SettingsStore::doubleValue(const QString& key, double fallback) const {
    const auto v = value(key);
    if (v && std::holds_alternative<double>(*v)) return std::get<double>(*v);
    if (v && std::holds_alternative<qint64>(*v)) return static_cast<double>(std::get<qint64>(*v));
    return fallback;
}

QString SettingsStore::text(const QString& key, const QString& fallback) const {
    const auto v = value(key);
    if (v && std::holds_alternative<QString>(*v)) return std::get<QString>(*v);
    return fallback;
}

QByteArray SettingsStore::data(const QString& key, const QByteArray& fallback) const {
    const auto v = value(key);
    if (v && std::holds_alternative<QByteArray>(*v)) return std::get<QByteArray>(*v);
    return fallback;
}

QString SettingsStore::standardLocation() {
    if (keepsItsOwnFiles()) return MacPaths::file(QStringLiteral("settings.json"));
    const AppPaths::Context& c = AppPaths::currentContext();
    QString config = c.environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    const QString name = AppPaths::safeName(c.bundleID.value_or(c.processName));
    return config + QStringLiteral("/Sonark/") + name + QStringLiteral(".json");
}

SettingsStore& SettingsStore::shared() {
    static FileSettingsStore* store = new FileSettingsStore(standardLocation());
    return *store;
}

std::optional<SettingValue> MemorySettingsStore::value(const QString& key) const {
    std::lock_guard guard(lock_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void MemorySettingsStore::set(const QString& key, SettingValue value) {
    std::lock_guard guard(lock_);
    values_.insert(key, std::move(value));
}

void MemorySettingsStore::remove(const QString& key) {
    std::lock_guard guard(lock_);
    values_.remove(key);
}

namespace {

// On disk each value is a pair [type, value]; data is base64.
QJsonValue encode(const SettingValue& v) {
    return std::visit(
        [](const auto& x) -> QJsonValue {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) return QJsonArray{QStringLiteral("bool"), x};
            else if constexpr (std::is_same_v<T, qint64>) return QJsonArray{QStringLiteral("integer"), QString::number(x)};
            else if constexpr (std::is_same_v<T, double>) return QJsonArray{QStringLiteral("double"), x};
            else if constexpr (std::is_same_v<T, QString>) return QJsonArray{QStringLiteral("text"), x};
            else return QJsonArray{QStringLiteral("data"), QString::fromLatin1(x.toBase64())};
        },
        v);
}

std::optional<SettingValue> decode(const QJsonValue& j) {
    const QJsonArray pair = j.toArray();
    if (pair.size() != 2) return std::nullopt;
    const QString type = pair[0].toString();
    const QJsonValue v = pair[1];
    if (type == u"bool" && v.isBool()) return SettingValue{v.toBool()};
    if (type == u"integer" && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return SettingValue{n};
    }
    if (type == u"double" && v.isDouble()) return SettingValue{v.toDouble()};
    if (type == u"text" && v.isString()) return SettingValue{v.toString()};
    if (type == u"data" && v.isString()) {
        auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1());
        if (r) return SettingValue{*r};
    }
    return std::nullopt;
}

}  // namespace

FileSettingsStore::FileSettingsStore(QString path) : path_(std::move(path)) { load(); }

void FileSettingsStore::load() {
    QFile f(path_);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) {
        journal(QStringLiteral("settings.readFailed"), {{QStringLiteral("error"), f.errorString()}});
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    f.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        QFile::remove(path_ + QStringLiteral(".bad"));
        QFile::rename(path_, path_ + QStringLiteral(".bad"));
        journal(QStringLiteral("settings.setAside"), {{QStringLiteral("error"), error.errorString()}});
        return;
    }
    const QJsonObject values = doc.object().value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (auto v = decode(it.value())) values_.insert(it.key(), *v);
}

void FileSettingsStore::save() {
    QJsonObject values;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) values.insert(it.key(), encode(it.value()));
    QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("values"), values}};
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(root).toJson()) < 0 || !f.commit())
        journal(QStringLiteral("settings.writeFailed"), {{QStringLiteral("error"), f.errorString()}});
}

std::optional<SettingValue> FileSettingsStore::value(const QString& key) const {
    std::lock_guard guard(lock_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void FileSettingsStore::set(const QString& key, SettingValue value) {
    std::lock_guard guard(lock_);
    values_.insert(key, std::move(value));
    save();
}

void FileSettingsStore::remove(const QString& key) {
    std::lock_guard guard(lock_);
    if (values_.remove(key)) save();
}

}  // namespace sonark
