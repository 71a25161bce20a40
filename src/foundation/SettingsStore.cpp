#include "foundation/SettingsStore.h"

#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "foundation/concurrency/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <atomic>
#include <cstdlib>
#include <vector>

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
    // Never destroyed (it outlives every user); what it has not written yet
    // is written when the process exits normally.
    static FileSettingsStore* store = [] {
        auto* made = new FileSettingsStore(standardLocation());
        std::atexit([] { store->flush(); });
        return made;
    }();
    return *store;
}

struct SettingsStore::Listeners {
    // Guards `all`; listeners are called with it held so that a token that
    // goes waits for a call under way. A leaf lock apart from what a
    // listener takes to hand a key on.
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, Listener>> all;
    std::uint64_t next = 0;
};

std::shared_ptr<void> SettingsStore::observe(Listener listener) {
    if (!listeners_) listeners_ = std::make_shared<Listeners>();
    std::uint64_t id = 0;
    {
        std::lock_guard guard(listeners_->lock);
        id = ++listeners_->next;
        listeners_->all.emplace_back(id, std::move(listener));
    }
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<Listeners>(listeners_), id](void*) {
        if (auto listeners = weak.lock()) {
            std::lock_guard guard(listeners->lock);
            std::erase_if(listeners->all, [id](const auto& entry) { return entry.first == id; });
        }
    });
}

void SettingsStore::changed(const QString& key) {
    const std::shared_ptr<Listeners> listeners = listeners_;
    if (!listeners) return;
    std::lock_guard guard(listeners->lock);
    for (const auto& entry : listeners->all) entry.second(key);
}

std::optional<SettingValue> MemorySettingsStore::value(const QString& key) const {
    std::lock_guard guard(lock_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void MemorySettingsStore::set(const QString& key, SettingValue value) {
    {
        std::lock_guard guard(lock_);
        const auto it = values_.constFind(key);
        if (it != values_.constEnd() && *it == value) return;
        values_.insert(key, std::move(value));
    }
    changed(key);
}

void MemorySettingsStore::remove(const QString& key) {
    {
        std::lock_guard guard(lock_);
        if (!values_.remove(key)) return;
    }
    changed(key);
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

struct FileSettingsStore::Core {
    explicit Core(QString path) : path(std::move(path)) {}

    void load();
    // Writes the values as they are now, unless the file holds them already.
    void writeLatest();

    const QString path;
    // Guards values, changes and queued; a leaf lock.
    mutable std::mutex lock;
    QHash<QString, SettingValue> values;
    std::uint64_t changes = 0;  // one more for every change
    bool queued = false;        // a write is posted and has not read the values yet
    // Guards the file and `written`, so that writes land in order. With it
    // held `lock` and the journal's lock may be taken (a failed write is
    // journaled), nothing else.
    std::mutex fileLock;
    std::uint64_t written = 0;  // the `changes` the file holds
    std::atomic<std::uint64_t> saves{0};
};

namespace {

// The stores of this process by file, so that a store opened on a file sees
// what another store has not written yet. Never destroyed: stores may go at
// exit.
struct SettingsFiles {
    std::mutex lock;
    std::vector<std::weak_ptr<FileSettingsStore::Core>> open;

    static SettingsFiles& shared() {
        static auto* files = new SettingsFiles;
        return *files;
    }
};

}  // namespace

void FileSettingsStore::Core::load() {
    QFile f(path);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) {
        journal(QStringLiteral("settings.readFailed"), {{QStringLiteral("error"), f.errorString()}});
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    f.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        QFile::remove(path + QStringLiteral(".bad"));
        QFile::rename(path, path + QStringLiteral(".bad"));
        journal(QStringLiteral("settings.setAside"), {{QStringLiteral("error"), error.errorString()}});
        return;
    }
    const QJsonObject stored = doc.object().value(QStringLiteral("values")).toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (auto v = decode(it.value())) values.insert(it.key(), *v);
}

void FileSettingsStore::Core::writeLatest() {
    std::lock_guard file(fileLock);
    QJsonObject encoded;
    std::uint64_t version = 0;
    {
        // Encoded under the lock rather than read from a shared copy of the
        // values: the copy's release races the next change's in-place write
        // in the eyes of the thread checker (the hash tests its sharing with
        // a relaxed load). A few dozen small values: cheap.
        std::lock_guard guard(lock);
        queued = false;
        if (changes == written) return;
        for (auto it = values.cbegin(); it != values.cend(); ++it) encoded.insert(it.key(), encode(it.value()));
        version = changes;
    }
    QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("values"), encoded}};
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(root).toJson()) < 0 || !f.commit()) {
        // Left as not written: the next change or flush tries again.
        journal(QStringLiteral("settings.writeFailed"), {{QStringLiteral("error"), f.errorString()}});
        return;
    }
    written = version;
    ++saves;
}

FileSettingsStore::FileSettingsStore(QString path, std::shared_ptr<SerialQueue> writer)
    : path_(std::move(path)), core_(std::make_shared<Core>(path_)),
      writer_(writer ? std::move(writer) : std::make_shared<SerialQueue>(QStringLiteral("settings"))) {
    SettingsFiles& files = SettingsFiles::shared();
    std::vector<std::shared_ptr<Core>> sameFile;
    {
        std::lock_guard guard(files.lock);
        std::erase_if(files.open, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : files.open)
            if (auto other = weak.lock(); other && other->path == path_) sameFile.push_back(std::move(other));
        files.open.push_back(core_);
    }
    for (const auto& other : sameFile) other->writeLatest();
    core_->load();
}

FileSettingsStore::~FileSettingsStore() {
    core_->writeLatest();
    SettingsFiles& files = SettingsFiles::shared();
    std::lock_guard guard(files.lock);
    std::erase_if(files.open, [this](const auto& weak) {
        const auto core = weak.lock();
        return !core || core == core_;
    });
}

std::optional<SettingValue> FileSettingsStore::value(const QString& key) const {
    std::lock_guard guard(core_->lock);
    const auto it = core_->values.constFind(key);
    if (it == core_->values.constEnd()) return std::nullopt;
    return *it;
}

void FileSettingsStore::set(const QString& key, SettingValue value) {
    bool post = false;
    {
        std::lock_guard guard(core_->lock);
        const auto it = core_->values.constFind(key);
        if (it != core_->values.constEnd() && *it == value) return;
        core_->values.insert(key, std::move(value));
        ++core_->changes;
        post = !std::exchange(core_->queued, true);
    }
    if (post) writer_->post([weak = std::weak_ptr<Core>(core_)] {
        if (auto core = weak.lock()) core->writeLatest();
    });
    changed(key);
}

void FileSettingsStore::remove(const QString& key) {
    bool post = false;
    {
        std::lock_guard guard(core_->lock);
        if (!core_->values.remove(key)) return;
        ++core_->changes;
        post = !std::exchange(core_->queued, true);
    }
    if (post) writer_->post([weak = std::weak_ptr<Core>(core_)] {
        if (auto core = weak.lock()) core->writeLatest();
    });
    changed(key);
}

void FileSettingsStore::flush() { core_->writeLatest(); }

std::uint64_t FileSettingsStore::saves() const { return core_->saves.load(); }

}  // namespace sonark
