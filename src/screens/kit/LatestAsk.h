#pragma once

// Answers to the latest ask only. A view that asks the model for something
// slow (a search, a count, a picture) and asks again before the answer came
// must not show the older answer over the newer, nor touch a view that is
// gone: each ask takes a ticket, a newer ask makes the older tickets stale,
// and an answer is applied only while its ticket is current and its view
// still exists. Main thread only.
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

namespace sonark::kit {

class LatestAsk {
public:
    class Ticket {
    public:
        Ticket() = default;
        // The ask is still the latest, its guard still exists and so does its view.
        bool current() const {
            const std::shared_ptr<quint64> generation = generation_.lock();
            return generation && *generation == mine_ && (!hadReceiver_ || !receiver_.isNull());
        }

    private:
        friend class LatestAsk;
        Ticket(std::weak_ptr<quint64> generation, quint64 mine, QObject* receiver)
            : generation_(std::move(generation)), mine_(mine), receiver_(receiver), hadReceiver_(receiver != nullptr) {}
        std::weak_ptr<quint64> generation_;
        quint64 mine_ = 0;
        QPointer<QObject> receiver_;
        bool hadReceiver_ = false;
    };

    // A new ask for `receiver`: every earlier ticket is stale from now on.
    Ticket ask(QObject* receiver) { return Ticket(generation_, ++*generation_, receiver); }

    // Makes every ticket stale (the view is cleared or changes subject).
    void forget() { ++*generation_; }

    // Wraps `apply` so that it runs only while the ticket is current:
    //     model.search(text).then(asks.answer(this, [this](auto rows) { show(rows); }));
    template <class Apply>
    auto answer(QObject* receiver, Apply apply) {
        return [ticket = ask(receiver), apply = std::move(apply)](auto&&... values) mutable {
            if (ticket.current()) apply(std::forward<decltype(values)>(values)...);
        };
    }

private:
    std::shared_ptr<quint64> generation_ = std::make_shared<quint64>(0);
};

}  // namespace sonark::kit
