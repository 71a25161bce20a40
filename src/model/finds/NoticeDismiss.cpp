// The notice bar's close button and its own countdown.

#include "model/AppModel.h"

namespace sonark {

void AppModel::dismissNotice(const QUuid& id) {
    if (const std::optional<Notice>& shown = notice(); shown && shown->id == id) notice.set(std::nullopt);
}

void AppModel::showNotice(Notice shown) { notice.set(std::move(shown)); }

}  // namespace sonark
