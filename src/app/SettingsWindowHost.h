#pragma once

// The one settings window: made when first asked for, brought forward after.
// Its content is a placeholder until the settings screens come.
#include <QObject>
#include <QPointer>

class QWidget;

namespace sonark {

class AppModel;

class SettingsWindowHost final : public QObject {
    Q_OBJECT
public:
    explicit SettingsWindowHost(AppModel& model, QObject* parent = nullptr);
    ~SettingsWindowHost() override;

    void show();
    QWidget* window() const { return window_; }

private:
    AppModel& model_;
    QPointer<QWidget> window_;
};

}  // namespace sonark
