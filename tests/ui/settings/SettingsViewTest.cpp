/*
 * Drives the settings form through its real widgets and checks the texts it shows, the keys it
 * stores and the actions it asks for. The fixture fills in the services, remake() builds the model
 * and a recorder of actions from them, and form() builds and shows a view on both. So services and
 * stored values that the form should start with must be set before it is made. Kept-sound trims
 * and measurements really work on files in a temporary folder, off the main thread, and gates can
 * hold them midway. Tests therefore wait for such results with waitUntil() before they check them.
 */
#include "ui/ScreenKit.h"

#include "model/FieldWrites.h"
#include "model/playback/ProgramPlayback.h"
#include "model/playback/SoundBackfillState.h"
#include "playback/DropboxSpeedTest.h"
#include "platform/PhotosLibrary.h"
#include "recognition/KeptSound.h"
#include "screens/finds/HandoutLine.h"
#include "screens/kit/Theme.h"
#include "screens/settings/ConnectionTestPanel.h"
#include "screens/settings/KeptSoundPanel.h"
#include "screens/settings/SettingsActions.h"
#include "screens/settings/SettingsView.h"
#include "support/FakePhotosLibrary.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace sonark {
namespace settings_view_test {

using test::TempDir;
using test::waitUntil;

// Reports itself available and connected and has nothing else to give. That is enough for the form
// to offer its Dropbox rows.
class AvailableDropbox final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return true; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return {}; }
};

// Being available is its whole part here. The form's test goes through
// RecordingActions::testConnection(), which never calls run(), so the empty result reaches no
// panel.
class OfferedSpeedTest final : public DropboxSpeedTestPort {
public:
    bool available() const override { return true; }
    std::vector<Result> run(const QUrl&, qint64) override { return {}; }
};

