/*
 * Keeps the observed record of the links current from two sides. A reload passes its sources to
 * syncIDs, which sets the ids and then recounts the walks; the runtime's callbacks post to the
 * main thread, where they recount the walks or move the traffic tick. The ids choose which walks
 * are shown. Both the state and its hold on the program's runtime come about on first use, and
 * listen must follow each change of runtime.
 */
#include "model/links/LinksState.h"

#include "foundation/concurrency/MainCalls.h"
#include "links/LinkRuntime.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/links/LinkSheetClient.h"
#include "model/links/LinkPickerModel.h"
#include "model/links/LinkSheetModel.h"

#include <QPointer>

namespace sonark {

LinksState::LinksState(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) { listen(); }

void LinksState::useParts(Parts parts) {
    // An empty client keeps the present one, while an empty runtime or default hosts replace what
    // was there.
    if (!parts.client) parts.client = parts_.client;
    parts_ = std::move(parts);
    listen();
}

void LinksState::listen() {
    if (!parts_.runtime) return;
    // Both callbacks come from any thread (a walk's pool thread, a traffic
    // flush): they only post, and the posted call finds the state again.
    const QPointer<LinksState> self(this);
    parts_.runtime->listings().setChanged([self] {
        postToMain([self] {
            if (self) self->refreshWalking();
        });
    });
    if (parts_.runtime->traffic()) {
        parts_.runtime->traffic()->setChanged([self] {
            postToMain([self] {
                if (self) self->bumpTraffic();
            });
        });
    }
}

const std::shared_ptr<links::LinkRuntime>& LinksState::runtimeShared() {
    if (!parts_.runtime) {
        parts_.runtime = links::LinkRuntime::shared();
        listen();
    }
    return parts_.runtime;
}

LinksState::~LinksState() = default;

void LinksState::refreshWalking() {
    std::map<QString, int> fresh;
    // Returns before runtimeShared, which would otherwise take the program's runtime just to find
    // no walks.
    if (ids().isEmpty()) {
        writeField(walking).set(std::move(fresh));
        return;
    }
    links::LinkListing& listings = runtimeShared()->listings();
    // Built from nothing, so an ended walk drops out: ids a and b, with 3 videos listed for a and
    // no walk for b, give just a with 3.
    for (const QString& id : ids())
        if (const std::optional<int> count = listings.walking(id)) fresh[id] = *count;
    writeField(walking).set(std::move(fresh));
}

void LinksState::syncIDs(const QList<SourceRow>& sources) {
    QStringList fresh;
    for (const SourceRow& source : sources)
        if (source.kind == SourceRow::Kind::dropboxLink) fresh << source.id;
    // Set first, since refreshWalking reads them.
    writeField(ids).set(std::move(fresh));
    refreshWalking();
}

void LinksState::bumpTraffic() { writeField(trafficTick).set(trafficTick() + 1); }

void LinksState::setNote(const QString& sourceID, const QString& text) {
    const auto present = notes().find(sourceID);
    if (text.isEmpty()) {
        if (present == notes().end()) return;
        writeField(notes).modify([&](std::map<QString, QString>& all) { all.erase(sourceID); });
        return;
    }
    // An equal text returns before modify, so nothing is written.
    if (present != notes().end() && present->second == text) return;
    writeField(notes).modify([&](std::map<QString, QString>& all) { all[sourceID] = text; });
}

// Does not close the sheet it replaces; closeLinkSheet does that beforehand.
void LinksState::setSheet(std::shared_ptr<LinkSheetModel> sheet) { writeField(linkSheet).set(std::move(sheet)); }

void LinksState::setPicker(std::shared_ptr<LinkPickerModel> picker) { writeField(linkPicker).set(std::move(picker)); }

QList<SourceRow> linkSources(const QList<SourceRow>& sources) {
    QList<SourceRow> found;
    for (const SourceRow& source : sources)
        if (source.kind == SourceRow::Kind::dropboxLink) found << source;
    return found;
}

QList<SourceRow> linkSources(const AppModel& model) { return linkSources(model.sources()); }

void syncLinksUI(AppModel& model) { model.linksState().syncIDs(model.sources()); }

LinksState& AppModel::linksState() const {
    if (!linksState_) {
        // Only the client is filled in: with an empty runtime the constructor's listen returns at
        // once, and runtimeShared takes the shared one later.
        LinksState::Parts parts;
        // The sheet and the adoption ask Dropbox through the model's client.
        parts.client = [client = services_.dropboxClient]() -> std::shared_ptr<LinkSheetClient> {
            if (!client) return nullptr;
            return linkSheetClientOver(client);
        };
        linksState_ = std::make_shared<LinksState>(std::move(parts));
    }
    return *linksState_;
}

}  // namespace sonark
