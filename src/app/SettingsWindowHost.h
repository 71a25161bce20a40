#pragma once

// The one settings window: made when first asked for, brought forward after.
// It holds the settings form.
#include <QObject>
#include <QPointer>

class QWidget;

namespace sonark {

class AppModel;
class SettingsView;

class SettingsWindowHost final : public QObject {
    Q_OBJECT
public:
    explicit SettingsWindowHost(AppModel& model, QObject* parent = nullptr);
    ~SettingsWindowHost() override;

    void show();
    QWidget* window() const { return window_; }
    SettingsView* form() const;

private:
    AppModel& model_;
    QPointer<QWidget> window_;
    QPointer<SettingsView> form_;
};

}  // namespace sonark
