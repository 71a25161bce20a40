/*
 * Brings the column in line with a new key list in three passes: drop cards whose keys are gone,
 * make the missing ones, then lay all of them out in key order.
 */
#include "screens/kit/KeyedCards.h"

#include <QSet>
#include <QVBoxLayout>

namespace sonark::kit {

KeyedCards::KeyedCards(QWidget* parent, int spacing) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
    column_->addStretch(1);
}

void KeyedCards::setKeys(const QStringList& keys, const Make& make) {
    QStringList ordered;
    QSet<QString> seen;
    for (const QString& key : keys)
        if (!seen.contains(key)) {
            seen.insert(key);
            ordered << key;
        }
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        column_->removeWidget(it.value());
        // Deletion waits for the event loop, so a card's own signal may lead here; hiding covers
        // the wait.
        it.value()->deleteLater();
        it.value()->hide();
        it = cards_.erase(it);
    }
    for (const QString& key : ordered) {
        QWidget* card = cards_.value(key);
        if (!card) {
            card = make(key);
            // A null card is not stored: its key stays out of keys() and is asked for again next
            // time.
            if (!card) continue;
            card->setParent(this);
            cards_.insert(key, card);
        }
        // With the cards taken out, positions count from 0 before the stretch: keys B, A go in at
        // 0 and 1.
        column_->removeWidget(card);
    }
    // Laid again in order, the stretch last.
    int at = 0;
    QStringList shown;
    for (const QString& key : ordered)
        if (QWidget* card = cards_.value(key)) {
            column_->insertWidget(at++, card);
            card->show();
            shown << key;
        }
    keys_ = shown;
}

}  // namespace sonark::kit
