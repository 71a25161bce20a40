/*
 * Turns counts, byte sizes, timestamps and sign-in outcomes into the English sentences shown about
 * shared links. The public functions keep no state: they choose a sentence from their arguments,
 * then fill in numbers through groupedCount, linkSizeText and Wording::counted. Those that return
 * an optional give nothing when there is nothing to report, so a caller has to handle the empty
 * case. The daily and raised ceilings are read from LinkCeiling, which keeps the figures in the
 * estimate and the question in step with it.
 */
#include "links/LinkWording.h"

#include "core/ReasonTexts.h"
#include "index/RemoteKeys.h"

#include <QDateTime>
#include <QLocale>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>

namespace sonark::links {

namespace {

QString groupedCount(qint64 n) { return QLocale().toString(n); }
QString linkSizeText(qint64 bytes) { return byteCountText(bytes); }
// A size below 1 adds nothing, not even the separator, so a link whose size is still zero reads
// "12 videos" rather than "12 videos · 0".
QString withLinkSize(QString text, qint64 bytes) {
    if (bytes >= 1) text += QStringLiteral(" · ") + linkSizeText(bytes);
    return text;
}

// Day of the month and short month name, in the locale's order.
QString dayAndMonth(double seconds) {
    const icu::Locale locale(QLocale().name().toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    // This pattern stays in use when the generator can't be made or finds no better one; the month
    // then still comes in the locale's language, but the day always stands first.
    icu::UnicodeString pattern = u"d MMM";
    if (U_SUCCESS(status) && generator) {
        const icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(u"dMMM"), status);
        if (U_SUCCESS(status)) pattern = best;
    }
    // ICU calls do nothing when handed a status that already holds a failure, so without this
    // reset a failed pattern lookup would also make the formatter fail.
    status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, locale, status);
    // Without a usable formatter the date falls back to Qt's C locale, with English month names.
    if (U_FAILURE(status)) return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(qint64(seconds)), "d MMM");
    // The formatter takes ownership of the raw time zone pointer, so it must not be deleted here.
    format.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, while the callers hand over seconds.
    format.format(UDate(seconds * 1000.0), text);
    // ICU and QChar both hold UTF-16 units, which allows the cast. The length is passed because
    // the buffer need not end in a null, and QString copies the units before `text` goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString linkTooBigText() { return ReasonText::linkTooBig.toString(); }

std::optional<QString> skippedFoldersText(qint64 folders) {
    if (folders < 1) return std::nullopt;
    // One folder gets a sentence of its own because the pronouns change along with the noun.
    if (folders == 1) return QStringLiteral("1 folder inside it couldn't be listed: Dropbox refused it. What is in it isn't read.");
    return groupedCount(folders) +
           QStringLiteral(" folders inside it couldn't be listed: Dropbox refused them. What is in them isn't read.");
}

QString linkCeilingText(const LinkCeiling& ceiling) {
    return groupedCount(ceiling.requests) + QStringLiteral(" requests or ") + linkSizeText(ceiling.bytes);
}

// `raisedToday` only adds the remark about raising; the caller has to pass the ceiling that is in
// force, since the figures come from `ceiling` alone.
QString linkPausedText(const LinkCeiling& ceiling, bool raisedToday) {
    return QStringLiteral("Sonark stops at ") + linkCeilingText(ceiling) + QStringLiteral(" through one link in a day") +
           (raisedToday ? QStringLiteral(", raised by you today") : QString()) +
           QStringLiteral(". It carries on by itself with the first scan tomorrow.");
}

// Finds the power of ten that leaves at most two leading digits, then rounds those up. For 12,345,
// p stops at 1,000, the quotient 12 has a remainder and becomes 13, and the result is 13,000. A
// quotient of 99 with a remainder becomes 100, so 99,001 gives 100,000.
qint64 upToTwoDigits(qint64 value) {
    if (value < 100) return value;
    qint64 p = 1;
    while (value / p > 99) p *= 10;
    const qint64 steps = value / p + (value % p != 0 ? 1 : 0);
    return steps * p;
}

std::optional<QString> linkEstimateText(qint64 videos, qint64 bytes, bool complete) {
    if (videos < 1) return std::nullopt;
    const qint64 average = bytes / videos;
    // Each video costs 6 requests plus one for every full 500,000 bytes of the average size, with
    // that second part capped at 400. An average of 50,000,000 bytes gives 106; from 200,000,000
    // bytes on it stays at 406. When no size is known the average is 0 and the base of 6 remains.
    const qint64 perVideo = average < 1 ? 6 : 6 + std::min<qint64>(average / 500'000, 400);
    const qint64 requests = videos * perVideo;
    if (requests < 1) return std::nullopt;
    QString text = (complete ? QStringLiteral("Reading it") : QStringLiteral("Reading what is counted so far")) +
                   QStringLiteral(" takes up to about ") + Wording::counted(upToTwoDigits(requests), QStringLiteral("request")) +
                   QStringLiteral(" to the sender's Dropbox.");
    const qint64 perDay = LinkCeiling::daily().requests;
    // The comparison and the day count use the exact number, not the rounded one in the text. With
    // 300 videos at 106 requests each, the text says 32,000, while 31,800 against 30,000 a day
    // rounds up to 2 days.
    if (requests > perDay) {
        const qint64 days = std::max<qint64>(1, requests / perDay + (requests % perDay != 0 ? 1 : 0));
        text += QStringLiteral(" Sonark reads up to ") + groupedCount(perDay) +
                QStringLiteral(" a day through one link, so the sender's other links keep working: ") +
                QStringLiteral("this one is read over about ") + Wording::counted(days, QStringLiteral("day")) +
                QStringLiteral(".");
    }
    return text;
}

// The allowance of a free account is written out here, whereas both of Sonark's ceilings come from
// LinkCeiling. Whoever changes the raised ceiling should check that it still lies below that
// allowance, or the message contradicts itself.
Wording::Ask raiseCeilingAsk(const QString& linkName) {
    Wording::Ask ask;
    ask.title = QStringLiteral("Read more of “") + linkName + QStringLiteral("” today?");
    ask.message = QStringLiteral("Reads through a link count against the Dropbox of whoever shared it. "
                                 "A free Dropbox account's links may serve about ") +
                  groupedCount(100'000) + QStringLiteral(" downloads and ") + linkSizeText(20'000'000'000) +
                  QStringLiteral(" a day, all of them together; past that, Dropbox turns off every link of theirs for "
                                 "a day. Sonark stops at ") +
                  linkCeilingText(LinkCeiling::daily()) + QStringLiteral(" through one link. Reading more today goes on up to ") +
                  linkCeilingText(LinkCeiling::raised()) +
                  QStringLiteral(", and no further. If the sender pays for Dropbox, their allowance is far larger.");
    ask.button = QStringLiteral("Read More Today");
    return ask;
}

TitleAndDetail linkSignInText(const LinkSignIn& signIn) {
    const QString asBefore = QStringLiteral("Your own Dropbox goes on as before.");
    using O = LinkSignIn::Outcome;
    // The switch has no default, so a compiler can warn when a new outcome lacks a text. `failed`
    // leaves the switch for the last return, the one place where the sign-in's own text is shown.
    switch (signIn.outcome) {
    case O::granted: return {QStringLiteral("Dropbox allowed it. Links can be read now."), {}};
    case O::closed:
        return {QStringLiteral("The sign-in closed before Dropbox gave the permission, so links still can't be read."),
                QStringLiteral("If Dropbox showed an error page instead of asking, tell us with Help › Send Feedback…. ") +
                    asBefore};
    case O::declined:
        return {QStringLiteral("The permission wasn't allowed on Dropbox's page, so links still can't be read."),
                QStringLiteral("Sonark only reads a link you paste, and only its sound. ") + asBefore};
    case O::refused:
        return {QStringLiteral("Dropbox signed in without the permission for links, so links can't be read yet."),
                QStringLiteral("That is on Sonark's side, not yours. Tell us with Help › Send Feedback…. ") + asBefore};
    case O::tookTooLong:
        return {QStringLiteral("The sign-in took too long, so Sonark closed it. Links still can't be read."), asBefore};
    case O::failed: break;
    }
    return {QStringLiteral("Dropbox didn't connect: ") + signIn.text, asBefore};
}

QString linkCountText(qint64 videos, qint64 bytes, bool complete) {
    return withLinkSize(Wording::counted(videos, QStringLiteral("video")) + (complete ? QString() : QStringLiteral(" so far")),
                    bytes);
}

QString linkExpiresText(double expiry, double now) {
    // An expiry equal to `now` still counts as ahead. Both values are seconds since the epoch.
    return (expiry < now ? QStringLiteral("link expired ") : QStringLiteral("link expires ")) + dayAndMonth(expiry);
}

std::optional<QString> linkTrafficText(const SourceRow::Link& row, qint64 pendingRequests, qint64 pendingBytes,
                                       double now) {
    // The row's day counters belong to the day stored with them, so on another day they count as
    // zero. With 40 requests from yesterday, 100 in all and 5 pending, today's figure is 5 and the
    // total 105.
    const bool today = row.day == dayKey(now);
    // Pending reads go into both today's figures and the totals, so they must not be in the row
    // already, or they would be counted twice.
    const qint64 todayRequests = (today ? row.dayRequests : 0) + pendingRequests;
    const qint64 todayBytes = (today ? row.dayBytes : 0) + pendingBytes;
    const qint64 allRequests = row.requests + pendingRequests;
    const qint64 allBytes = row.bytes + pendingBytes;
    if (allRequests < 1) return std::nullopt;
    if (todayRequests != 0) {
        QString text = QStringLiteral("Read through it today: ") + Wording::counted(todayRequests, QStringLiteral("request")) +
                       QStringLiteral(", ") + linkSizeText(todayBytes);
        // The overall size appears only when earlier days contributed; otherwise it would repeat
        // today's.
        if (todayRequests < allRequests) text += QStringLiteral(" · ") + linkSizeText(allBytes) + QStringLiteral(" in all");
        return text + u'.';
    }
    return QStringLiteral("Read through it so far: ") + Wording::counted(allRequests, QStringLiteral("request")) +
           QStringLiteral(", ") + linkSizeText(allBytes) + u'.';
}

QString linkChosenText(qint64 chosen, qint64 total, qint64 bytes) {
    if (total > 0 && chosen == 0) return QStringLiteral("Nothing chosen. Tick at least one video, or Add the link and choose later.");
    QString text;
    // A link with a single video has its own wording, which avoids "Read all 1 videos".
    if (chosen == total)
        text = total == 1 ? QStringLiteral("Read the video") : QStringLiteral("Read all ") + groupedCount(total) + QStringLiteral(" videos");
    else
        text = QStringLiteral("Read ") + groupedCount(chosen) + QStringLiteral(" of ") +
               Wording::counted(total, QStringLiteral("video"));
    return withLinkSize(text, bytes);
}

QString linkNotChosenText(qint64 videos, qint64 bytes) {
    return withLinkSize(Wording::counted(videos, QStringLiteral("video")) + QStringLiteral(" not chosen"), bytes);
}

}  // namespace sonark::links
