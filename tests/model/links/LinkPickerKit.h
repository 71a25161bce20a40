#pragma once

// The link picker on a real library: the links model of ModelLinksKit with
// link sources and videos written straight into the library (each test sets
// exactly the statuses, sizes and paths it is about), a running scan that
// the test scripts, and runners of the picker's operations.
#include "core/ReasonTexts.h"
#include "index/IndexQueue.h"
#include "model/jobs/Jobs.h"
#include "model/links/LinkPickerModel.h"
#include "model/links/ModelLinksKit.h"

#include <QSet>

namespace sonark::test::link_picker_kit {

using namespace model_links_kit;

inline const QString gig = QStringLiteral("l-gig00001");
inline const QString notChosen = ReasonText::notChosen.toString();
inline constexpr qint64 GB = 1'000'000'000;

inline QString linkVideo(const QString& source, const QString& key) {
    return QStringLiteral("l:") + source + QStringLiteral(":") + key;
}

// One video of a link as written into the library.
struct PickerVideo {
    QString key;
    qint64 size = 100;
    VideoStatus status = VideoStatus::pending;
    QString reason{};
    QString relPath{};  // empty: the key followed by ".mov"
    double created = 0;
};

// A running scan: which videos wait in its queues (remove takes them out and
// answers their jobs), what it was offered, and whether it takes more.
class ScriptedScan final : public ScanEnginePort {
public:
    void pause(bool) override {}
    void stop() override {}
    bool add(const std::vector<ScanJob>& jobs) override {
        for (const ScanJob& job : jobs) offered << job.videoID;
        return takes;
    }
    std::vector<ScanJob> remove(const QSet<QString>& videoIDs) override {
        std::vector<ScanJob> removed;
        for (const QString& id : videoIDs)
            if (waiting.remove(id)) {
                ScanJob job;
                job.videoID = id;
                removed.push_back(job);
            }
        asked.unite(videoIDs);
        return removed;
    }
    QStringList inFlightIDs() const override { return {}; }
    qint64 total() const override { return 0; }
    qint64 done() const override { return 0; }

    bool takes = true;
    QSet<QString> waiting;
    QSet<QString> asked;
    QStringList offered;
};

struct PickerModel : LinksModel {
    // A link source of that name with its links row (limit in bytes, 0: none).
    void addLinkSource(const QString& id, const QString& name, qint64 limit = 0, double addedAt = 1) {
        db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES(?, 'link', ?, '', ?, 1)",
                 {id, name, addedAt});
        db().run("INSERT INTO links(source_id, hash, skip_over_bytes) VALUES(?, 'abcd0123', ?)", {id, limit});
    }
    void addVideo(const QString& source, const PickerVideo& v) {
        const QString rel = v.relPath.isEmpty() ? v.key + QStringLiteral(".mov") : v.relPath;
        db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, reason) "
                 "VALUES(?,?,?,?,?,?,?,?,?)",
                 {linkVideo(source, v.key), source, rel, rel.section(u'/', -1), v.size, 100.0, v.created,
                  qint64(v.status), v.reason});
    }
    // A tick set by hand, as a saved choice stores it.
    void addByHand(const QString& source, const QString& key, bool picked, qint64 size = 100) {
        db().run("INSERT OR REPLACE INTO link_picks(source_id, file_id, picked, by_hand, size, decided_at) "
                 "VALUES(?,?,?,1,?,1)",
                 {source, key, picked, size});
    }
    // The link "Gig" with the videos, reloaded into the model.
    void gigWith(const std::vector<PickerVideo>& videos, qint64 limit = 0) {
        addLinkSource(gig, QStringLiteral("Gig"), limit);
        for (const PickerVideo& v : videos) addVideo(gig, v);
        reload();
    }

    SourceRow source(const QString& id) {
        for (const SourceRow& s : model->sources())
            if (s.id == id) return s;
        ADD_FAILURE() << "no source " << id.toStdString();
        return {};
    }

    void waitFor(const TaskHandle& task) { ASSERT_TRUE(waitUntil([&] { return task.isFinished(); })); }

    // The picker of the source once its opening ended (none: it did not show).
    std::shared_ptr<LinkPickerModel> open(const QString& id = gig) {
        waitFor(model->openLinkPicker(source(id)));
        return model->linksState().linkPicker();
    }
    void save(const std::shared_ptr<LinkPickerModel>& picker) { waitFor(model->saveLinkPicker(picker)); }

    // A video of the picker by key.
    static VideoRow row(const LinkPickerModel& picker, const QString& key) {
        for (const VideoRow& v : picker.videos())
            if (LinkPickerModel::keyOf(v) == key) return v;
        ADD_FAILURE() << "no video " << key.toStdString();
        return {};
    }
    static bool ticked(const LinkPickerModel& picker, const QString& key) { return picker.isPicked(row(picker, key)); }

    VideoStatus status(const QString& source, const QString& key) {
        return VideoStatus(count("SELECT status FROM videos WHERE id=?", {linkVideo(source, key)}));
    }
    QString reason(const QString& source, const QString& key) {
        const auto found = db().query("SELECT COALESCE(reason, '') FROM videos WHERE id=?", {linkVideo(source, key)},
                                      [](const SQLiteDB::Row& r) { return r.text(0); });
        return found.empty() ? QString() : found.front();
    }
    // The stored pick of a key: picked and by hand, or none.
    std::optional<std::pair<bool, bool>> storedPick(const QString& source, const QString& key) {
        const auto found = db().query("SELECT picked, by_hand FROM link_picks WHERE source_id=? AND file_id=?",
                                      {source, key},
                                      [](const SQLiteDB::Row& r) { return std::make_pair(r.boolean(0), r.boolean(1)); });
        if (found.empty()) return std::nullopt;
        return found.front();
    }

    // Everything a save may write, as text, to tell that nothing was.
    QString dump() {
        QString all;
        const auto add = [&](std::string_view sql) {
            for (const QString& line : db().query(sql, {}, [](const SQLiteDB::Row& r) { return r.text(0); }))
                all += line + u'\n';
        };
        add("SELECT source_id || '|' || COALESCE(skip_over_bytes, 'NULL') FROM links ORDER BY source_id");
        add("SELECT source_id || '|' || file_id || '|' || picked || '|' || by_hand || '|' || size || '|' || decided_at "
            "FROM link_picks ORDER BY source_id, file_id");
        add("SELECT id || '|' || status || '|' || COALESCE(reason, '') FROM videos ORDER BY id");
        add("SELECT key || '|' || value FROM meta WHERE key LIKE 'linkChosen.%' ORDER BY key");
        return all;
    }

    // A running scan whose last progress shows `reading` in hand.
    std::shared_ptr<ScriptedScan> runningScan(const QStringList& reading = {}) {
        auto scan = std::make_shared<ScriptedScan>();
        model->setEngine(scan);
        ScanProgress progress;
        progress.phase = ScanProgress::Phase::scanning;
        for (const QString& id : reading) {
            ScanProgress::Item item;
            item.id = id;
            progress.items << item;
        }
        model->setScanProgress(progress);
        return scan;
    }
};

}  // namespace sonark::test::link_picker_kit
