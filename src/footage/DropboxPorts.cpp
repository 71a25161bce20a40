#include "footage/DropboxPorts.h"

#include "core/Failure.h"
#include "core/ReasonTexts.h"

namespace sonark {

namespace {

class NoDropbox final : public Dropbox {
public:
    bool isConnected() override { return false; }
};

class NoDropboxListing final : public DropboxListing {
public:
    std::optional<SourceRow> coveringFolder(const QString&, const std::vector<SourceRow>&) override {
        return std::nullopt;
    }
    std::optional<DropboxListingState> update(const SourceRow&, Dropbox&, std::stop_token) override {
        return std::nullopt;
    }
    std::optional<DropboxListingState> load(const SourceRow&) override { return std::nullopt; }
    std::optional<QString> video(const QString&) override { return std::nullopt; }
};

class NoDropboxAudio final : public DropboxAudio {
public:
    DropboxSoundRead read(const QString&, qint64, const std::optional<QString>&, Dropbox&, std::stop_token) override {
        throw Failure(ReasonText::dropboxNotConnected.toString().toStdString(), "dropbox.notConnected");
    }
    void done(const DropboxSoundRead&) override {}
};

class NoKeptSounds final : public KeptSounds {
public:
    std::optional<QString> keptSoundFile(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> keepSoundFile(const DropboxSoundRead&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

}  // namespace

QString failureWhy(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error); failure && !failure->code().empty())
        return QString::fromStdString(failure->code());
    return QStringLiteral("error");
}

std::shared_ptr<Dropbox> unavailableDropbox() { return std::make_shared<NoDropbox>(); }
std::shared_ptr<DropboxListing> unavailableDropboxListing() { return std::make_shared<NoDropboxListing>(); }
std::shared_ptr<DropboxAudio> unavailableDropboxAudio() { return std::make_shared<NoDropboxAudio>(); }
std::shared_ptr<KeptSounds> unavailableKeptSounds() { return std::make_shared<NoKeptSounds>(); }

}  // namespace sonark
