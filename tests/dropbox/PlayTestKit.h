#pragma once

// The playback readers' test rig: a fixture file served by the loopback fake
// server at a temporary link's path, a table of connection sets of its own
// mapped to that server, and a recorder of the link traffic counted.

#include "dropbox/play/PlayBytes.h"
#include "dropbox/play/PlayFetchers.h"

#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <QString>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace sonark::dropbox::play_rig {

inline constexpr const char* playLinkPath = "/2/temp/playLink";

// Link traffic as counted: source, requests, bytes.
class RecordedTraffic final : public LinkTraffic {
public:
    void count(const QString& source, qint64 requests, qint64 bytes) override {
        std::lock_guard guard(lock_);
        counts_.emplace_back(source, requests, bytes);
    }
    bool atCeiling(const QString&, double) override { return false; }
    std::vector<std::tuple<QString, qint64, qint64>> counts() const {
        std::lock_guard guard(lock_);
        return counts_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::tuple<QString, qint64, qint64>> counts_;
};

class PlayRig {
public:
    PlayRig() : fetchers(sonark::test::TestHttp::options(server)) {}

    // Serves a file of `size` bytes, each a function of its offset.
    void serve(std::size_t size, sonark::test::FakeRangeServing serving = {}) {
        const std::string path = folder.file(QStringLiteral("video.mp4")).toStdString();
        contents.resize(size);
        for (std::size_t i = 0; i < size; ++i) contents[i] = char((i * 131 + i / 251) & 0xFF);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (size) std::fwrite(contents.data(), 1, size, file);
        std::fclose(file);
        server.serveFile(playLinkPath, path, serving);
    }

    QUrl url() const {
        return QUrl(QString::fromStdString(sonark::test::TestHttp::url(playLinkPath, "content.dropboxapi.test")));
    }

    // Needs that reach only this rig: its table, plain GETs, no shared link
    // unless `linkSource` names one, and the rig's traffic recorder.
    PlayBytes::Needs needs(std::optional<QString> linkSource = std::nullopt) {
        PlayBytes::Needs n;
        n.fetchers = &fetchers;
        n.request = [](const QUrl& u, double timeout) { return Dropbox::plainRangeRequest(u, timeout); };
        n.linkSource = [linkSource](const QUrl&) { return linkSource; };
        n.traffic = traffic;
        return n;
    }

    std::shared_ptr<PlayBytes> reader(qint64 length, std::optional<QString> linkSource = std::nullopt) {
        return std::make_shared<PlayBytes>(url(), length, needs(std::move(linkSource)));
    }

    QByteArray bytes(qint64 offset, qint64 length) const {
        return QByteArray(contents.data() + offset, qsizetype(length));
    }

    sonark::test::FakeHttpsServer server;
    sonark::test::TempDir folder;
    std::string contents;
    PlayFetchers fetchers;
    std::shared_ptr<RecordedTraffic> traffic = std::make_shared<RecordedTraffic>();
};

}  // namespace sonark::dropbox::play_rig
