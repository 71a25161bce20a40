#pragma once

// What the settings form and its panels ask of the rest of the program: the
// work an edit sets off, the kept-sound folder's measurement, clear and trim
// (blocking: each answered as a future from the task pool), the connection
// test and the desktop's file manager. One implementation over the model;
// tests record the asks.
#include "model/AppModel.h"
#include "screens/kit/logic/Look.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace sonark {

class SettingsActions {
public:
    explicit SettingsActions(AppModel& model) : model_(model) {}
    virtual ~SettingsActions() = default;

    AppModel& model() const { return model_; }

    // The reactions to the user's edits.
    virtual void applyLook(Look look);
    virtual void queueICloudClips();
    // Marks the woven Dropbox videos for reading again, then asks for a scan
    // (why: settings), in one task in that order.
    virtual void queueWovenThenScan();
    // Plans the comeback of failed videos again (the caller checks that no
    // scan runs).
    virtual void planComeback();
    virtual void scheduleSoundBackfill(double seconds);

    // The kept sound, off the main thread.
    virtual QFuture<PlaybackPort::KeptSoundState> measureKeptSound();
    virtual QFuture<void> clearKeptSound();
    // Trims to the user's cap as stored now.
    virtual QFuture<void> trimKeptSound();

    virtual QCoro::Task<AppModel::DropboxTest> testConnection();

    // The data folder, and its "Dropbox Sound" (made, private, when missing).
    virtual QString dataFolder() const;
    virtual void revealDataFolder();
    virtual void revealKeptSoundFolder();

private:
    AppModel& model_;
};

}  // namespace sonark
