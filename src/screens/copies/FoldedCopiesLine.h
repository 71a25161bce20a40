#pragma once

// The note under a find whose video had copies folded into it: how many and
// of which kinds, and "Show" to the Footage screen. Nothing, taking no room,
// when nothing was folded into the find's recording.
#include "core/Rows.h"

#include <QWidget>

class QLabel;

namespace sonark {

class AppModel;

class FoldedCopiesLine final : public QWidget {
    Q_OBJECT
public:
    FoldedCopiesLine(AppModel& model, QWidget* parent = nullptr);
    void setClip(const Clip& clip);
    QString text() const;

private:
    void refresh();

    AppModel& model_;
    Clip clip_;
    QLabel* symbol_;
    QLabel* text_;
};

}  // namespace sonark
