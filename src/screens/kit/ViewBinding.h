#pragma once

// How a view follows the model. A view lists the fields it shows (of the model
// or of one of its sub-states) and the settings keys it reads; any number of
// changes among them within one turn of the event loop gives one refresh,
// queued after the turn, and changes of anything else give none. The refresh
// works out the view's plain value (texts, enabled states) and applies only
// what differs from the last one (`Shown`).
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace sonark::kit {

class ViewBinding : public QObject {
    Q_OBJECT
public:
    // `refresh` runs on the main thread, after the turn in which a watched
    // value changed; never after the binding (or `parent`) is gone.
    ViewBinding(QObject* parent, std::function<void()> refresh);

    // Watches `fields` of `source` (its changed(Field) signal).
    template <class Source, class Field>
    void watch(Source* source, void (Source::*changed)(Field), std::initializer_list<Field> fields) {
        QSet<int> wanted;
        for (Field field : fields) wanted.insert(static_cast<int>(field));
        connect(source, changed, this, [this, wanted](Field field) {
            if (wanted.contains(static_cast<int>(field))) refreshLater();
        });
    }

    // Watches settings keys, told by a signal that carries the changed key.
    template <class Source>
    void watchKeys(Source* source, void (Source::*changed)(const QString&), const QStringList& keys) {
        const QSet<QString> wanted(keys.begin(), keys.end());
        connect(source, changed, this, [this, wanted](const QString& key) {
            if (wanted.contains(key)) refreshLater();
        });
    }

    // Asks for a refresh after this turn; more asks in the same turn add nothing.
    void refreshLater();
    // Refreshes at once (the first fill of a view), and drops an ask pending.
    void refreshNow();
    bool pending() const { return pending_; }
    // How many refreshes ran (tests).
    int refreshes() const { return refreshes_; }

private:
    std::function<void()> refresh_;
    bool pending_ = false;
    int refreshes_ = 0;
};

// The value a view last applied: update() says whether a new value differs,
// and keeps it when it does.
template <class Value>
class Shown {
public:
    bool update(const Value& now) {
        if (last_ && *last_ == now) return false;
        last_ = now;
        return true;
    }
    const std::optional<Value>& last() const { return last_; }
    void forget() { last_.reset(); }

private:
    std::optional<Value> last_;
};

}  // namespace sonark::kit
