/*
 * Composes the app's English sentences about Dropbox by joining fixed fragments with counts, sizes
 * and times. The small helpers for nouns, sound size and reading time are shared by the sentences,
 * so a change to one of them shows in several texts. Each function works from its arguments alone
 * and keeps nothing between calls. A negative, zero or positive daily allowance leads to different
 * wording, which is why the allowance travels as an optional.
 */
#include "dropbox/DropboxWords.h"

#include "footage/PhotosWords.h"
#include "foundation/Wording.h"

#include <algorithm>

namespace sonark::dropbox::DropboxWords {

namespace {

// The singular for exactly 1, else the plural.
QString one(qint64 n, const char* singular, const char* plural) {
    return QString::fromUtf8(n == 1 ? singular : plural);
}

QString videos(qint64 n, const QLocale& locale) {
    return Wording::counted(n, QStringLiteral("video"), std::nullopt, locale);
}

// Carries its own full stop but no leading space, so a sentence that ends with it must supply ", "
// before it and add nothing after it.
const QString allowanceTail = QStringLiteral("within the day\u2019s allowance in Settings \u2192 Dropbox.");

}  // namespace

qint64 soundBytes(qint64 videoBytes) {
    // 0.2 % is one five-hundredth, taken in integers so that no size loses
    // precision; the half goes away from zero.
    qint64 sound = videoBytes / 500;
    // Division truncates toward zero, so the remainder has the sign of the input. For
    // 1,000,000,750 bytes the quotient is 2,000,001 and the remainder 250, which rounds up to
    // 2,000,002.
    const qint64 rest = videoBytes % 500;
    if (rest >= 250) ++sound;
    if (rest <= -250) --sound;
    // The floor applies to the sum, not to each video: 100 MB of videos would give 200,000 bytes
    // and is reported as 1,000,000, and so is an input of 0.
    return std::max<qint64>(sound, 1'000'000);
}

// Ten videos give a span of 15 to 40 seconds.
QString readingTime(qint64 videos) { return aboutTimeText(1.5 * double(videos), 4.0 * double(videos)); }

std::optional<qint64> allowanceBytes(qint64 gigabytesPerDay) {
    // Zero is not negative, so it comes back as an allowance of 0 bytes. The sentences below tell
    // that apart from having none.
    if (gigabytesPerDay < 0) return std::nullopt;
    return gigabytesPerDay * 1'000'000'000;
}

QString folderAdded(const QString& name, const std::optional<Estimate>& estimate, const QLocale& locale) {
    // An estimate without videos is worded like a missing one: the rate per GB is given instead of
    // totals that would read as zero.
    if (!estimate || estimate->videos < 1)
        return QStringLiteral("Added ") + name +
               QStringLiteral(" from Dropbox. Reading the sound of each video now, about 2 MB per GB.");
    // For 3 videos of 2,000,000,000 bytes together, this names 4,000,000 bytes of sound and a time
    // between 4.5 and 12 seconds.
    return QStringLiteral("Added ") + name + QStringLiteral(" from Dropbox: ") +
           (estimate->atLeast ? QStringLiteral("at least ") : QString()) + videos(estimate->videos, locale) +
           QStringLiteral(", about ") + byteCountText(soundBytes(estimate->bytes)) + QStringLiteral(" of sound to read, ") +
           readingTime(estimate->videos) + u'.';
}

QString connectedAs(const std::optional<QString>& accountName) {
    return QStringLiteral("Connected as ") + accountName.value_or(QStringLiteral("your Dropbox")) +
           QStringLiteral(". Sonark reads only the sound of your videos, where they are, and changes nothing in your "
                          "Dropbox.");
}

std::optional<QString> wovenLine(qint64 unheard, qint64 unheardBytes, qint64 earlier, qint64 earlierBytes,
                                 bool byItself, const QLocale& locale) {
    if (unheard + earlier < 1) return std::nullopt;
    if (earlier == 0) return wovenUnheard(unheard, unheardBytes, byItself, locale);
    const QString finds = Wording::counted(earlier, QStringLiteral("earlier find"), std::nullopt, locale);
    // With earlier finds alone, `byItself` plays no part: the promise to read without being asked
    // is made just for videos not heard yet.
    if (unheard == 0)
        return finds + u' ' + one(earlier, "is a video", "are videos") +
               QStringLiteral(" with the sound mixed into the picture, so Sonark can\u2019t keep ") +
               one(earlier, "its", "their") + QStringLiteral(" sound without downloading ") + one(earlier, "it", "each") +
               QStringLiteral(" once (about ") + byteCountText(earlierBytes) + QStringLiteral("). Only the sound is kept.");
    // Both kinds are present here, so the total is at least 2 and the fixed words can be plural.
    // With 3 unheard and 2 earlier, the line opens with 5, then names 3 and 2, and gives one size
    // for both together.
    return locale.toString(unheard + earlier) + QStringLiteral(" videos have the sound mixed into the picture: ") +
           locale.toString(unheard) + QStringLiteral(" not heard yet, ") + finds +
           QStringLiteral(" whose sound isn\u2019t kept. Sonark hears them only by downloading each once (about ") +
           byteCountText(unheardBytes + earlierBytes) + QStringLiteral(" in all). Only the sound is kept.") +
           (byItself ? QStringLiteral(" The ones not heard yet are read by themselves, ") + allowanceTail : QString());
}

// `byItself` decides the ending: a statement that the download happens unasked, or a question that
// expects an answer from the user.
QString wovenUnheard(qint64 count, qint64 bytes, bool byItself, const QLocale& locale) {
    return videos(count, locale) + u' ' + one(count, "has", "have") +
           QStringLiteral(" the sound mixed into the picture, so Sonark can hear ") + one(count, "it", "them") +
           QStringLiteral(" only by downloading ") + one(count, "it once", "each once") + QStringLiteral(" (about ") +
           byteCountText(bytes) + (count == 1 ? QString() : QStringLiteral(" in all")) +
           QStringLiteral("). Only the sound is kept. ") +
           (byItself ? QStringLiteral("Sonark does that by itself, ") + allowanceTail
                     : QStringLiteral("Read ") + one(count, "it", "them") + QStringLiteral(" now?"));
}

QString downloadedLine(qint64 bytes, qint64 files, qint64 bytesToday, std::optional<qint64> allowance,
                       const QLocale& locale) {
    QString text = QStringLiteral("Downloaded to hear their sound: ") + videos(files, locale) + QStringLiteral(", ") +
                   byteCountText(bytes) + QStringLiteral(" so far.");
    // Zero has to be excluded before the comparison below. With an allowance of 0 and nothing
    // read, 0 < 0 is false and the text would call the day's share used up.
    if (allowance && *allowance > 0) {
        // Reaching the allowance exactly counts as used up. From then on the sentence names the
        // allowance, even if the day's bytes went past it.
        if (bytesToday < *allowance)
            text += QStringLiteral(" Today: ") +
                    (bytesToday == 0 ? QStringLiteral("nothing yet") : fileSizeText(bytesToday, locale)) +
                    QStringLiteral(" of your ") + fileSizeText(*allowance, locale) + QStringLiteral(" a day.");
        else
            text += QStringLiteral(" Today\u2019s ") + fileSizeText(*allowance, locale) +
                    QStringLiteral(" is used up: the rest are read tomorrow.");
    }
    return text + QStringLiteral(" Only the sound was kept.");
}

// The count is called `videoCount` here because a parameter named `videos` would hide the helper
// of that name, which the body calls.
QString estimateLine(qint64 videoCount, qint64 bytes, bool atLeast, std::optional<qint64> allowance,
                     const QLocale& locale) {
    // Leaving early also keeps the floor in soundBytes from promising 1,000,000 bytes of sound for
    // an empty folder.
    if (videoCount < 1) return QStringLiteral("No videos in it yet. Sonark reads new ones as they come.");
    QString text = (atLeast ? QStringLiteral("At least ") : QStringLiteral("About ")) + videos(videoCount, locale) +
                   QStringLiteral(", ") + fileSizeText(bytes, locale) +
                   QStringLiteral(" in Dropbox. Sonark reads only their sound: about ") +
                   byteCountText(soundBytes(bytes)) + QStringLiteral(", ") + readingTime(videoCount) +
                   QStringLiteral(" depending on Dropbox and your connection.");
    const QString woven = QStringLiteral(
        " Some videos, often camera files, keep their sound mixed into the picture: those are downloaded once to hear "
        "them, ");
    // No allowance means no daily limit to quote, so the text warns about the whole folder. A
    // positive one is quoted as the amount per day. Zero matches neither branch, and the passage
    // about downloads is left out.
    if (!allowance)
        text += woven + QStringLiteral("which for a folder of camera files can be most of it.");
    else if (*allowance > 0)
        text += woven + QStringLiteral("up to ") + byteCountText(*allowance) +
                QStringLiteral(" a day, so a folder of camera files can take days.");
    return text;
}

QString readingLine(const ScanProgress& progress, const QLocale& locale) {
    // The hold comes before everything else: refusals and slow answers are not mentioned while
    // reading is paused.
    if (progress.playbackHold)
        return QStringLiteral(
            "Paused while a clip plays from Dropbox: the clip gets the connection. Reading goes on 3 s after it "
            "stops.");
    const qint64 links = progress.linksInUse;
    // Zero links are shown as 1. The noun is chosen by the same clamp, since passing 0 straight to
    // the helper would give "1 videos".
    QString text = QStringLiteral("Reading ") + locale.toString(links < 2 ? qint64(1) : links) + u' ' +
                   one(links > 1 ? 2 : 1, "video", "videos") + QStringLiteral(" at a time") +
                   (progress.requestsPerSecond >= 1.0 ? QStringLiteral(", as fast as Dropbox allows") : QString()) +
                   u'.';
    if (progress.refused > 0)
        text += QStringLiteral(" Dropbox asked Sonark to slow down ") +
                (progress.refused == 1 ? QStringLiteral("once") : locale.toString(progress.refused) + QStringLiteral(" times")) +
                QStringLiteral("; it does, by itself.");
    if (progress.timeouts > 0)
        text += u' ' + Wording::counted(progress.timeouts, QStringLiteral("slow answer"), std::nullopt, locale) +
                QStringLiteral(" tried again.");
    return text;
}

QString wholeDownloadLine(const ScanProgress::WholeLane& lane, const QLocale& locale) {
    // The noun follows the total, so 1 of 3 is still written with the plural.
    QString text = QStringLiteral("Downloading to hear their sound: ") + locale.toString(lane.done) +
                   QStringLiteral(" of ") + videos(lane.total, locale);
    if (lane.bytesLeft > 0) text += QStringLiteral(", ") + fileSizeText(lane.bytesLeft, locale) + QStringLiteral(" to go");
    text += u'.';
    // An empty reason says nothing: it is left out rather than shown as "Waiting: .".
    if (lane.waits && !lane.waits->isEmpty()) text += QStringLiteral(" Waiting: ") + *lane.waits + u'.';
    return text;
}

}  // namespace sonark::dropbox::DropboxWords
