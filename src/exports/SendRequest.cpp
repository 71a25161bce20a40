/*
 * Turns one way of sending into text: a fixed keyword, and a description built from the counts and
 * sizes the caller passes in. Both functions are static and read no fields of a request, so the
 * figures must belong to the way given.
 */
#include "exports/SendRequest.h"

#include "foundation/Wording.h"

#include <QLocale>

namespace sonark {

QString SendRequest::toText(How how) {
    return how == How::fingerprints ? QStringLiteral("fingerprints") : QStringLiteral("audio");
}

QString SendRequest::summary(How how, qint64 count, qint64 bytes, qint64 total) {
    // A size below 2 is passed on as 1, so a way that has tracks never shows zero or a negative
    // size.
    QString text = count < 1 ? QStringLiteral("Nothing to send this way")
                             : QStringLiteral("About ") + byteCountText(bytes < 2 ? 1 : bytes);
    text += how == How::audio
                ? QStringLiteral(". The phone keeps a copy of each track and fingerprints it itself, which takes a "
                                 "while on a phone.")
                : count == 1 ? QStringLiteral(". The phone finds this track in your videos like any other, with its "
                                              "speed copies; its audio stays on this computer. Needs Sonark 1.3 on "
                                              "the phone.")
                             : QStringLiteral(". The phone finds these tracks in your videos like any other, with "
                                              "their speed copies; their audio stays on this computer. Needs Sonark "
                                              "1.3 on the phone.");
    // With total 5 and count 3 the closing sentence covers 2 tracks; when count reaches total it
    // is omitted.
    const qint64 left = total - count;
    if (left > 0)
        text += u' ' + Wording::counted(left, QStringLiteral("track")) +
                (how == How::audio ? QStringLiteral(" without a file here ") : QStringLiteral(" without a fingerprint ")) +
                (left == 1 ? QStringLiteral("is") : QStringLiteral("are")) + QStringLiteral(" left out.");
    return text;
}

}  // namespace sonark
