/*
 * Works out how large and how slow an iCloud download would be and puts the result into sentences.
 * makeICloudAsk() ties the parts together: estimate() yields bytes and two times, fits() compares
 * the bytes with the free disk space, and aboutTimeText() words the times. The functions keep no
 * state; numbers in the titles and the clip count follow the default locale.
 */
#include "footage/PhotosWords.h"

#include "foundation/Wording.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

// Halves go away from zero.
qint64 nearestWhole(double x) { return qint64(std::round(x)); }

// Both ends in one unit: the lower end is at least 1.
QString aboutSpan(double low, double high, double unitSeconds, const char* unit) {
    // The limits in aboutTimeText() keep `hi` at 2 or more, so the plural unit fits. 170 s to 175
    // s in minutes rounds to 3 and 3, which reads "about 3 minutes".
    const qint64 lo = std::max<qint64>(nearestWhole(low / unitSeconds), 1);
    const qint64 hi = nearestWhole(high / unitSeconds);
    const QString tail = u' ' + QString::fromLatin1(unit);
    if (lo < hi)
        return QStringLiteral("about ") + QString::number(lo) + QStringLiteral(" to ") + QString::number(hi) + tail;
    return QStringLiteral("about ") + QString::number(hi) + tail;
}

}  // namespace

// The unit depends on which side of 90 minutes (5400 s) each end lies. 180 and 420 give "about 3
// to 7 minutes"; 3000 and 10800 give "about 50 minutes to 3 hours"; 6000 and 7000 both round to 2
// and give "about 2 hours".
QString aboutTimeText(double low, double high) {
    if (high < 150) return QStringLiteral("a minute or two");
    if (high < 5400) return aboutSpan(low, high, 60, "minutes");
    if (low < 5400)
        return QStringLiteral("about ") + QString::number(std::max<qint64>(nearestWhole(low / 60), 1)) +
               QStringLiteral(" minutes to ") + QString::number(std::max<qint64>(nearestWhole(high / 3600), 1)) +
               QStringLiteral(" hours");
    return aboutSpan(low, high, 3600, "hours");
}

namespace PhotosWords {

Estimate estimate(const std::vector<double>& durations, double bytesPerSecond) {
    double seconds = 0;
    // The comparison also fails for zero, negative and NaN lengths, so each of these counts as 30
    // s.
    for (const double d : durations) seconds += d > 0 ? d : 30;
    const double x = bytesPerSecond * seconds;
    const qint64 count = qint64(durations.size());
    // Lengths of 60 and 0 at 100,000 bytes a second make 90 s and 9,000,000 bytes: 0.9 + 2 = 2.9 s
    // at best, 3.6 + 2 = 5.6 s at worst.
    return {count, nearestWhole(x), x / 10'000'000 + double(count), x / 2'500'000 + double(count)};
}

bool fits(qint64 bytes, std::optional<qint64> freeBytes) {
    // Unknown free space must not block the question, so it counts as enough.
    if (!freeBytes) return true;
    // Up to 100 GB the fixed 20 GB decides, above it the fifth: 10 GB needs 30 GB free, 200 GB
    // needs 240 GB.
    const qint64 margin = std::max<qint64>(bytes / 5, 20'000'000'000);
    return *freeBytes >= bytes + margin;
}

ICloudAsk makeICloudAsk(const std::vector<double>& durations, qint64 total, std::optional<qint64> freeBytes,
                        double bytesPerSecond) {
    const Estimate e = estimate(durations, bytesPerSecond);
    const qint64 c = e.count;
    const QLocale locale;
    const auto videos = [](qint64 n) {
        return n == 1 ? QStringLiteral("Photos video") : QStringLiteral("Photos videos");
    };

    ICloudAsk ask;
    ask.clips = c;
    ask.total = total;
    // The noun follows `total`, the number right before it. When no video is here already, the
    // total is left out and "All" or "Your" is used.
    if (c < total)
        ask.title = locale.toString(c) + QStringLiteral(" of your ") + locale.toString(total) + u' ' + videos(total) +
                    QStringLiteral(" are only in iCloud");
    else if (c == 1)
        ask.title = QStringLiteral("Your Photos video is only in iCloud");
    else
        ask.title = QStringLiteral("All ") + locale.toString(c) + QStringLiteral(" Photos videos are only in iCloud");
    // Must be set before the message is built, which reads it to decide on the warning.
    ask.fits = fits(e.bytes, freeBytes);

    const QString them = c == 1 ? QStringLiteral("it") : QStringLiteral("them");
    QString message = QStringLiteral("This computer keeps ") + them +
                      QStringLiteral(" in iCloud to save space. Read ") + them + QStringLiteral(" too? ");
    message += QStringLiteral("Photos downloads a small copy of each: about ") + byteCountText(e.bytes) +
               QStringLiteral(", ") + aboutTimeText(e.lowSeconds, e.highSeconds) +
               QStringLiteral(" on your connection. ");
    // With unknown free space this sentence is dropped, and so is the warning after it, since
    // fits() then said true.
    if (freeBytes)
        message += QStringLiteral("This computer has ") + byteCountText(*freeBytes) + QStringLiteral(" free. ");
    if (!ask.fits)
        message += QStringLiteral(
            "That is more than it can take with room to spare: free some space first, or keep to what\u2019s on this "
            "computer. ");
    // Only spaces and tabs are trimmed, as the sentences above end in them.
    qsizetype start = 0, end = message.size();
    while (start < end && (message[start] == u' ' || message[start] == u'\t')) ++start;
    while (end > start && (message[end - 1] == u' ' || message[end - 1] == u'\t')) --end;
    // The tip is added after trimming, so no stray space is left in front of its line break.
    ask.message = message.mid(start, end - start) +
                  QStringLiteral(
                      "\n\nTip: in Photos \u2192 Settings \u2192 iCloud, choose Optimize Mac Storage so "
                      "Photos can clear the clips it downloads.\n\nRecognition runs on this computer. "
                      "Sonark never uploads your videos or your music.");
    return ask;
}

std::optional<QString> iCloudSoFar(qint64 bytes, qint64 clips) {
    // Zero or a negative count gives no line at all, even when bytes were counted.
    if (clips < 1) return std::nullopt;
    return byteCountText(bytes) + QStringLiteral(" from iCloud so far for ") + QLocale().toString(clips) + u' ' +
           (clips == 1 ? QStringLiteral("clip") : QStringLiteral("clips"));
}

}  // namespace PhotosWords
}  // namespace sonark