// A gate a test thread holds: calls that reach it wait until it opens.
class Gate {
public:
    // Holds only calls that still have to wait; one that is already past goes on. A caller woken
    // by open() checks open_ again, so closing at once may catch it a second time.
    void close() {
        std::lock_guard lock(lock_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(lock_);
        open_ = true;
        // Wakes every held caller, not just one. The gate then stays open until the next close().
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(lock_);
        // Raised under the lock and before the wait, so a test that reads waiting() == 1 knows the
        // call has reached the gate and can get no further while it is closed.
        ++waiting_;
        // The condition is checked before sleeping and after each wake-up, so an open gate lets
        // callers straight through and a spurious wake-up releases nobody.
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    int waiting() const {
        std::lock_guard lock(lock_);
        return waiting_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    // Open from the start, so only a test that calls close() holds anything up.
    bool open_ = true;
    int waiting_ = 0;
};

// The program's playback over a kept-sound folder of the test's; its trims
// and measurements can be held at a gate.
class FolderPlayback final : public PlaybackPort {
public:
    // The settings are held here too: a trim the view started off the main
    // thread may still read the cap after the test's model is gone.
    FolderPlayback(const QString& folder, std::shared_ptr<SettingsStore> settings)
        : settings_(std::move(settings)), cache(folder, *settings_) {}
    bool available() const override { return true; }
    void pause() override {}
    void trimKeptSound(std::optional<qint64>) override {}
    void forgetThumbnails(const QStringList&) override {}
    // Counted before the gate: a held measurement answers what it saw.
    KeptSoundState keptSound(Index*) const override {
        // Summed afresh from the folder at each call: three files of 2,000,000 bytes give files 3
        // and bytes 6,000,000.
        KeptSoundState state;
        for (const auto& file : cache.keptSoundFiles()) {
            ++state.files;
            state.bytes += file.bytes;
        }
        // exchange() takes the flag for a single call. The first measurement after it is set stops
        // at the gate, while the next one reads false and goes by even with the gate closed, so a
        // later measurement can overtake an earlier one.
        if (holdNextMeasure.exchange(false)) measureGate.pass();
        std::lock_guard lock(lock_);
        // Raised after the gate, so measures() leaves out a measurement that is still held. The
        // answer is returned just after this, which is why a test still needs to settle once the
        // count has gone up.
        ++measured;
        return state;
    }
    std::optional<qint64> keptSoundCap() const override { return cache.capBytes(); }
    Removed trimKeptSoundFiles(Index* index, std::optional<qint64> capBytes) override {
        // Every trim comes through here, with no flag to pick one out, unlike the measurements.
        trimGate.pass();
        // Runs before the lock is taken, so trims() and measures() can be read from the main
        // thread while files are being removed.
        const auto trimmed = cache.trimKeptSound(index, capBytes, 4e9);
        std::lock_guard lock(lock_);
        // Recorded once the trim is over: a test that sees a new entry in trims() knows the files
        // have been dealt with. An empty cap, meaning no limit, is recorded too.
        caps.push_back(capBytes);
        return {trimmed.files, trimmed.bytes};
    }
    // Hands out a copy made under the lock, because a worker may append while the test looks at
    // the list.
    std::vector<std::optional<qint64>> trims() const {
        std::lock_guard lock(lock_);
        return caps;
    }
    int measures() const {
        std::lock_guard lock(lock_);
        return measured;
    }

private:
    // Must stay declared above cache. Members are initialised in order of declaration, and the
    // constructor builds cache from *settings_; the reverse order would read the pointer before it
    // is set. It also means the settings outlive the cache on destruction.
    std::shared_ptr<SettingsStore> settings_;

public:
    mutable KeptSoundCache cache;
    // Mutable because keptSound() is const and still has to wait here.
    mutable Gate measureGate;
    // Atomic because the test sets it on the main thread and a measuring thread takes it.
    mutable std::atomic<bool> holdNextMeasure = false;
    Gate trimGate;

private:
    // Guards caps and measured only. The gates have locks of their own.
    mutable std::mutex lock_;
    std::vector<std::optional<qint64>> caps;
    mutable int measured = 0;
};

// The model's actions, with the reactions to edits and the connection test
// recorded instead of run.
class RecordingActions final : public SettingsActions {
public:
    using SettingsActions::SettingsActions;
    void applyLook(Look look) override {
        // Every request is recorded, but the look is really changed only with forwardLook set, so
        // a click on a look button elsewhere does not repaint the program. Storing the choice does
        // not hang on this: the test of the written keys finds "dark" in the file with forwarding
        // off.
        looks.push_back(look);
        if (forwardLook) SettingsActions::applyLook(look);
    }
    void queueICloudClips() override { ++iCloudQueued; }
    void queueWovenThenScan() override { ++wovenQueued; }
    void planComeback() override { ++comebacks; }
    void scheduleSoundBackfill(double seconds) override { backfills.push_back(seconds); }
    QCoro::Task<AppModel::DropboxTest> testConnection() override {
        // Counted as soon as the run starts, so a second run would show even while the first is
        // unanswered.
        ++tests;
        // The coroutine stays suspended at the co_await below until the test adds a result to
        // testAnswer and finishes it, which leaves the panel in its running state for as long as
        // the test likes. A promise finishes once, so one recorder is good for one run.
        QFuture<AppModel::DropboxTest> answer = testAnswer.future();
        testAnswer.start();
        AppModel::DropboxTest outcome = co_await answer;
        co_return outcome;
    }

    std::vector<Look> looks;
    bool forwardLook = false;
    int iCloudQueued = 0;
    int wovenQueued = 0;
    int comebacks = 0;
    int tests = 0;
    std::vector<double> backfills;
    QPromise<AppModel::DropboxTest> testAnswer;
};

class SettingsViewTest : public test::ScreenTest {
protected:
    // Every service of the form offered (a photo library, Dropbox with its
    // speed test, the kept sound over the test's folder).
    void offerEverything() {
        kit.services.photosLibrary = std::make_shared<test::FakePhotosLibrary>();
        kit.services.dropbox = std::make_shared<AvailableDropbox>();
        kit.services.dropboxSpeedTest = std::make_shared<OfferedSpeedTest>();
        kit.services.playback = playback;
        // Comes last, because the model is built from kit.services as they stand at this moment.
        remake();
    }
    void remake() {
        model = std::make_unique<AppModel>(kit.services);
        // Points the model at the test's temporary folder, before any form is built to show the
        // path.
        model->dataFolder = data.path();
        // The recorder is tied to one model, so both are replaced together. Its counts start again
        // at zero and forwardLook is off again, so set such flags after remake() or
        // offerEverything(), not before.
        actions = std::make_shared<RecordingActions>(*model);
    }
    std::unique_ptr<SettingsView> form() {
        auto view = std::make_unique<SettingsView>(*model, actions);
        view->resize(view->width(), 1900);  // tall enough to picture every section
        view->show();
        settle();
        return view;
    }
    template <class W>
    static W* find(QWidget& root, const QString& name) {
        W* w = root.findChild<W*>(name);
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and only fit void
        // functions. A missing widget is reported and null is returned.
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    // Picks a row of a picker as a user does.
    static void choose(QComboBox* box, const QString& title) {
        // findText() matches the whole title and gives -1 when there is no such row. The ASSERT
        // then leaves only this helper; the calling test goes on.
        const int i = box->findText(title);
        ASSERT_GE(i, 0) << title.toStdString();
        box->setCurrentIndex(i);
        // Qt sends activated only for a user's own choice, not for setCurrentIndex(), so it is
        // sent by hand for slots that listen to it.
        emit box->activated(i);
    }
    // Writes one file for each size, in bytes, named v1.mov, v2.mov and so on, and returns the
    // paths in the same order.
    QStringList keptSoundFiles(std::initializer_list<qint64> sizes) {
        QStringList paths;
        int n = 0;
        for (qint64 size : sizes) {
            const QString path = soundFolder() + QStringLiteral("/v%1.mov").arg(++n);
            test::writeFile(path, QByteArray(int(size), 'x'));
            paths << path;
        }
        return paths;
    }
    // Pictures in both looks, back to the light one after.
    void shotBoth(QWidget& w, const QString& screen, const QString& state) {
        for (Look look : {Look::light, Look::dark}) {
            setLook(look);
            shot(w, "settings", screen, state);
        }
        // Leaves the light look in place, so pictures and colour checks that follow do not depend
        // on this call.
        setLook(Look::light);
    }
    QString soundFolder() const { return data.file(QStringLiteral("Dropbox Sound")); }
    // Gives the first visible text that starts with the prefix, or an empty string. Tests use the
    // empty answer to show that a line is absent.
    QString label(QWidget& root, const QString& prefix) {
        for (const QString& text : visibleTexts(root))
            if (text.startsWith(prefix)) return text;
        return {};
    }

    TempDir data;
    std::shared_ptr<FolderPlayback> playback = std::make_shared<FolderPlayback>(data.file("Dropbox Sound"), kit.settings);
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>(*model);
};

TEST_F(SettingsViewTest, FirstLaunchShowsTheDefaults) {
    // Set before the model is built. Four cores show as "Automatic (6)" here, and ten as
    // "Automatic (10)" at the end of the test.
    kit.cores = 4;
    offerEverything();
    auto view = form();
    EXPECT_TRUE(find<QPushButton>(*view, "look-system")->isChecked());
    EXPECT_TRUE(find<QCheckBox>(*view, "advance")->isChecked());
    EXPECT_EQ(find<QComboBox>(*view, "lanes")->currentText(), "Automatic (6)");
    EXPECT_EQ(find<QComboBox>(*view, "maxHours")->currentText(), "4 hours");
    EXPECT_TRUE(find<QCheckBox>(*view, "autoScan")->isChecked());
    EXPECT_FALSE(find<QCheckBox>(*view, "iCloud")->isChecked());
    QComboBox* cloudLanes = find<QComboBox>(*view, "cloudLanes");
    EXPECT_EQ(cloudLanes->currentText(), "4 (recommended)");
    EXPECT_FALSE(cloudLanes->isEnabled()) << "iCloud fetching is off";
    EXPECT_FALSE(find<QCheckBox>(*view, "easy")->isChecked());
    EXPECT_EQ(find<QComboBox>(*view, "wholeGB")->currentText(), "50 GB a day");
    EXPECT_EQ(find<QComboBox>(*view, "keepUpTo")->currentText(), "2 GB");
    // The state has no held value until the first measurement comes back from its thread; only
    // then can the line read "0 bytes".
    ASSERT_TRUE(waitUntil([&] { return view->keptSoundPanel()->state().held.has_value(); }));
    settle();
    expectTexts(*view, {"Look", "Review", "Exports", "Dragging a clip out gives", "Scanning",
                        "Dropbox", "Advanced", "Storage", "Appearance",
                        "Reading from Dropbox", "Automatic", "Test connection", "Index and track copies",
                        "Dropbox sound: 0 bytes · keep up to", data.path()});
    EXPECT_TRUE(label(*view, "In the lists and the sidebar").contains("(Ctrl+Y and Ctrl+Backspace work from the menu"));
    // The drag-out setting stands in Exports, between Review and Scanning.
    const auto top = [&](const char* section) { return find<QWidget>(*view, QString("section-") + section)->y(); };
    EXPECT_LT(top("Review"), top("Exports"));
    EXPECT_LT(top("Exports"), top("Scanning"));
    auto* handouts = find<HandoutSetting>(*find<QWidget>(*view, "section-Exports"), "handoutSetting");
    ASSERT_TRUE(handouts);
    EXPECT_TRUE(handouts->isVisible());
    EXPECT_EQ(handouts->picker()->currentText(), "The moment (30 s)");
    EXPECT_TRUE(label(*view, "Drag a clip from the list onto").contains("Nothing is written next to your footage."));
    for (const QString& key : {settingsform::key::look, settingsform::key::lanes, settingsform::key::capGB,
                               settingsform::key::wholeGB, QStringLiteral("clipHandoutMode")})
        EXPECT_FALSE(kit.settings->contains(key)) << "showing writes nothing: " << key.toStdString();
    checkPlainText(*view);
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        shot(*view, "settings", "form", "first-launch");
    }

    kit.cores = 10;
    // The services offered above are still in kit.services, so only the number of cores differs
    // for this second form.
    remake();
    auto tenCores = form();
    EXPECT_EQ(find<QComboBox>(*tenCores, "lanes")->currentText(), "Automatic (10)");
}

TEST_F(SettingsViewTest, ThisComputersOwnServicesLeaveOutTheirRows) {
    remake();  // the photo library and Dropbox as this computer has them: unavailable
    auto view = form();
    const QStringList texts = visibleTexts(*view);
    // These are compared as whole texts, so "Dropbox" here would not catch a line such as "Dropbox
    // sound: 6 MB". That is why the kept-sound line is looked up by its prefix afterwards.
    for (const char* absent : {"Fetch Photos clips that are only in iCloud", "Advanced", "Dropbox", "Easy on the connection",
                               "Test connection", "iCloud downloads at once"})
        EXPECT_FALSE(texts.contains(absent)) << absent;
    EXPECT_TRUE(label(*view, "Dropbox sound:").isEmpty());
    expectTexts(*view, {"Look", "Review", "Scanning", "Storage", "Reading lanes", "Show in the File Manager"});
    shotBoth(*view, "form", "this-computer");
}

TEST_F(SettingsViewTest, EditsWriteEachKeyTypedToTheFile) {
    TempDir config;
    auto file = std::make_shared<FileSettingsStore>(config.file("settings.json"));
    // Replaced before remake(), so the form writes to a real file whose contents can be read back.
    kit.services.settings = file;
    kit.services.photosLibrary = std::make_shared<test::FakePhotosLibrary>();
    kit.services.dropbox = std::make_shared<AvailableDropbox>();
    kit.services.playback = playback;
    remake();
    auto view = form();
    find<QPushButton>(*view, "look-dark")->click();
    find<QCheckBox>(*view, "advance")->click();
    choose(find<QComboBox>(*view, "lanes"), "12");
    choose(find<QComboBox>(*view, "maxHours"), "12 hours");
    find<QCheckBox>(*view, "autoScan")->click();
    find<QCheckBox>(*view, "iCloud")->click();
    find<QCheckBox>(*view, "easy")->click();
    choose(find<QComboBox>(*view, "wholeGB"), "No limit");
    choose(find<QComboBox>(*view, "cloudLanes"), "8");
    choose(find<QComboBox>(*view, "keepUpTo"), "5 GB");
    choose(find<HandoutSetting>(*view, "handoutSetting")->picker(), "The whole file");
    settle();
    // Brings the file up to date before it is opened below.
    file->flush();
    QFile written(config.file("settings.json"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonObject values = QJsonDocument::fromJson(written.readAll()).object().value("values").toObject();
    struct Case {
        const char* key;
        QJsonArray stored;
    };
    // One entry for each edit made above, and the count is compared at the end, so a new edit
    // needs a new entry. Values are stored as a type and a value: integers as text ("12"), doubles
    // as numbers (12.0). "No limit" for whole files is stored as -1.
    const std::vector<Case> cases = {
        {"look", {"text", "dark"}},
        {"advanceAfterAnswer", {"bool", false}},
        {"scanLanes", {"integer", "12"}},
        {"maxHoursPerVideo", {"double", 12.0}},
        {"autoScanNewFiles", {"bool", false}},
        {"allowICloudDownloads", {"bool", true}},
        {"dropbox.easy", {"bool", true}},
        {"dropbox.wholeSpanGBPerDay", {"integer", "-1"}},
        {"iCloudDownloadsAtOnce", {"integer", "8"}},
        {"dropbox.soundCapGB", {"integer", "5"}},
        {"clipHandoutMode", {"text", "whole"}},
    };
    for (const Case& c : cases) EXPECT_EQ(values.value(c.key).toArray(), c.stored) << c.key;
    EXPECT_EQ(values.size(), qsizetype(cases.size())) << "nothing else written";
}

TEST_F(SettingsViewTest, OnlyTheTouchedFormReacts) {
    offerEverything();
    // Two forms on one model and one recorder. If both reacted to a change, a single click would
    // count twice.
    auto window = form();
    SettingsScreen screen(*model, actions);
    screen.resize(900, 800);
    screen.show();
    settle();
    QCheckBox* iCloud = find<QCheckBox>(*window, "iCloud");
    iCloud->click();
    settle();
    EXPECT_EQ(actions->iCloudQueued, 1);
    EXPECT_TRUE(find<QCheckBox>(*screen.form(), "iCloud")->isChecked()) << "the other form follows";
    EXPECT_TRUE(find<QComboBox>(*screen.form(), "cloudLanes")->isEnabled());
    // Turning it off queues nothing, so the count stays at 1 until the other form turns it on
    // again and makes it 2.
    iCloud->click();
    settle();
    find<QCheckBox>(*screen.form(), "iCloud")->click();
    settle();
    EXPECT_EQ(actions->iCloudQueued, 2) << "off then on queues again";

    QComboBox* whole = find<QComboBox>(*window, "wholeGB");
    // Starts from Off, because only the step from Off to an allowance queues the work: Off to 10
    // GB counts one, 10 GB to no limit adds none.
    choose(whole, "Off");
    settle();
    choose(find<QComboBox>(*screen.form(), "wholeGB"), "10 GB a day");
    settle();
    EXPECT_EQ(actions->wovenQueued, 1);
    choose(whole, "No limit");
    settle();
    EXPECT_EQ(actions->wovenQueued, 1) << "between two allowances: nothing more";

    writeField(model->runningJob).set(Job::scan());
    // Auto-scan is on by default, so this click turns it off while a scan runs. The click in the
    // other form below turns it on with no job running, and that one plans the comeback.
    find<QCheckBox>(*window, "autoScan")->click();
    settle();
    EXPECT_EQ(actions->comebacks, 0) << "the running scan plans it when it ends";
    writeField(model->runningJob).set(std::nullopt);
    find<QCheckBox>(*screen.form(), "autoScan")->click();
    settle();
    EXPECT_EQ(actions->comebacks, 1);
}

TEST_F(SettingsViewTest, StoredLanesOutsideTheChoicesShowAndStay) {
    kit.settings->set("scanLanes", qint64(10'000));
    remake();
    auto view = form();
    QComboBox* lanes = find<QComboBox>(*view, "lanes");
    EXPECT_EQ(lanes->currentText(), "10,000");
    // Ten rows, counting the one that shows the stored 10,000.
    EXPECT_EQ(lanes->count(), 10);
    settle();
    EXPECT_EQ(kit.settings->integer("scanLanes"), 10'000) << "showing it rewrites nothing";
    // The limit is applied when the number is used, not to the stored value: 10,000 stays in the
    // settings while the model answers 16.
    EXPECT_EQ(model->scanLaneCount(), 16) << "a scan starts 16 lanes";
    choose(lanes, "2");
    EXPECT_EQ(kit.settings->integer("scanLanes"), 2);
}

TEST_F(SettingsViewTest, DarkRepaintsAtOnce) {
    offerEverything();
    // Has to follow offerEverything(), which makes a new recorder with the flag off.
    actions->forwardLook = true;
    auto view = form();
    find<QPushButton>(*view, "look-dark")->click();
    // Checked before settle(), so the look must change within the click itself and not in a later
    // event.
    EXPECT_EQ(kit::currentLook(), Look::dark) << "before any turn of the loop";
    ASSERT_EQ(actions->looks, std::vector<Look>{Look::dark});
    settle();
    // Every tinted text takes the dark look's colours, not only what paints itself.
    for (QLabel* heading : view->findChildren<QLabel*>()) {
        if (heading->text() == "Review") {
            EXPECT_EQ(heading->palette().color(QPalette::WindowText), kit::colour(Palette::ink));
        }
    }
    EXPECT_EQ(kit::colour(Palette::ink), kit::colour(Palette::ink.dark));
    setLook(Look::dark);
    expectTexts(*view, {"Dark"});
    shot(*view, "settings", "form", "dark-chosen");
    find<QPushButton>(*view, "look-system")->click();
    EXPECT_EQ(actions->looks.back(), Look::system);
    // The desktop says nothing here: System draws light.
    EXPECT_EQ(kit::currentLook(), kit::desktopPrefersDark().value_or(false) ? Look::dark : Look::light);
}

TEST_F(SettingsViewTest, FileManagerShowsTheDataFolderAndTheKeptSoundFolder) {
    offerEverything();
    kit.settings->set("dropbox.wholeSpanFiles", qint64(1));
    // Sizes are shown in decimal units: 1,500,000,000 bytes read as "1.5 GB".
    kit.settings->set("dropbox.wholeSpanBytes", qint64(1'500'000'000));
    auto view = form();
    EXPECT_TRUE(label(*view, "Some videos have their sound woven").endsWith(" So far: 1 video, 1.5 GB."));
    find<QPushButton>(*view, "revealDataFolder")->click();
    ASSERT_EQ(kit.desktop->reveals.size(), 1);
    EXPECT_EQ(kit.desktop->reveals[0], QStringList{data.path()});

    // With the folder gone, the button has to make it again before showing it, which lets the
    // permissions of a newly made folder be checked.
    ASSERT_TRUE(QDir(soundFolder()).removeRecursively());
    find<QPushButton>(*view, "revealKeptSound")->click();
    ASSERT_TRUE(waitUntil([&] { return kit.desktop->reveals.size() == 2; }));
    EXPECT_EQ(kit.desktop->reveals[1], QStringList{soundFolder()});
    const QFileDevice::Permissions made = QFileInfo(soundFolder()).permissions();
    EXPECT_TRUE(made.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(made & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                         QFileDevice::WriteOther | QFileDevice::ExeOther))
        << "made private";
}

TEST_F(SettingsViewTest, KeptSoundPanelMeasuresClearsAndTrims) {
    offerEverything();
    // Written before the form is made, so that its first measurement already finds 6 MB.
    const QStringList files = keptSoundFiles({2'000'000, 2'000'000, 2'000'000});
    auto view = form();
    KeptSoundPanel* panel = view->keptSoundPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->state().held.has_value(); }));
    expectTexts(*view, {"Dropbox sound: 6 MB · keep up to"});
    QPushButton* clear = find<QPushButton>(*view, "clearKeptSound");
    EXPECT_TRUE(clear->isEnabled());
    shotBoth(*view->keptSoundPanel(), "keptsound", "measured");

    // The later measurement wins, even when the earlier one ends last.
    playback->measureGate.close();
    // Set after the gate is closed. The other way round, a measurement could use up the flag at an
    // open gate and nothing would be held.
    playback->holdNextMeasure = true;
    panel->refresh();
    ASSERT_TRUE(waitUntil([&] { return playback->measureGate.waiting() == 1; }));
    // The held measurement has already counted three files, so removing one now makes its answer
    // out of date.
    QFile::remove(files[0]);
    // The flag is used up, so this measurement passes the closed gate and answers first, with 2
    // files.
    panel->refresh();
    ASSERT_TRUE(waitUntil([&] { return panel->state().held && panel->state().held->files == 2; }));
    const int measured = playback->measures();
    playback->measureGate.open();
    // The old answer must really have ended before the check below; otherwise the test would pass
    // merely because it had not arrived yet.
    ASSERT_TRUE(waitUntil([&] { return playback->measures() == measured + 1; }));
    settle();
    EXPECT_EQ(panel->state().held, (KeptSoundPanelText::Held{4'000'000, 2})) << "the stale answer is dropped";

    // Clear keeps only a file in use, and the main loop goes on meanwhile.
    const std::shared_ptr<KeptSoundFile> inUse = playback->cache.open(files[1], "r1", true);
    playback->trimGate.close();
    clear->click();
    ASSERT_TRUE(waitUntil([&] { return playback->trimGate.waiting() == 1; }));
    // A zero timer fires only when the event loop runs, so turned becomes true only if the clear
    // is not blocking the main thread.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; })) << "the loop turns while the clear waits";
    EXPECT_FALSE(clear->isEnabled());
    shotBoth(*panel, "keptsound", "clearing");
    playback->trimGate.open();
    ASSERT_TRUE(waitUntil([&] { return !panel->state().clearing; }));
    settle();
    // Of the two files left, files[1] is still held open through inUse and stays, and files[2]
    // goes: one file of 2,000,000 bytes remains. inUse must live until here for that.
    EXPECT_EQ(panel->state().held, (KeptSoundPanelText::Held{2'000'000, 1}));
    EXPECT_TRUE(QFileInfo::exists(files[1]));
    EXPECT_FALSE(QFileInfo::exists(files[2]));
}

TEST_F(SettingsViewTest, CapChangesTrimAndAskForTheBackfillOnlyWhenTheyGrow) {
    offerEverything();
    auto view = form();
    KeptSoundPanel* panel = view->keptSoundPanel();
    QComboBox* cap = find<QComboBox>(*view, "keepUpTo");
    // The first measurement has to be over before the loop takes its counts, or it would be
    // mistaken for one caused by a cap change.
    ASSERT_TRUE(waitUntil([&] { return panel->state().held.has_value(); }));
    struct Step {
        const char* pick;
        std::optional<qint64> trimmedTo;
        int backfills;
    };
    // The backfills column is a running total, and an empty cap stands for no limit. From the
    // default 2 GB, 5 GB is more (1), 1 GB is less (still 1), no limit is more (2), 10 GB is less
    // than no limit (still 2), and no limit again is more (3).
    const std::vector<Step> steps = {
        {"5 GB", 5'000'000'000, 1},
        {"1 GB", 1'000'000'000, 1},
        {"No limit", std::nullopt, 2},
        {"10 GB", 10'000'000'000, 2},
        {"No limit", std::nullopt, 3},
    };
    std::size_t trims = 0;
    for (const Step& step : steps) {
        const int measuredBefore = playback->measures();
        choose(cap, step.pick);
        // The size must grow by exactly one, so a choice that trimmed twice could fail here or at
        // the next step.
        ASSERT_TRUE(waitUntil([&] { return playback->trims().size() == trims + 1; })) << step.pick;
        ++trims;
        EXPECT_EQ(playback->trims().back(), step.trimmedTo) << step.pick;
        EXPECT_EQ(int(actions->backfills.size()), step.backfills) << step.pick;
        settle();
        EXPECT_EQ(playback->measures(), measuredBefore) << "no refresh before 300 ms";
        // The trim has run already; the new measurement waits for the kit's clock to move 300 ms
        // after the change.
        advance(0.3);
        ASSERT_TRUE(waitUntil([&] { return playback->measures() == measuredBefore + 1; })) << step.pick;
    }
    // One entry for each of the three increases, each asking for a delay of one second.
    EXPECT_EQ(actions->backfills, (std::vector<double>{1, 1, 1}));
}

TEST_F(SettingsViewTest, BackfillLineAndFullReadOffer) {
    offerEverything();
    kit.settings->set("dropbox.wholeSpanGBPerDay", qint64(50));
    auto view = form();
    // The state belongs to the current model, so fetch it after the last remake().
    SoundBackfillState& state = SoundBackfillState::of(*model);
    EXPECT_TRUE(label(*view, "Sound of earlier finds").isEmpty()) << "no progress, no line";
    EXPECT_TRUE(label(*view, "Read This").isEmpty()) << "nothing refused, no offer";

    // The line is made from these numbers: 10 finds in all, 7 kept and 3 to fetch, with playback
    // as the reason for the pause.
    writeField(state.progress).set(SoundBackfill::Progress{10, 7, 0, 0, 3, SoundBackfill::Hold::playback, true});
    SoundBackfill::Candidate big;
    big.videoID = "d:d-1:/big.mov";
    big.size = 2'000'000'000;
    writeField(state.refusedSounds).set({big});
    settle();
    expectTexts(*view, {"Sound of earlier finds: 7 of 10 kept, 3 to fetch · paused while a clip plays.",
                        "Read This Big Video in Full (2 GB)"});
    EXPECT_TRUE(label(*view, "1 earlier find is a video").endsWith("It counts toward the 50 GB a day Sonark may download (Settings → Dropbox)."));

    // A task handle merely being present puts the panel in its reading state; no read runs behind
    // it.
    writeField(model->fullReadTask).set(TaskHandle(std::make_shared<TaskHandle::State>()));
    settle();
    expectTexts(*view, {"Reading in Full…"});
    // Found by its present text, which changes with the state. The pointer is used again after the
    // read ends, when the button must be hidden but still exist.
    QPushButton* button = nullptr;
    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->text() == "Reading in Full…") button = b;
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    shotBoth(*view->keptSoundPanel(), "keptsound", "reading-in-full");

    writeField(state.refusedSounds).set({});
    writeField(model->fullReadTask).set(std::nullopt);
    settle();
    EXPECT_TRUE(label(*view, "Reading in Full").isEmpty());
    EXPECT_TRUE(label(*view, "1 earlier find").isEmpty());
    EXPECT_FALSE(button->isVisible());
}

TEST_F(SettingsViewTest, ConnectionTestShowsItsRunThenTheOutcome) {
    offerEverything();
    auto view = form();
    ConnectionTestPanel* panel = view->connectionTest();
    ASSERT_TRUE(panel);
    QPushButton* button = find<QPushButton>(*view, "testConnection");
    expectTexts(*view, {"Test connection", "Reads about 20 MB of your biggest Dropbox video with 1, 4 and 8 pieces at a "
                                           "time; clips then start with the fastest. Run it when clips from Dropbox are slow to start."});
    button->click();
    settle();
    expectTexts(*view, {"Testing…", "Reading about 20 MB from Dropbox…"});
    EXPECT_FALSE(button->isEnabled());
    // click() does nothing on a disabled button, so the count of tests stays at 1.
    button->click();
    settle();
    EXPECT_EQ(actions->tests, 1) << "one test at a time";
    shotBoth(*panel, "connection-test", "running");

    // The test stores its recommendation before it answers.
    DropboxSpeedTest::save(*kit.settings, 4, 8.0, 1'700'000'000);
    AppModel::DropboxTest outcome;
    outcome.measurements = {{1, 2.5, 2'500'000, 1}, {4, 8.0, 8'000'000, 1}, {8, 8.4, 8'400'000, 1}};
    // The result has to be in place before finish(), which lets the waiting coroutine go on and
    // read it.
    actions->testAnswer.addResult(outcome);
    actions->testAnswer.finish();
    ASSERT_TRUE(waitUntil([&] { return !panel->state().running; }));
    settle();
    // The advice follows the saved result, 4 at a time, although 8 at a time measured slightly
    // faster (8.4 against 8.0 MB/s). The line speed is the saved 8.0 MB/s times 8 bits, 64 Mbps.
    expectTexts(*view, {"Test connection",
                        "1 at a time 2.5 MB/s · 4 at a time 8.0 MB/s · 8 at a time 8.4 MB/s. Clips start with 4 at a time: "
                        "about 64 Mbps, enough for phone clips; 4K camera clips play their sound first."});
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(panel->state().last, (PlaySpeedTest{4, 8.0, 1'700'000'000}));
    shotBoth(*panel, "connection-test", "done");
}

}  // namespace settings_view_test
}  // namespace sonark
