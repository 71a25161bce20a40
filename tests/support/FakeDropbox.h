#pragma once

// Fakes of the Dropbox ports of the footage sources: a client whose sign-in
// the test sets, saved listings it fills in, a sound reader that writes a
// small file, and a store of kept sound. Header-only: only the executables
// that use it need the footage layer.

#include "core/Failure.h"
#include "footage/DropboxPorts.h"

#include <QFile>
#include <QHash>
#include <QUrl>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <algorithm>
#include <vector>

namespace sonark::test {

struct FakeDropbox final : Dropbox {
    bool connected = true;
    bool isConnected() override { return connected; }

    // Links by path (missing: "https://dl.test/" + the path's hash); `size`
    // is what each reports. Thread-safe: the stream asks from a pool thread.
    std::map<QString, QUrl> links;
    qint64 linkSize = 0;
    std::optional<Dropbox::Failure> linkFailure;

    struct Asked {
        QString path;
        LinkCache cache;
    };
    Link link(const QString& path, LinkCache cache) override {
        std::lock_guard guard(lock);
        asked.push_back({path, cache});
        if (linkFailure) throw *linkFailure;
        const auto it = links.find(path);
        const QUrl url = it != links.end() ? it->second
                                           : QUrl(QStringLiteral("https://dl.test/%1").arg(qHash(path)));
        return {url, linkSize};
    }
    std::vector<Asked> linksAsked() const {
        std::lock_guard guard(lock);
        return asked;
    }

    mutable std::mutex lock;
    std::vector<Asked> asked;
};

// Byte ranges of an in-memory file; each fetch is one request, answered as
// a server that serves ranges would: one range as it is, several as a
// multi-part body. A range past the end of the file is cut short there.
struct FakeRangeFetcher final : RangeFetcher {
    QByteArray file;
    bool fails = false;  // every answer is a 503
    std::vector<std::vector<RemoteAudio::Range>> fetches;
    std::vector<HttpRequest> requests;

    RangeReply fetch(const HttpRequest& request, const std::vector<RemoteAudio::Range>& ranges,
                     std::stop_token) override {
        fetches.push_back(ranges);
        requests.push_back(request);
        RangeReply reply;
        if (fails) {
            reply.status = 503;
            reply.refused = RemoteAudio::Failure::http(503);
            return reply;
        }
        reply.status = 206;
        const auto piece = [&](const RemoteAudio::Range& r) { return file.mid(r.lower, r.length()); };
        if (ranges.size() == 1) {
            reply.data = piece(ranges.front());
            return reply;
        }
        const QByteArray boundary = "fake-parts";
        reply.boundary = QString::fromLatin1(boundary);
        for (const RemoteAudio::Range& r : ranges) {
            const QByteArray body = piece(r);
            if (body.isEmpty()) continue;
            reply.data += "--" + boundary + "\r\nContent-Range: bytes " + QByteArray::number(r.lower) + '-' +
                          QByteArray::number(r.lower + body.size() - 1) + '/' + QByteArray::number(file.size()) +
                          "\r\n\r\n" + body + "\r\n";
        }
        reply.data += "--" + boundary + "--\r\n";
        return reply;
    }
};

struct FakeRangeFetchers final : RangeFetchers {
    std::shared_ptr<FakeRangeFetcher> fetcher = std::make_shared<FakeRangeFetcher>();
    int taken = 0;
    std::shared_ptr<RangeFetcher> pooled() override {
        ++taken;
        return fetcher;
    }
};

// A playback reader that only remembers its link.
struct FakePlayBytes final : ByteSource {
    QUrl url;
    qint64 size = 0;
    FakePlayBytes(QUrl u, qint64 s) : url(std::move(u)), size(s) {}
    qint64 length() const override { return size; }
    QByteArray read(ByteRange range, std::stop_token) override { return QByteArray(range.length, 'x'); }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        std::vector<QByteArray> out;
        for (const ByteRange& r : ranges) out.push_back(read(r, stop));
        return out;
    }
};

inline PlayBytesMaker fakePlayBytes() {
    return [](const QUrl& url, qint64 length) -> std::shared_ptr<ByteSource> {
        return std::make_shared<FakePlayBytes>(url, length);
    };
}

// Opens nothing: keeps the sources and whether the open counted as playback.
struct FakeDropboxStreams final : DropboxStreams {
    std::shared_ptr<PlaySources> sources;
    QString path;
    double time = 0;
    bool asPlayback = false;
    std::shared_ptr<WindowReader::Asset> open(double t, std::shared_ptr<PlaySources> s, const QString& p) override {
        sources = std::move(s);
        path = p;
        time = t;
        asPlayback = countsAsPlayback();
        return nullptr;
    }
};

// Cuts by reading `reads` bytes from the start of the source and writing a
// small file named after the given name in `folder`; fails after reading
// when `fails`.
struct FakeDropboxMoments final : DropboxMoments {
    QString folder;
    qint64 reads = 16;
    bool fails = false;
    double movedTo = -1;  // cutAt leaves the in-out time here when 0 or more
    std::vector<QString> names;
    std::vector<int> counts;

    MomentCut cut(ByteSource& bytes, const QString& fileName, int count, const std::optional<QString>&, double, double,
                  std::stop_token stop) override {
        return make(bytes, fileName, count, stop);
    }
    MomentCut cutAt(ByteSource& bytes, const QString& fileName, int count, const std::optional<QString>&, double,
                    double& inOut, std::stop_token stop) override {
        MomentCut cut = make(bytes, fileName, count, stop);
        if (movedTo >= 0) inOut = movedTo;
        return cut;
    }

private:
    MomentCut make(ByteSource& bytes, const QString& fileName, int count, std::stop_token stop) {
        names.push_back(fileName);
        counts.push_back(count);
        const QByteArray head = bytes.read({0, std::min(reads, bytes.length())}, stop);
        if (fails) throw Failure("The cut failed.", "cut");
        const QString file = folder + u'/' + fileName;
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write(head);
        return {file, head.size(), nullptr};
    }
};

struct FakeLinkTraffic final : LinkTraffic {
    struct Counted {
        QString source;
        qint64 requests = 0;
        qint64 bytes = 0;
        bool operator==(const Counted&) const = default;
    };
    std::vector<Counted> counted;
    void count(const QString& source, qint64 requests, qint64 bytes) override {
        counted.push_back({source, requests, bytes});
    }
    std::set<QString> paused;  // the links at their ceiling
    bool atCeiling(const QString& source, double) override { return paused.contains(source); }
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
                          const FetchContext*, std::stop_token) override {
        reads.push_back(name);
        const QString file = folder + QStringLiteral("/read-%1.m4a").arg(reads.size());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write(content);
        DropboxSoundRead answer;
        answer.file = file;
        return answer;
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
