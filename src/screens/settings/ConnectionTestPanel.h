#pragma once

// The Dropbox connection test at the end of the Dropbox section: one button
// and one status line. The test runs in the model; the panel keeps only the
// outcome of its last run and the stored test.
#include "screens/settings/logic/ConnectionTestLine.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace sonark {

class SettingsActions;

class ConnectionTestPanel final : public QWidget {
    Q_OBJECT
public:
    ConnectionTestPanel(SettingsActions& actions, QWidget* parent = nullptr);

    const ConnectionTestLine& state() const { return state_; }

private:
    void start();
    void show_();
    friend struct ConnectionTestRun;

    SettingsActions& actions_;
    ConnectionTestLine state_;
    QPushButton* button_;
    QLabel* line_;
};

}  // namespace sonark
