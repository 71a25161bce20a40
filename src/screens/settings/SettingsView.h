#pragma once

// The one settings form: headed sections of controls, each bound to its
// settings key. A control writes its key, typed, on the user's edit, and only
// the control the user touched sets off the work that goes with it (so two
// open forms, the window's and the screen's, never react twice). Both forms
// follow every change of their keys, whoever made it. Rows of a service this
// computer lacks (the photo library, Dropbox, the kept sound) are not shown.
#include "screens/settings/logic/SettingsForm.h"

#include <QScrollArea>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace sonark {

class AppModel;
class ConnectionTestPanel;
class KeptSoundPanel;
class SettingsActions;
namespace kit {
class ViewBinding;
}

class SettingsView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int formWidth = 520;
    static constexpr int formMinHeight = 700;
    // Space between the window's edges and the section headings and cards.
    static constexpr int formInset = 20;

    // `actions`: none: the model's own.
    explicit SettingsView(AppModel& model, std::shared_ptr<SettingsActions> actions = nullptr, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Places more in Exports (the form puts the clip-handout setting there
    // itself), and the privacy and update sections at the end; each section
    // shows once something is placed in it.
    void placeInExports(QWidget* content);
    void placeInPrivacy(QWidget* content);

    const settingsform::Visible& visibleParts() const { return visible_; }
    KeptSoundPanel* keptSoundPanel() const { return keptSound_; }
    ConnectionTestPanel* connectionTest() const { return connectionTest_; }

private:
    struct Pickers;
    QWidget* section(const QString& title, QVBoxLayout*& body);
    QComboBox* picker(const QString& name);
    QCheckBox* toggle(const QString& title, const QString& name);
    QLabel* help(const QString& text);
    void refresh();
    void edit(const QString& key, const SettingValue& before, const SettingValue& after);
    void picked(const QString& key, settingsform::Picked& shown, int index);

    AppModel& model_;
    std::shared_ptr<SettingsActions> actions_;
    settingsform::Visible visible_;
    settingsform::Values values_;
    std::unique_ptr<Pickers> pickers_;

    QButtonGroup* lookPicker_ = nullptr;
    QCheckBox* advance_ = nullptr;
    QComboBox* lanes_ = nullptr;
    QComboBox* hours_ = nullptr;
    QCheckBox* autoScan_ = nullptr;
    QCheckBox* iCloud_ = nullptr;
    QCheckBox* easy_ = nullptr;
    QComboBox* whole_ = nullptr;
    QLabel* wholeHelp_ = nullptr;
    QComboBox* cloudLanes_ = nullptr;
    QWidget* exportsSection_ = nullptr;
    QVBoxLayout* exportsSlot_ = nullptr;
    QWidget* privacySection_ = nullptr;
    QVBoxLayout* privacySlot_ = nullptr;
    ConnectionTestPanel* connectionTest_ = nullptr;
    KeptSoundPanel* keptSound_ = nullptr;
    kit::ViewBinding* binding_ = nullptr;
};

// The main window's settings screen: the form centred in all the space it is
// given, over the window's background.
class SettingsScreen final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(AppModel& model, std::shared_ptr<SettingsActions> actions = nullptr, QWidget* parent = nullptr);
    SettingsView* form() const { return form_; }

private:
    SettingsView* form_;
};

}  // namespace sonark
