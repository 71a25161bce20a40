#pragma once

// What each way of sending tracks to the phone would carry: fingerprints only
// (one track pack) or the audio files. Made by the model's
// SendRequest::make (model/SendToPhoneModel.cpp), shown by the send sheet.

#include <QString>
#include <QStringList>
#include <QUuid>

namespace sonark {

class AppModel;

struct SendRequest {
    enum class How { fingerprints, audio };

    QUuid id = QUuid::createUuid();
    QStringList trackIDs;  // distinct, in the order first given
    How startsOn = How::audio;
    qint64 fingerprintBytes = 0;  // the pack's estimated size
    qint64 audioBytes = 0;        // the audio files' total size
    qint64 fingerprintTracks = 0;
    qint64 audioTracks = 0;

    bool operator==(const SendRequest&) const = default;

    // "fingerprints" or "audio".
    static QString toText(How how);
    // The way's description under its title: its size ("About 2.1 MB"), what
    // it does, and how many of the request's `total` tracks it leaves out.
    static QString summary(How how, qint64 count, qint64 bytes, qint64 total);

    // Builds the request for the tracks (ids given twice count once) and sets
    // the model's sendRequest, which opens the sheet. The index reads and the
    // file sizes run off the main thread; a newer call wins over a late one.
    // An empty list does nothing.
    static void make(AppModel& model, const QStringList& trackIDs);
};

}  // namespace sonark
