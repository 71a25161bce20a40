/*
 * Puts the state of a connection test into words for one status line and one button.
 * text(shortTime) picks the sentence from the fields, with rate() and verdict() writing the speeds
 * in it; the overload without an argument only supplies the clock format. Nothing is remembered
 * between calls, so the text follows whatever the fields hold at that moment.
 */
#include "screens/settings/logic/ConnectionTestLine.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace sonark {

namespace connectiontestline {

// C's own rounding, halves to even on exact binary values: 3.25 MB/s is
// written "3.2 MB/s".
QString printed(const char* format, double value) {
    // snprintf cuts the text to fit these 64 bytes, end mark included. A format passed in must
    // take exactly one double.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

}  // namespace connectiontestline

QString ConnectionTestLine::rate(double mbps) {
    return mbps >= 10 ? connectiontestline::printed("%.0f MB/s", mbps) : connectiontestline::printed("%.1f MB/s", mbps);
}

QString ConnectionTestLine::verdict(double mbps) {
    // Eight megabits to the megabyte: the limits of 78 and 26 below are 9.75 and 3.25 MB/s. A rate
    // of 8.4 MB/s is 67.2, written "about 67 Mbps", and falls in the middle band. The unrounded
    // figure chooses the band.
    const double megabits = mbps * 8;
    QString phrase;
    if (megabits >= 78)
        phrase = QStringLiteral("enough for 4K camera clips");
    else if (megabits >= 26)
        phrase = QStringLiteral("enough for phone clips; 4K camera clips play their sound first");
    else  // below 26 or not a number
        phrase = QStringLiteral("slower than most clips: they play their sound first while the video comes");
    return connectiontestline::printed("about %.0f Mbps, ", megabits) + phrase;
}

QString ConnectionTestLine::text(const std::function<QString(double)>& shortTime) const {
    // Checked first, so a failure or results left from an earlier run stay out of sight while a
    // new one is going.
    if (running) return QStringLiteral("Reading about 20 MB from Dropbox…");
    if (why) return *why;
    if (!results.empty()) {
        // When best() names no result, control falls through to the stored test below.
        if (const std::optional<DropboxSpeedTest::Result> best = DropboxSpeedTest::best(results)) {
            QStringList parts;
            // Parts keep the order of the results. Speeds of 3.1 with 1 and 8.4 with 4 read "1 at
            // a time 3.1 MB/s · 4 at a time 8.4 MB/s", followed by the count best() chose and its
            // verdict.
            for (const DropboxSpeedTest::Result& r : results)
                parts << QString::number(r.conns) + QStringLiteral(" at a time ") + rate(r.mbps);
            return parts.join(QStringLiteral(" · ")) + QStringLiteral(". Clips start with ") +
                   QString::number(best->conns) + QStringLiteral(" at a time: ") + verdict(best->mbps) +
                   QLatin1Char('.');
        }
    }
    if (!last)
        return QStringLiteral(
            "Reads about 20 MB of your biggest Dropbox video with 1, 4 and 8 pieces at a time; clips then start "
            "with the fastest. Run it when clips from Dropbox are slow to start.");
    const QString lanes = QString::number(last->lanes);
    return QStringLiteral("Last test ") + shortTime(last->at) + QStringLiteral(": ") + rate(last->mbps) +
           QStringLiteral(" with ") + lanes + QStringLiteral(" at a time, ") + verdict(last->mbps) +
           QStringLiteral(". Clips start with ") + lanes + QStringLiteral(" at a time.");
}

QString ConnectionTestLine::text() const {
    return text([](double at) {
        // The moment is in seconds with a fraction; it is scaled before rounding, so the
        // milliseconds survive.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at * 1000)));
        return QLocale().toString(when.toLocalTime().time(), QLocale::ShortFormat);
    });
}

QString ConnectionTestLine::buttonTitle() const {
    return running ? QStringLiteral("Testing…") : QStringLiteral("Test connection");
}

QString ConnectionTestLine::buttonTip() {
    return QStringLiteral(
        "Reads about 20 MB of your biggest Dropbox video, 1, 4 and 8 pieces at a time. Scans pause meanwhile.");
}

}  // namespace sonark
