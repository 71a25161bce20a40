#pragma once

// Fakes of the Dropbox ports of the footage sources: a client whose sign-in
// the test sets, saved listings it fills in, a sound reader that writes a
// small file, and a store of kept sound. Header-only: only the executables
// that use it need the footage layer.

#include "core/Failure.h"
#include "footage/DropboxPorts.h"

#include <QFile>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sonark::test {

struct FakeDropbox final : Dropbox {
    bool connected = true;
    bool isConnected() override { return connected; }
};

struct FakeDropboxListing final : DropboxListing {
    std::optional<SourceRow> covering;      // what coveringFolder names
    std::optional<DropboxListingState> saved;  // what load gives
    std::optional<DropboxListingState> fresh;  // what update gives, unless it fails
    bool updateFails = false;
    std::map<QString, QString> names;  // Dropbox path -> name of video()
    int updates = 0;
    int loads = 0;

    std::optional<SourceRow> coveringFolder(const QString&, const std::vector<SourceRow>&) override { return covering; }
    std::optional<DropboxListingState> update(const SourceRow&, Dropbox&, std::stop_token) override {
        ++updates;
        if (updateFails) throw Failure("The listing could not be brought up to date.", "network");
        return fresh;
    }
    std::optional<DropboxListingState> load(const SourceRow&) override {
        ++loads;
        return saved;
    }
    std::optional<QString> video(const QString& path) override {
        const auto it = names.find(path);
        return it == names.end() ? std::nullopt : std::optional<QString>(it->second);
    }
};

// Reads write `content` to a file in `folder`.
struct FakeDropboxAudio final : DropboxAudio {
    QString folder;
    QByteArray content = "sound";
    std::vector<QString> reads;  // names read, in order
    std::vector<QString> done_;

    DropboxSoundRead read(const QString& name, qint64, const std::optional<QString>&, Dropbox&,
                          std::stop_token) override {
        reads.push_back(name);
        const QString file = folder + QStringLiteral("/read-%1.m4a").arg(reads.size());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write(content);
        return {file};
    }
    void done(const DropboxSoundRead& read) override { done_.push_back(read.file); }
};

// Kept sound by name and revision; keeping copies the read's file.
struct FakeKeptSounds final : KeptSounds {
    std::map<std::pair<QString, QString>, QString> files;
    bool keeps = true;

    std::optional<QString> keptSoundFile(const QString& name, const QString& rev) override {
        const auto it = files.find({name, rev});
        return it == files.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::optional<QString> keepSoundFile(const DropboxSoundRead& read, const QString& name,
                                         const QString& rev) override {
        if (!keeps) return std::nullopt;
        const QString kept = read.file + QStringLiteral(".kept");
        if (!QFile::copy(read.file, kept)) return std::nullopt;
        files[{name, rev}] = kept;
        return kept;
    }
};

}  // namespace sonark::test
