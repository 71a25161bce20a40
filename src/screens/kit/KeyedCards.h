#pragma once

// A column of cards, one per key, in the order of the keys. Showing a new list
// keeps the card of every key seen before (with its state: focus, selection,
// anything it holds), makes a card for each new key and removes the cards of
// keys gone, so a refresh never rebuilds what did not change.
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace sonark::kit {

class KeyedCards : public QWidget {
    Q_OBJECT
public:
    explicit KeyedCards(QWidget* parent = nullptr, int spacing = 12);

    using Make = std::function<QWidget*(const QString& key)>;
    // One card per key, in this order; a key listed twice counts once.
    void setKeys(const QStringList& keys, const Make& make);

    QWidget* card(const QString& key) const { return cards_.value(key); }
    const QStringList& keys() const { return keys_; }

private:
    QVBoxLayout* column_;
    QStringList keys_;
    QHash<QString, QWidget*> cards_;
};

}  // namespace sonark::kit
