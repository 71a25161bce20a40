#pragma once

// The kept-sound panel at the top of Storage: how much sound of Dropbox
// videos this computer keeps, its cap, Clear, the folder in the file manager,
// then the sound backfill's line and the full-read offer. Every disk step runs
// off the main thread; the panel shows "…" until its first measurement.
#include "screens/settings/logic/KeptSoundPanelText.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace sonark {

class SettingsActions;
namespace kit {
class ViewBinding;
}

class KeptSoundPanel final : public QWidget {
    Q_OBJECT
public:
    KeptSoundPanel(SettingsActions& actions, QWidget* parent = nullptr);

    const KeptSoundPanelText& state() const { return state_; }
    // Measures the folder again; only the latest measurement asked is shown.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend struct KeptSoundSteps;
    void capPicked(int index);
    void clear();
    void showCap();
    void show_();

    SettingsActions& actions_;
    KeptSoundPanelText state_;
    qint64 capGB_ = 2;
    quint64 measureSeq_ = 0;
    QLabel* label_;
    QComboBox* cap_;
    QPushButton* clear_;
    QPushButton* reveal_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
