#include "footage/RemoteSoundOpen.h"

#include "core/FileNames.h"
#include "recognition/WindowFileAsset.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <optional>

namespace sonark {

namespace {

// A sound-only movie read while `hold` lives: a kept file's in-use mark, or
// the end of a read's use of its unkept movie (a reader made from it keeps
// its open file).
class RemoteSoundAsset final : public WindowReader::Asset {
public:
    RemoteSoundAsset(const QString& file, std::shared_ptr<void> hold)
        : file_(fileSystemName(file).toStdString()), hold_(std::move(hold)) {}

    bool loadAudioTrack(std::stop_token stop) override { return file_.loadAudioTrack(std::move(stop)); }
    double loadSeconds(std::stop_token stop) override { return file_.loadSeconds(std::move(stop)); }
    std::unique_ptr<WindowReader::AssetReader> makeReader(std::optional<double> maxSeconds,
                                                          std::stop_token stop) override {
        return file_.makeReader(maxSeconds, std::move(stop));
    }

private:
    WindowReader::FileAsset file_;
    std::shared_ptr<void> hold_;
};

// The hold of a read's movie that was not kept: when it goes, the read's use
// ends and the movie is removed.
std::shared_ptr<void> unkeptMovieHold(const DropboxSoundRead& read, std::shared_ptr<DropboxAudio> audio) {
    return std::shared_ptr<void>(nullptr, [read, audio = std::move(audio)](void*) {
        try {
            audio->done(read);
        } catch (...) {
        }
        QFile::remove(read.file);
    });
}

}  // namespace

OpenedVideo openRemoteSound(const ScanJob& job, const QString& readID, const QString& keptKey,
                            const RemoteSoundPorts& ports, std::stop_token stop, const FetchContext* fetch) {
    std::optional<QString> versionTag;
    if (job.mtime) versionTag = QString::number(job.size) + u'|' + QString::number(qint64(std::trunc(*job.mtime)));

    if (const auto kept = ports.kept->keptSoundFile(keptKey, job.rev)) {
        auto asset = std::make_shared<RemoteSoundAsset>(*kept, ports.kept->hold(*kept, job.rev, true));
        ports.journal(QStringLiteral("dropbox.soundUsed"), {{QStringLiteral("kb"), QFileInfo(*kept).size() / 1000},
                                                            {QStringLiteral("sizeMB"), job.size / 1'000'000}});
        return OpenedVideo{std::move(asset), KeptSoundFacts{*kept, job.rev, true}};
    }
    const DropboxSoundRead read = ports.audio->read(readID, job.size, versionTag, *ports.dropbox, fetch, stop);
    std::optional<QString> kept;
    try {
        kept = ports.kept->keepSoundFile(read, keptKey, job.rev);
    } catch (...) {
        // Not kept: the read's own movie still serves this scan.
        kept.reset();
    }
    if (kept) {
        // The movie was moved into the kept sound: the read's use of it ends.
        ports.audio->done(read);
        auto asset = std::make_shared<RemoteSoundAsset>(*kept, ports.kept->hold(*kept, job.rev, false));
        return OpenedVideo{std::move(asset), KeptSoundFacts{*kept, job.rev, false}};
    }
    return OpenedVideo{std::make_shared<RemoteSoundAsset>(read.file, unkeptMovieHold(read, ports.audio)), std::nullopt};
}

}  // namespace sonark
