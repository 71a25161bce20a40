/*
 * Builds the add-a-link sheet, gives it hooks into the app model, hands it to the links state and
 * starts it with given text or with a look at the clipboard. The state holds the sheet, so it is
 * stored there before anything runs on it. To find an existing source, the model's rows are
 * matched by hash on the main thread and the keyring is asked off it. The coroutines keep sheet
 * and model by QPointer, and the public ones turn TaskEnded into a quiet finish.
 */
#include "model/links/LinkSheetOpen.h"

#include "core/Text.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "links/SharedLink.h"
#include "model/AppModel.h"
#include "model/Runtime.h"
#include "model/links/LinkAdd.h"
#include "model/links/LinkSheetModel.h"
#include "model/links/LinksState.h"

namespace sonark {

namespace link_sheet_open {

QCoro::Task<LinkSignIn> connectFor(QPointer<AppModel> model) {
    if (!model) co_return LinkSignIn::failed(LinkSheetModel::notReadyText());
    QCoro::Task<LinkSignIn> signingIn = model->signInForLinks();
    LinkSignIn outcome = co_await std::move(signingIn);
    co_return outcome;
}

// Which of the candidates (in order) still has its link; the keyring's
// failure to answer counts as having it. Blocking.
std::optional<qsizetype> firstHeld(const std::shared_ptr<links::LinkRuntime>& runtime, const QStringList& ids) {
    // The result is an index, which fits the source list too because idsOf keeps its order and
    // length. If the reads of three ids come back missing, failed and found, it is 1 and the third
    // is not read.
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (runtime->secrets().linkItem(links::LinkItem::url, ids[i]).kind != links::LinkSecrets::Read::Kind::missing)
            return i;
    return std::nullopt;
}

QList<SourceRow> sameHash(const AppModel& model, const QString& link) {
    const QString key = links::SharedLink::hash(link, model.linksState().parts().hosts);
    QList<SourceRow> found;
    for (const SourceRow& source : linkSources(model))
        if (source.link && source.link->hash == key) found << source;
    return found;
}

QStringList idsOf(const QList<SourceRow>& sources) {
    QStringList ids;
    for (const SourceRow& source : sources) ids << source.id;
    return ids;
}

std::shared_ptr<LinkSheetModel> makeSheet(AppModel& model) {
    const QPointer<AppModel> weak(&model);
    LinksState& state = model.linksState();
    LinkSheetModel::Parts parts;
    // Copies the client function as it is now: a later useParts does not reach a sheet already
    // made.
    parts.hooks.dropbox = [client = state.parts().client] { return client ? client() : nullptr; };
    parts.hooks.existing = [weak](QString link) { return existingLinkSource(weak, std::move(link)); };
    parts.hooks.connect = [weak] { return connectFor(weak); };
    parts.hooks.add = [weak](LinkSheetModel::Preview preview, std::optional<QString> password, bool now) {
        return addLinkSource(weak, std::move(preview), std::move(password), now);
    };
    parts.hooks.scanning = [weak] { return weak && weak->engine != nullptr; };
    parts.runtime = state.runtimeShared();
    parts.scheduler = model.services().scheduler;
    parts.settings = model.services().settings;
    parts.clipboard = model.services().clipboard;
    parts.journal = model.services().journal;
    parts.hosts = state.parts().hosts;
    // Let go on a later turn: a view may close the sheet from one of the
    // sheet's own signals.
    return std::shared_ptr<LinkSheetModel>(new LinkSheetModel(std::move(parts)),
                                           [](LinkSheetModel* sheet) { sheet->deleteLater(); });
}

void checkText(LinkSheetModel& sheet, const QString& text) {
    // Cut before trimming, so leading blanks use up the limit: 5 spaces and 20,000 ASCII letters
    // are cut to 20,000 characters, then trimmed to 19,995 letters.
    sheet.setText(cutPastedText(text).trimmed());
    // Emptied before the check, which would otherwise take the former link's password for this
    // one.
    sheet.setPassword(QString());
    sheet.check();
}

QCoro::Task<void> offer(TaskGuard guard, QPointer<LinkSheetModel> sheet, dropbox::DropboxHosts hosts) {
    if (!sheet || !sheet->text().isEmpty() || !std::holds_alternative<link_stage::Input>(sheet->stage())) co_return;
    const LinkSheetModel::AsyncText read = sheet->clipboard();
    if (!read) co_return;
    QCoro::Task<std::optional<QString>> reading = read();
    const std::optional<QString> found = co_await guard(std::move(reading));
    if (!found || !sheet) co_return;
    // The user typed or pasted meanwhile: theirs wins.
    if (!sheet->text().isEmpty() || !std::holds_alternative<link_stage::Input>(sheet->stage())) co_return;
    const std::optional<links::SharedLink::Parsed> parsed = links::SharedLink::parse(*found, hosts);
    // Text that is no link, or a link to somewhere else, leaves the sheet empty instead of showing
    // a refusal.
    if (!parsed || parsed->kind == links::SharedLink::Kind::notDropbox) co_return;
    sheet->setText(found->trimmed());
    QCoro::Task<void> checking = sheet->runCheck();
    co_await guard(std::move(checking));
}

// The caller has tested the model, which is used only before the wait. Afterwards the index is
// applied to the local candidates, so a change of the model's sources meanwhile cannot shift it.
QCoro::Task<std::optional<SourceRow>> existing(TaskGuard guard, QPointer<AppModel> model, QString link) {
    const QList<SourceRow> candidates = sameHash(*model, link);
    if (candidates.isEmpty()) co_return std::nullopt;
    const std::shared_ptr<links::LinkRuntime> runtime = model->linksState().runtimeShared();
    QFuture<std::optional<qsizetype>> looking = offMain([runtime, ids = idsOf(candidates)] { return firstHeld(runtime, ids); });
    const std::optional<qsizetype> held = co_await guard(std::move(looking));
    if (!held) co_return std::nullopt;
    co_return candidates[*held];
}

}  // namespace link_sheet_open

// The limit is tested in bytes but the cut is in characters: 15,000 two-byte letters make 30,000
// bytes, yet all of them stay. Cutting the result again therefore changes nothing.
QString cutPastedText(const QString& text) {
    if (text.toUtf8().size() <= LinkSheetModel::textLimit) return text;
    return text::leftCharacters(text, LinkSheetModel::textLimit);
}

void openLinkSheet(AppModel& model, std::optional<QString> text) {
    LinksState& state = model.linksState();
    if (const std::shared_ptr<LinkSheetModel> shown = state.linkSheet()) {
        if (text) link_sheet_open::checkText(*shown, *text);
        return;
    }
    const std::shared_ptr<LinkSheetModel> sheet = link_sheet_open::makeSheet(model);
    // Stored before the start: the local pointer ends with this function, and the state's copy
    // keeps the sheet alive.
    state.setSheet(sheet);
    if (!text) {
        const QPointer<LinkSheetModel> weak(sheet.get());
        spawnMain(sheet.get(), [weak, hosts = state.parts().hosts](TaskGuard guard) {
            return link_sheet_open::offer(std::move(guard), weak, hosts);
        });
        return;
    }
    link_sheet_open::checkText(*sheet, *text);
}

bool acceptPastedLink(AppModel& model, std::optional<QString> text) {
    if (!text) return false;
    const QString cut = cutPastedText(*text);
    // Tested after the cut: 20,000 spaces followed by a link leave only spaces and are turned
    // down.
    if (cut.trimmed().isEmpty()) return false;
    openLinkSheet(model, cut);
    return true;
}

void closeLinkSheet(AppModel& model) {
    LinksState& state = model.linksState();
    // Closed first, while the state can still return the sheet; the next line lets go of it.
    if (const std::shared_ptr<LinkSheetModel> shown = state.linkSheet()) shown->close();
    state.setSheet(nullptr);
}

QCoro::Task<void> offerClipboardLink(QPointer<LinkSheetModel> sheet, dropbox::DropboxHosts hosts) {
    if (!sheet) co_return;
    try {
        QCoro::Task<void> offering =
            link_sheet_open::offer(TaskGuard(QPointer<QObject>(sheet.data()), {}), sheet, std::move(hosts));
        co_await std::move(offering);
    } catch (const TaskEnded&) {
    }
}

QCoro::Task<std::optional<SourceRow>> existingLinkSource(QPointer<AppModel> model, QString link) {
    // The lookup dereferences the model at once, hence this test. One that ends early answers the
    // same as one that found nothing.
    if (!model) co_return std::nullopt;
    try {
        QCoro::Task<std::optional<SourceRow>> looking =
            link_sheet_open::existing(TaskGuard(QPointer<QObject>(model.data()), {}), model, std::move(link));
        std::optional<SourceRow> found = co_await std::move(looking);
        co_return found;
    } catch (const TaskEnded&) {
        co_return std::nullopt;
    }
}

}  // namespace sonark
