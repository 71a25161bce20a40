// The search text and the filter: typing regroups once per pause, not once
// per key.

#include "model/AppModel.h"
#include "model/FieldWrites.h"

namespace sonark {

namespace {

// A wait that outlived its text changes nothing, because the text is compared with the current one
// after the sleep. The old filter is copied before the write so that filterChanged can tell
// whether anything changed.
QCoro::Task<void> applySearchAfterPause(TaskGuard guard, QPointer<AppModel> self, QString text) {
    co_await guard.sleep(self->scheduler(), AppModel::searchPause);
    if (!self || self->searchText() != text) co_return;
    const ClipFilter old = self->filter();
    ClipFilter typed = old;
    typed.search = text;
    writeField(self->filter).set(typed);
    self->filterChanged(old);
}

}  // namespace

void AppModel::setSearchText(QString text) {
    const QString old = searchText();
    searchText.set(std::move(text));
    searchTextChanged(old);
}

void AppModel::setFilter(ClipFilter value) {
    const ClipFilter old = filter();
    filter.set(std::move(value));
    filterChanged(old);
}

void AppModel::searchTextChanged(const QString& old) {
    if (searchText() == old) return;
    if (searchDebounce) {
        searchDebounce->cancel();
        searchDebounce.reset();
    }
    // The filter already holds this text, so no wait starts. A call that came from filterChanged
    // through setSearchText ends here.
    if (searchText() == filter().search) return;
    searchDebounce = spawnMain(this, [self = QPointer<AppModel>(this), text = searchText()](TaskGuard guard) {
        return applySearchAfterPause(std::move(guard), self, text);
    });
}

void AppModel::filterChanged(const ClipFilter& old) {
    // A filter set directly brings the search text along first, which also cancels a wait still
    // running for an older text.
    if (filter().search != searchText()) setSearchText(filter().search);
    if (filter() != old) refreshShown();
}

}  // namespace sonark
