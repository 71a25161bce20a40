#pragma once

// The near copies on the Footage screen: a card that opens the review sheet
// while groups wait, and one row per group already folded into a kept clip,
// each with "Put Back". Nothing at all while both lists are empty.
#include "screens/footage/logic/CopiesSectionText.h"
#include "screens/kit/ViewBinding.h"
#include "screens/player/Thumbnail.h"

#include <QWidget>

class QLabel;

namespace sonark {

class AppModel;
namespace kit {
class Eyebrow;
class KeyedCards;
class KitButton;
}  // namespace kit

class CopiesSection final : public QWidget {
    Q_OBJECT
public:
    CopiesSection(AppModel& model, ThumbnailSource thumbnails = {}, QWidget* parent = nullptr);
    const CopiesSectionText& text() const { return text_; }
    kit::KeyedCards* keptRows() const { return kept_; }

private:
    void refresh();
    QWidget* makeRow(const QString& groupID);
    void putBack(const QString& groupID);

    AppModel& model_;
    ThumbnailSource thumbnails_;
    CopiesSectionText text_;
    kit::Shown<CopiesSectionText> shown_;
    QWidget* review_;
    QLabel* summary_;
    QLabel* later_;
    kit::KeyedCards* kept_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
