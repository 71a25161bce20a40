#pragma once

// The Dropbox connection test's one status line and its button.
#include "playback/DropboxSpeedTest.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace sonark {

struct ConnectionTestLine {
    bool running = false;
    std::vector<DropboxSpeedTest::Result> results;  // of the last run from the panel
    std::optional<QString> why;                     // the last run's failure text
    std::optional<PlaySpeedTest> last;              // the stored test

    // The first rule that holds: running; a failure; this run's measurements
    // and the recommendation; no test yet; the stored test.
    // `shortTime` writes a moment (seconds since 1970) as the short local time.
    QString text(const std::function<QString(double)>& shortTime) const;
    // With the locale's short time format in the local time zone.
    QString text() const;

    QString buttonTitle() const;
    bool buttonEnabled() const { return !running; }
    static QString buttonTip();

    // "8.4 MB/s", "10 MB/s": no decimal from 10 on.
    static QString rate(double mbps);
    // "about 64 Mbps, enough for phone clips; …".
    static QString verdict(double mbps);
};

}  // namespace sonark
