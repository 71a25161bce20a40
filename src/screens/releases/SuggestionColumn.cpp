#include "screens/releases/SuggestionColumn.h"

#include "model/AppModel.h"
#include "screens/releases/SuggestionCard.h"

#include <QEvent>
#include <QPaintEvent>

#include <algorithm>

namespace sonark {

namespace suggestion_column {

// How far beyond the visible part cards are made, so a scroll by the wheel or
// a page finds the next ones ready: half a view, at least this much.
constexpr int leastReach = 120;

}  // namespace suggestion_column

SuggestionColumn::SuggestionColumn(AppModel& model, int spacing, Make make, QWidget* parent)
    : QWidget(parent), model_(model), spacing_(spacing), make_(std::move(make)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SuggestionColumn::readText(Entry& entry) const {
    const SuggestionCardText::Inputs inputs{&model_.trackIndex, &model_.releaseState.tags,
                                            &model_.releasePlan().aliases, &model_.releases()};
    const QString titleBefore = entry.text.title;
    entry.text = SuggestionCardText::measured(entry.suggestion, inputs);
    if (entry.text.title != titleBefore || entry.titleAdvance == 0)
        entry.titleAdvance = SuggestionCard::titleAdvance(entry.text.title);
    entry.measuredWidth = -1;
}

void SuggestionColumn::setSuggestions(const QList<ReleaseSuggestion>& shown, Changed changed) {
    const quint64 list = ++lists_;
    std::vector<std::unique_ptr<Entry>> next;
    next.reserve(size_t(shown.size()));
    for (const ReleaseSuggestion& s : shown) {
        Entry* found = at_.value(s.id);
        if (found && found->listed == list) continue;  // listed twice
        if (!found) {
            auto made = std::make_unique<Entry>();
            made->suggestion = s;
            readText(*made);
            found = made.get();
            at_.insert(s.id, found);
            next.push_back(std::move(made));
        } else {
            next.push_back(std::move(entries_[size_t(found->index)]));
            Entry& kept = *found;
            if (!(kept.suggestion == s)) {
                kept.suggestion = s;
                if (kept.card) kept.card->setSuggestion(s);
                else readText(kept);
            } else if (changed == Changed::tracks) {
                if (kept.card) kept.card->inputsChanged();
                else readText(kept);
            } else if (changed == Changed::releases && kept.card) {
                // A card not made yet reads the releases as it is made; its
                // height does not depend on them.
                kept.card->inputsChanged();
            }
        }
        found->listed = list;
        found->index = qsizetype(next.size()) - 1;
    }
    // What is left was not listed: its card goes now (later for the widget
    // itself: one of its own buttons may be what led here).
    for (std::unique_ptr<Entry>& gone : entries_) {
        if (!gone) continue;
        at_.remove(gone->suggestion.id);
        if (gone->card) {
            gone->card->hide();
            gone->card->deleteLater();
        }
    }
    entries_ = std::move(next);
    hfwWidth_ = -1;
    relayout();
    revealVisible();
}

QStringList SuggestionColumn::ids() const {
    QStringList ids;
    ids.reserve(count());
    for (const auto& entry : entries_) ids << entry->suggestion.id;
    return ids;
}

SuggestionCard* SuggestionColumn::card(const QString& id) {
    Entry* found = at_.value(id);
    if (!found) return nullptr;
    return found->card ? found->card : make(found->index);
}

SuggestionCard* SuggestionColumn::madeCard(const QString& id) const {
    const Entry* found = at_.value(id);
    return found ? found->card : nullptr;
}

QList<SuggestionCard*> SuggestionColumn::madeCards() const {
    QList<SuggestionCard*> made;
    for (const auto& entry : entries_)
        if (entry->card) made << entry->card;
    return made;
}

QRect SuggestionColumn::cardRect(const QString& id) const {
    const Entry* found = at_.value(id);
    if (!found || size_t(found->index) >= tops_.size()) return {};
    return {0, tops_[size_t(found->index)], width(), heightOf(*found, width())};
}

int SuggestionColumn::heightOf(const Entry& entry, int width) const {
    // A made card measures itself: its mode, ticks and typing are its own.
    if (entry.card) return entry.card->heightForWidth(width);
    if (entry.measuredWidth != width) {
        entry.height = SuggestionCard::layoutOf(entry.text, entry.titleAdvance, width).height;
        entry.measuredWidth = width;
    }
    return entry.height;
}

void SuggestionColumn::relayout() {
    const int w = width();
    tops_.assign(entries_.size(), 0);
    int total = 0;
    // Not laid out yet: measured when the column gets its width.
    if (w > 0) {
        int y = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            tops_[i] = y;
            y += heightOf(*entries_[i], w) + spacing_;
        }
        total = entries_.empty() ? 0 : y - spacing_;
        for (size_t i = 0; i < entries_.size(); ++i) {
            SuggestionCard* card = entries_[i]->card;
            if (!card) continue;
            const QRect place(0, tops_[i], w, heightOf(*entries_[i], w));
            if (card->geometry() != place) card->setGeometry(place);
        }
    }
    if (total != total_ || w <= 0) {
        total_ = total;
        hfwWidth_ = -1;
        updateGeometry();
    }
}

SuggestionCard* SuggestionColumn::make(qsizetype index) {
    Entry& entry = *entries_[size_t(index)];
    SuggestionCard* card = make_ ? make_(entry.suggestion, this) : nullptr;
    if (!card) return nullptr;
    card->setParent(this);
    entry.card = card;
    const int w = width();
    const int heightBefore = entry.measuredWidth == w ? entry.height : -1;
    const int height = heightOf(entry, w);
    if (w > 0 && size_t(index) < tops_.size()) card->setGeometry(0, tops_[size_t(index)], w, height);
    card->show();
    // Its text read now may measure otherwise than the one it was measured by.
    if (w > 0 && height != heightBefore) relayout();
    return card;
}

QRect SuggestionColumn::shownArea() const {
    if (!isVisible()) return {};
    QRect area = rect();
    int dx = 0, dy = 0;
    const QWidget* w = this;
    while (!w->isWindow() && w->parentWidget()) {
        dx -= w->x();
        dy -= w->y();
        w = w->parentWidget();
        area &= QRect(dx, dy, w->width(), w->height());
    }
    return area;
}

qsizetype SuggestionColumn::firstBelow(int y) const {
    // The last card starting at or above y reaches down to it (or is above it,
    // then the next one is the first).
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
    return std::max<qsizetype>(qsizetype(after - tops_.begin()) - 1, 0);
}

void SuggestionColumn::revealVisible() {
    if (entries_.empty() || width() <= 0) return;
    const QRect area = shownArea();
    if (area.isEmpty()) return;
    const int reach = std::max(area.height() / 2, suggestion_column::leastReach);
    const int bottom = area.bottom() + reach;
    for (qsizetype i = firstBelow(area.top() - reach); i < count() && size_t(i) < tops_.size() && tops_[size_t(i)] <= bottom; ++i)
        if (!entries_[size_t(i)]->card) make(i);
}

int SuggestionColumn::heightForWidth(int width) const {
    if (width == hfwWidth_) return hfwHeight_;
    int total = 0;
    for (const auto& entry : entries_) total += heightOf(*entry, width) + spacing_;
    hfwWidth_ = width;
    hfwHeight_ = entries_.empty() ? 0 : total - spacing_;
    return hfwHeight_;
}

QSize SuggestionColumn::sizeHint() const {
    // The layouts above ask heightForWidth for the height; measuring every
    // card at a guessed width here would only be done again at the real one.
    return {width() > 0 ? width() : 700, width() > 0 ? heightForWidth(width()) : total_};
}

bool SuggestionColumn::event(QEvent* event) {
    // A made card changed its height (its mode, its text).
    if (event->type() == QEvent::LayoutRequest) {
        hfwWidth_ = -1;
        relayout();
        revealVisible();
        return true;
    }
    return QWidget::event(event);
}

void SuggestionColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    revealVisible();
}

void SuggestionColumn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    revealVisible();
}

void SuggestionColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Cards changed while it was hidden posted nothing.
    relayout();
    revealVisible();
}

void SuggestionColumn::paintEvent(QPaintEvent* event) {
    // Nothing of its own to paint. A part in view without its card (a way
    // into view that did not reveal it) gets it at once after this paint.
    const QRect dirty = event->rect();
    for (qsizetype i = firstBelow(dirty.top()); i < count() && size_t(i) < tops_.size() && tops_[size_t(i)] <= dirty.bottom(); ++i) {
        if (entries_[size_t(i)]->card || revealPosted_) continue;
        revealPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                revealPosted_ = false;
                revealVisible();
            },
            Qt::QueuedConnection);
        break;
    }
}

}  // namespace sonark
