/*
 * Derives the send sheet's texts and its send rule from the request alone, keeping no state.
 */
#include "screens/exports/logic/SendSheetLogic.h"

#include "foundation/Wording.h"

namespace sonark::SendSheetLogic {

QString heading(const SendRequest& request) {
    return QStringLiteral("How should ") + Wording::counted(request.trackIDs.size(), QStringLiteral("track")) +
           QStringLiteral(" go?");
}

QList<Way> ways(const SendRequest& request) {
    // Both summaries get the full track count next to their own, since a way may carry fewer
    // tracks than were asked for.
    const qint64 total = request.trackIDs.size();
    return {{How::fingerprints, QStringLiteral("Fingerprints only (fast, tiny)"),
             SendRequest::summary(How::fingerprints, request.fingerprintTracks, request.fingerprintBytes, total)},
            {How::audio, QStringLiteral("Audio files"),
             SendRequest::summary(How::audio, request.audioTracks, request.audioBytes, total)}};
}

How firstWay(const SendRequest& request) { return request.startsOn; }

// With 5 tracks of which 0 have audio, audio is refused while fingerprints may still go.
bool canSend(const SendRequest& request, How how) {
    return (how == How::audio ? request.audioTracks : request.fingerprintTracks) > 0;
}

}  // namespace sonark::SendSheetLogic
