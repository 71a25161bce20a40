#pragma once

// The send sheet's pure half: its heading, its two ways in order with their
// titles and summaries, and whether "Send…" can be pressed.
#include "exports/SendRequest.h"

#include <QList>
#include <QString>

namespace sonark::SendSheetLogic {

using How = SendRequest::How;

inline const QString eyebrow = QStringLiteral("Send to iPhone");
// "How should 1 track go?", "How should 1,234 tracks go?".
QString heading(const SendRequest& request);

struct Way {
    How how = How::fingerprints;
    QString title;    // "Fingerprints only (fast, tiny)", "Audio files"
    QString summary;  // SendRequest::summary of the way
    bool operator==(const Way&) const = default;
};
// Fingerprints first, then audio.
QList<Way> ways(const SendRequest& request);
// The way the sheet opens on.
How firstWay(const SendRequest& request);
// Off while the chosen way carries no track.
bool canSend(const SendRequest& request, How how);

}  // namespace sonark::SendSheetLogic
