#pragma once

// A usage store for one test: its own folder, memory settings, a fake clock
// and an upload port that records what it was asked.
#include "model/diagnostics/Analytics.h"

#include "ModelTestKit.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace sonark::test {

class RecordingUpload final : public UsageUpload {
public:
    void flush(Analytics&) override { ++flushes; }
    void sendLastWord(Analytics&, const usage::Event& event) override { lastWords.append(event); }
    int flushes = 0;
    QList<usage::Event> lastWords;
};

// Counts the stores into the settings.
class CountingSettings final : public MemorySettingsStore {
public:
    void set(const QString& key, SettingValue value) override {
        ++writes;
        MemorySettingsStore::set(key, std::move(value));
    }
    void remove(const QString& key) override {
        ++writes;
        MemorySettingsStore::remove(key);
    }
    int writes = 0;
};

struct AnalyticsKit {
    TempDir dir;
    QString folder = dir.file(QStringLiteral("Diagnostics"));
    std::shared_ptr<CountingSettings> settings = std::make_shared<CountingSettings>();
    std::shared_ptr<RecordingUpload> upload = std::make_shared<RecordingUpload>();
    std::shared_ptr<::sonark::FakeClock> clock = std::make_shared<::sonark::FakeClock>();
    usage::Stamps stamps{QStringLiteral("1.2.0"), QStringLiteral("linux-42"), QStringLiteral("Debian GNU/Linux 12"),
                         QStringLiteral("PC")};

    AnalyticsKit() { application(); }

    std::unique_ptr<Analytics> make(usage::Gate gate = {}) {
        return std::make_unique<Analytics>(gate, folder, settings, upload, clock, stamps);
    }
    // Runs the posted flush requests; answers how many there were since the last call.
    int flushesAsked() {
        QCoreApplication::sendPostedEvents();
        const int n = upload->flushes;
        upload->flushes = 0;
        return n;
    }
    QString path(const char* name) const { return folder + u'/' + QLatin1String(name); }
    QByteArray bytes(const char* name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void put(const char* name, const QByteArray& data) const {
        QDir().mkpath(folder);
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
    }
    QList<usage::Event> queueFile() const { return usage::queueFromJson(bytes(usage::queueFileName)).value_or(QList<usage::Event>{}); }
};

}  // namespace sonark::test
