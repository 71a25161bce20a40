#pragma once

// The settings form's pure half: which rows show on this computer, the typed
// value each key holds (its default when absent), the choices of every
// picker, the labels and help lines, and which edit sets off work at once.
// Every control writes its key on the user's edit; there is no save step.
#include "foundation/SettingsStore.h"
#include "screens/kit/logic/Look.h"

#include <QString>

#include <optional>
#include <vector>

namespace sonark::settingsform {

namespace key {
inline const QString look = QStringLiteral("look");
inline const QString advance = QStringLiteral("advanceAfterAnswer");
inline const QString handout = QStringLiteral("clipHandoutMode");
inline const QString lanes = QStringLiteral("scanLanes");
inline const QString maxHours = QStringLiteral("maxHoursPerVideo");
inline const QString autoScan = QStringLiteral("autoScanNewFiles");
inline const QString iCloud = QStringLiteral("allowICloudDownloads");
inline const QString easy = QStringLiteral("dropbox.easy");
inline const QString wholeGB = QStringLiteral("dropbox.wholeSpanGBPerDay");
inline const QString cloudLanes = QStringLiteral("iCloudDownloadsAtOnce");
inline const QString capGB = QStringLiteral("dropbox.soundCapGB");
// Read, never written, for the whole-video help line.
inline const QString wholeBytes = QStringLiteral("dropbox.wholeSpanBytes");
inline const QString wholeFiles = QStringLiteral("dropbox.wholeSpanFiles");
}  // namespace key

// The values the form shows, each its key's stored value or its default.
struct Values {
    Look look = Look::system;
    bool advance = true;
    QString handout = QStringLiteral("moment");
    qint64 lanes = 0;  // 0: automatic
    double maxHours = 4.0;
    bool autoScan = true;
    bool iCloud = false;
    bool easy = false;
    qint64 wholeGB = 50;  // 0: off; below 0: no limit
    qint64 cloudLanes = 4;
    qint64 capGB = 2;  // below 0: no limit
    bool operator==(const Values&) const = default;

    static Values read(const SettingsStore& settings);
};

// What this computer offers: rows for a missing service are not shown.
struct Ports {
    bool photos = false;    // the photo library (iCloud rows, Advanced)
    bool dropbox = false;   // the Dropbox section
    bool speedTest = false; // the connection test of the Dropbox section
    bool keptSound = false; // the kept-sound panel of Storage (with Dropbox)
    bool operator==(const Ports&) const = default;
};

// Which parts of the form show.
struct Visible {
    bool iCloudRows = false;
    bool dropboxSection = false;
    bool connectionTest = false;
    bool advancedSection = false;
    bool keptSoundPanel = false;
    bool operator==(const Visible&) const = default;
};
Visible visible(const Ports& ports);

// One item of a picker: the value its key gets and its title.
struct Choice {
    SettingValue value;
    QString title;
    bool operator==(const Choice&) const = default;
};
using Choices = std::vector<Choice>;

// The automatic lane count: performance cores + 2, 2 without a core count,
// at most 10.
int automaticLanes(int performanceCores);

// "Automatic (6)", 1, 2, 4, 6, 8, 10, 12, 16.
Choices laneChoices(int performanceCores);
// "1 hour", "2 hours", "4 hours", "12 hours".
Choices hourChoices();
// "Off", "10 GB a day" … "100 GB a day", "No limit".
Choices wholeChoices();
// 1 to 8, 4 shown as "4 (recommended)".
Choices cloudLaneChoices();
// "1 GB", "2 GB", "5 GB", "10 GB", "No limit".
Choices capChoices();

// The index of the choice holding `value`. A value none of them holds (a
// stored "scanLanes" of 3, say) is appended as one more item titled with its
// number, so the picker shows what the readers use without rewriting it.
struct Picked {
    Choices choices;
    int index = 0;
    bool operator==(const Picked&) const = default;
};
Picked pick(Choices choices, const SettingValue& value);

// The value stored for a look.
SettingValue lookValue(Look look);

// Labels and help lines.
namespace text {
QString lookHelp();
// The review help with the two menu keys as the desktop writes them
// ("Ctrl+Y", "Ctrl+Backspace").
QString reviewHelp(const QString& yesKey, const QString& clearKey);
QString scanningHelp();
QString dropboxHelp();
QString advancedHelp();
QString keptSoundHelp();
}  // namespace text

// The help line under the whole-video allowance: the fixed text, today's
// bytes when above 0 and the totals so far when a video was read whole.
// `networkChecked`: whether whole reads are held back on a metered network
// (its promise is made only then).
QString wholeVideoHelp(qint64 bytesToday, qint64 filesSoFar, qint64 bytesSoFar, bool networkChecked);

// Work an edit sets off at once, besides writing the key.
enum class Reaction {
    applyLook,        // the new look, at once
    queueICloudClips, // iCloud fetching turned on
    queueWovenVideos, // the allowance opened from off: woven videos again, then a scan
    planComeback,     // automatic scans either way: plan the comeback (unless a scan runs)
};
// The reaction to the user's edit of `key` from `before` to `after`; none for
// an edit that only writes its key.
// `before` is the value the form showed.
std::optional<Reaction> reactionTo(const QString& key, const SettingValue& before, const SettingValue& after);

}  // namespace sonark::settingsform
