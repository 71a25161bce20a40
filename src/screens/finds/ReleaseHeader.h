#pragma once

// The band over a release's finds: how it came to be, its name and sums, and
// its actions (edit, report, export markers, export clips). It keeps nothing:
// every button hands over to the model or the window's panels.
#include "results/ReleaseGroups.h"
#include "screens/finds/logic/ReleaseHeaderTexts.h"
#include "screens/kit/ViewBinding.h"

#include <QWidget>

class QLabel;

namespace sonark {

class AppModel;
class Panels;
namespace kit {
class Eyebrow;
class KitButton;
}  // namespace kit

class ReleaseHeader final : public QWidget {
    Q_OBJECT
public:
    ReleaseHeader(AppModel& model, Panels& panels, QWidget* parent = nullptr);

    // Shows `release` (only what changed is applied).
    void showRelease(const ReleaseGroup& release);
    const QString& releaseID() const { return releaseID_; }

    kit::KitButton* editButton() const { return edit_; }
    kit::KitButton* reportButton() const { return report_; }
    kit::KitButton* markersButton() const { return markers_; }
    kit::KitButton* clipsButton() const { return clips_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitName();

    AppModel& model_;
    Panels& panels_;
    QString releaseID_;
    kit::Shown<ReleaseHeaderTexts> shown_;
    kit::Eyebrow* eyebrow_;
    QLabel* name_;
    QLabel* summary_;
    QLabel* songs_;
    kit::KitButton* edit_;
    kit::KitButton* report_;
    kit::KitButton* markers_;
    kit::KitButton* clips_;
};

}  // namespace sonark
