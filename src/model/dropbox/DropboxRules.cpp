// The start-up pass that finds videos held back under the older rules of
// reading Dropbox (online-only files in a footage folder inside this
// computer's Dropbox, videos left while Dropbox was not connected): when there
// are any, a scan reads them under the current rules; otherwise the library
// is marked as up to date and the pass is not made again.

#include "core/ReasonTexts.h"
#include "dropbox/client/DropboxClient.h"
#include "footage/DropboxRoots.h"
#include "index/Index.h"
#include "model/AppModel.h"
#include "model/dropbox/DropboxLife.h"

#include <set>

namespace sonark {

namespace dropboxrules {

const QString rulesKey = QStringLiteral("dropboxRules");
const QString currentRules = QStringLiteral("3");

// What the pass reads off the main thread: whether the mark is there, whether
// the client holds a sign-in, and the footage folders inside this computer's
// Dropbox folders.
struct Facts {
    bool marked = false;
    bool connected = false;
    std::set<QString> inDropbox;
};

Facts readFacts(const std::shared_ptr<Index>& index, const std::shared_ptr<dropbox::DropboxClient>& client,
                const std::shared_ptr<DropboxPort>& port, const QList<SourceRow>& sources) {
    Facts facts;
    facts.marked = dropboxRulesCurrent(*index);
    if (facts.marked) return facts;
    facts.connected = client ? client->isConnected() : port->isConnected();
    if (!facts.connected) return facts;
    const QStringList roots = port->localFolders();
    for (const SourceRow& source : sources)
        if (source.enabled && source.kind == SourceRow::Kind::videoFolder &&
            !DropboxRoots::parts(source.path, roots).isEmpty())
            facts.inDropbox.insert(source.id);
    return facts;
}

bool heldBackInDropbox(const QString& reason) {
    // Both wordings of an online-only file: this system's and the one older
    // libraries were written with.
    return reason == ReasonText::onlineOnlyInDropbox || reason == ReasonText::onlineOnly ||
           reason == ReasonText::onlineOnlyInFinder || reason == ReasonText::dropboxNotConnected;
}

// Whether a scan under the current rules has something to read.
bool scanDue(const Facts& facts, const QList<SourceRow>& sources, const AppModel::ById<SourceCount>& counts,
             const QList<VideoRow>& skipped) {
    std::set<QString> folders;
    for (const SourceRow& source : sources)
        if (source.enabled && source.kind == SourceRow::Kind::dropbox) folders.insert(source.id);
    for (const QString& id : folders) {
        const auto found = counts.find(id);
        if (found == counts.end() || found->second.total == 0) return true;
    }
    for (const VideoRow& video : skipped) {
        if (facts.inDropbox.count(video.sourceID) && heldBackInDropbox(video.reason)) return true;
        if (folders.count(video.sourceID) && video.reason == ReasonText::dropboxNotConnected) return true;
    }
    return false;
}

QCoro::Task<bool> pass(TaskGuard guard, QPointer<AppModel> self) {
    const std::shared_ptr<Index> index = self->index();
    if (!index) co_return false;
    QFuture<Facts> reading = offMain([index, client = self->services().dropboxClient, port = self->services().dropbox,
                                      sources = self->sources()] { return readFacts(index, client, port, sources); });
    const Facts facts = co_await guard(std::move(reading));
    // Signed out: the pass waits for a start-up with a sign-in.
    if (facts.marked || !facts.connected) co_return false;
    if (scanDue(facts, self->sources(), self->sourceCounts(), self->skippedVideos())) co_return true;
    QFuture<void> marking = offMain([index] { markDropboxRulesCurrent(*index); });
    co_await guard(std::move(marking));
    co_return false;
}

}  // namespace dropboxrules

bool dropboxRulesCurrent(Index& index) {
    try {
        return index.meta(dropboxrules::rulesKey) == dropboxrules::currentRules;
    } catch (const std::exception&) {
        return false;
    }
}

void markDropboxRulesCurrent(Index& index) {
    try {
        index.setMeta(dropboxrules::rulesKey, dropboxrules::currentRules);
    } catch (const std::exception&) {
        // Unwritten: the next start-up makes the pass again.
    }
}

QCoro::Task<bool> AppModel::upgradeDropboxRules() {
    return dropboxrules::pass(TaskGuard(QPointer<QObject>(this), {}), QPointer<AppModel>(this));
}

}  // namespace sonark
