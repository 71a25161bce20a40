#pragma once

// A model over a small library of finds for the tests of answers, advance
// and Home: raw rows written straight into the index, then one reload.

#include "copies/NearCopiesVideos.h"
#include "index/IndexCopies.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <map>


namespace sonark::test {

// Records what reaches release review.
struct RecordingReleaseActions final : ReleaseActionsPort {
    bool available() const override { return true; }
    void undoReleaseDecision(const ReleaseUndo& undo) override { undos.append(undo.id); }
    QList<QUuid> undos;
};

class AnswerLibrary : public LibraryTest {
protected:
    // `usage`: the model's usage port (none: the unavailable one).
    explicit AnswerLibrary(std::shared_ptr<UsagePort> usage = nullptr)
        : model(withPorts(kit.services, releaseActions, std::move(usage))) {
        writeField(model.index).set(index);
    }

    // A catalog track; versions of one song share `family`.
    void track(const QString& id, const QString& artist, const QString& title, const QString& family = {}) {
        db().run("INSERT INTO tracks(id, title, artist, family_key, file_name, duration, signature, added_at, epoch) "
                 "VALUES(?,?,?,?,?,180,?,1,1)",
                 {id, title, artist, family, id + ".wav", QByteArray("sig-" + id.toUtf8())});
    }
    void video(const QString& id, const QString& source, const QString& relPath = {},
               const QString& recording = {}) {
        VideoSpec v;
        v.id = id;
        v.source = source;
        v.relPath = relPath;
        v.status = qint64(VideoStatus::indexed);
        v.recording = recording;
        addVideo(v);
    }
    // A find well above maybe, made at `created`, `start` seconds in.
    void match(const QString& video, const QString& track, qint64 state = 0, double created = 100,
               double start = 0) {
        db().run("INSERT INTO matches(video_id, track_id, windows, family_windows, clip_start, track_offset, state, "
                 "created_at, updated_at) VALUES(?,?,60,60,?,0,?,?,?)",
                 {video, track, start, state, created, created});
    }
    // A group of near copies over new videos `prefix`1 … `prefix`n of the
    // source "photos", each with one find of track A (both added by the
    // test); the first is the keeper. Answers the group's id.
    QString copyGroup(const QString& prefix, int members) {
        std::map<QString, NearCopies::Kind> kinds;
        for (int i = 1; i <= members; ++i) {
            const QString id = prefix + QString::number(i);
            video(id, "photos");
            match(id, "A", 0, 100 + i);
            kinds[id] = i == 1 ? NearCopies::Kind::original : NearCopies::Kind::whatsApp;
        }
        return index->copies().proposeCopyGroup(kinds, prefix + "1", "shift=2.4");
    }
    // Three songs, one find each, in three photo-library videos: Alpha (made
    // at 100), Beta (200) and Gamma (300), the newest.
    void threeSongs() {
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "Alpha");
        track("B", "Bob", "Beta");
        track("C", "Cy", "Gamma");
        video("p:1", "photos");
        video("p:2", "photos");
        video("p:3", "photos");
        match("p:1", "A", 0, 100);
        match("p:2", "B", 0, 200);
        match("p:3", "C", 0, 300);
        reloadNow();
    }
    // Runs the main loop until the task has ended.
    static void settle(const TaskHandle& task) { ASSERT_TRUE(waitUntil([&] { return task.isFinished(); })); }
    // The model's setAnswer, run to its end.
    bool setAnswerNow(const Clip& find, ClipState state, const QStringList& sameSong) {
        std::optional<bool> stored;
        spawnMain(&model, [&](TaskGuard guard) { return runSetAnswer(std::move(guard), &model, find, state, sameSong, &stored); });
        EXPECT_TRUE(waitUntil([&] { return stored.has_value(); }));
        return stored.value_or(false);
    }
    static QCoro::Task<void> runSetAnswer(TaskGuard guard, AppModel* model, Clip find, ClipState state,
                                          QStringList sameSong, std::optional<bool>* out) {
        QCoro::Task<bool> storing = model->setAnswer(std::move(find), state, std::move(sameSong));
        const bool stored = co_await guard(std::move(storing));
        *out = stored;
    }
    qint64 stateOf(const QString& video, const QString& track) {
        return count("SELECT state FROM matches WHERE video_id=? AND track_id=?", {video, track});
    }

    void reloadNow() {
        bool done = false;
        spawnMain(&model, [this, &done](TaskGuard guard) { return runReload(std::move(guard), &model, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    static QCoro::Task<void> runReload(TaskGuard guard, AppModel* model, bool* done) {
        QCoro::Task<void> reload = model->reload();
        co_await guard(std::move(reload));
        *done = true;
    }

    // The model's find of the video (or one of its copies) and track.
    std::optional<Clip> clip(const QString& video, const QString& track) const {
        for (const Clip& c : model.clips()) {
            if (c.trackID != track) continue;
            if (c.videoID == video) return c;
            for (const ClipCopy& copy : c.copies)
                if (copy.videoID == video) return c;
        }
        return std::nullopt;
    }
    QStringList songIDs() const {
        QStringList ids;
        for (const SongGroup& s : model.songs()) ids.append(s.id);
        return ids;
    }
    qint64 journaled(const QString& event) const {
        return std::count_if(kit.journaled.begin(), kit.journaled.end(),
                             [&](const auto& line) { return line.first == event; });
    }

    static AppServices withPorts(AppServices services, std::shared_ptr<ReleaseActionsPort> releaseActions,
                                 std::shared_ptr<UsagePort> usage) {
        services.releaseActions = std::move(releaseActions);
        if (usage) services.usage = std::move(usage);
        return services;
    }

    ModelKit kit;
    std::shared_ptr<RecordingReleaseActions> releaseActions = std::make_shared<RecordingReleaseActions>();
    AppModel model;
};

}  // namespace sonark::test
