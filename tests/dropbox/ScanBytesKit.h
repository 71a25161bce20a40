#pragma once

// The multi-range reader's test rig: a file served by the loopback fake
// server, sessions mapped to it, a fake clock with the window and the link
// pool on it, memory settings, and a reader made from them.

#include "dropbox/DropboxPool.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/ScanBytes.h"

#include "foundation/concurrency/FakeClock.h"
#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace sonark::dropbox::scan_rig {

inline constexpr const char* scanLinkPath = "/2/temp/scanBytesLink";

class ScanRig {
public:
    ScanRig() : sessions(sonark::test::TestHttp::options(server)) {}

    // Serves a file of `size` bytes, each a function of its offset.
    void serve(std::size_t size, sonark::test::FakeRangeServing serving = {}) {
        const std::string path = folder.file("video.mp4").toStdString();
        contents.resize(size);
        for (std::size_t i = 0; i < size; ++i) contents[i] = char((i * 131 + i / 251) & 0xFF);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(contents.data(), 1, size, file);
        std::fclose(file);
        server.serveFile(scanLinkPath, path, serving);
    }

    QUrl url() const {
        return QUrl(QString::fromStdString(sonark::test::TestHttp::url(scanLinkPath, "content.dropboxapi.test")));
    }

    std::shared_ptr<ScanBytes> reader(bool multi) {
        ScanBytes::Parts parts;
        parts.clock = clock;
        parts.sessions = &sessions;
        parts.settings = &settings;
        parts.pool = &pool;
        return std::make_shared<ScanBytes>(url(), qint64(contents.size()), multi, parts);
    }

    QByteArray bytes(RemoteAudio::Range range) const {
        return QByteArray(contents.data() + range.lower, qsizetype(range.length()));
    }

    // Runs `work` on a thread of its own, letting virtual time run on while
    // it sleeps, until it ends.
    template <class F>
    auto driven(F work) -> decltype(work()) {
        return driven(std::move(work), [] { return true; });
    }
    // The same, with virtual time held while `mayAdvance` says no. Time runs
    // some 250 times faster than the wall clock, so where requests are
    // answered at once but slowly (many threads under a sanitizer), a request
    // that waits its turn for a core would otherwise look silent for the
    // idle test's 12 s and time out.
    template <class F, class G>
    auto driven(F work, G mayAdvance) -> decltype(work()) {
        auto done = std::async(std::launch::async, std::move(work));
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (clock->sleepers() > 0 && mayAdvance()) clock->advance(0.25);
        return done.get();
    }

    std::vector<std::string> rangeHeaders() const {
        std::vector<std::string> out;
        for (const auto& request : server.log()) out.push_back(request.header("range"));
        return out;
    }

    sonark::test::FakeHttpsServer server;
    sonark::test::TempDir folder;
    std::string contents;
    ScanSession::Pool sessions;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override installed{clock};
    MemorySettingsStore settings;
    RequestWindow window{RequestWindow::Parts{clock, nullptr, std::nullopt}};
    DropboxPool pool{DropboxPool::Parts{clock, &window, nullptr, std::nullopt}};
};

}  // namespace sonark::dropbox::scan_rig
