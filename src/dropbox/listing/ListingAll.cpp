// The pass over every Dropbox folder the sources reach: the folders reduced
// to their outermost ones, each listed on a small pool, the outcomes gathered
// in the order the runs end.
#include "dropbox/listing/ListingRun.h"

#include "footage/DropboxRoots.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/ThreadPool.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace sonark::dropbox::DropboxListing {

namespace {

// Every run shares the one client; a few at once keep it busy without a
// thread per folder.
ThreadPool& folderPool() {
    static ThreadPool* pool = new ThreadPool({QStringLiteral("sonark-listing"), concurrentFolders, 0, 60});
    return *pool;
}

}  // namespace

std::map<QString, ToList> foldersToList(const std::vector<SourceRow>& sources, const QStringList& localDropboxFolders) {
    std::map<QString, ToList> map;
    const QHash<QString, QString> added = folders(sources, localDropboxFolders);
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        const QString path = it.value().isEmpty() ? it.key() : it.value();
        const Covering covering = coveringFolder(path, sources, localDropboxFolders);
        const auto kept = map.find(covering.key);
        const bool synced = kept != map.end() && kept->second.synced;
        map[covering.key] = ToList{covering.folder, synced};
    }
    for (const SourceRow& source : sources) {
        if (source.kind != SourceRow::Kind::videoFolder || !source.enabled) continue;
        for (const DropboxRoots::Part& part : DropboxRoots::parts(source.path, localDropboxFolders)) {
            const auto found = map.find(coveringFolder(part.folder, sources, localDropboxFolders).key);
            if (found != map.end()) found->second.synced = true;
        }
    }
    return map;
}

bool listOne(const QString& key, const ToList& what, const Client& client, std::stop_token stop) {
    try {
        list(key, what.folder, client, stop);
        return true;
    } catch (...) {
        // The wait, the problem and the activity stay with the run.
        QVariantMap fields{{QStringLiteral("why"), whyOf(std::current_exception())}};
        if (what.synced) fields.insert(QStringLiteral("synced"), true);
        journal(QStringLiteral("dropbox.listFailed"), fields);
        return false;
    }
}

std::map<QString, bool> listAll(const std::vector<SourceRow>& sources, const QStringList& localDropboxFolders,
                                const Client& client, std::stop_token stop) {
    std::map<QString, bool> result;
    const std::map<QString, ToList> toList = foldersToList(sources, localDropboxFolders);
    if (toList.empty()) return result;

    struct Gathered {
        std::mutex lock;  // leaf
        std::condition_variable ended;
        std::vector<std::pair<QString, bool>> pairs;
    };
    auto gathered = std::make_shared<Gathered>();
    for (const auto& entry : toList)
        folderPool().enqueue([gathered, key = entry.first, what = entry.second, client, stop] {
            const bool listed = listOne(key, what, client, stop);
            std::lock_guard guard(gathered->lock);
            gathered->pairs.emplace_back(key, listed);
            gathered->ended.notify_all();
        });
    std::unique_lock lock(gathered->lock);
    while (result.size() < toList.size()) {
        gathered->ended.wait(lock, [&] { return !gathered->pairs.empty(); });
        for (auto& [key, listed] : gathered->pairs) result[key] = listed;
        gathered->pairs.clear();
    }
    return result;
}

}  // namespace sonark::dropbox::DropboxListing
