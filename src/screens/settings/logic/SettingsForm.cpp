/*
 * Holds the settings form's decisions apart from its widgets: the values it starts from, the rows
 * it shows, the choices and help texts it offers, and the work an edit sets off. Values::read()
 * supplies a fallback for each key; a list from one of the choice functions goes through pick()
 * with the current value to find the entry to show. After an edit, reactionTo() compares the old
 * and new values and only names the work, which is left to the caller.
 */
#include "screens/settings/logic/SettingsForm.h"

#include "dropbox/WholeSpan.h"
#include "foundation/Wording.h"

#include <QLocale>

#include <algorithm>

namespace sonark::settingsform {

Values Values::read(const SettingsStore& settings) {
    Values v;
    v.look = look::saved(settings);
    v.advance = settings.boolValue(key::advance, true);
    const QString handout = settings.text(key::handout, QStringLiteral("moment"));
    // Any stored text other than "whole" counts as "moment", so the form has just these two cases
    // to handle.
    v.handout = handout == QStringLiteral("whole") ? handout : QStringLiteral("moment");
    v.lanes = settings.integer(key::lanes, 0);
    v.maxHours = settings.doubleValue(key::maxHours, 4.0);
    v.autoScan = settings.boolValue(key::autoScan, true);
    v.iCloud = settings.boolValue(key::iCloud, false);
    v.easy = settings.boolValue(key::easy, false);
    // Read through WholeSpan, as FullReadOffer does, so the picker and the offer's explanation
    // rest on the same number.
    v.wholeGB = WholeSpan::gigabytesPerDay(settings);
    v.cloudLanes = settings.integer(key::cloudLanes, 4);
    v.capGB = settings.integer(key::capGB, 2);
    return v;
}

Visible visible(const Ports& ports) {
    Visible v;
    // The iCloud rows and the advanced section both concern Photos clips, so they come and go
    // together.
    v.iCloudRows = ports.photos;
    v.advancedSection = ports.photos;
    v.dropboxSection = ports.dropbox;
    v.connectionTest = ports.dropbox && ports.speedTest;
    // The kept sound is the sound of Dropbox videos: nothing to show without Dropbox.
    v.keptSoundPanel = ports.keptSound && ports.dropbox;
    return v;
}

int automaticLanes(int performanceCores) {
    // A core count of zero or less still gives two lanes.
    if (performanceCores < 1) return 2;
    // Two lanes more than the cores, up to ten: 4 cores give 6, 8 give 10, and 12 still give 10.
    return std::min(performanceCores + 2, 10);
}

namespace {

QString numberText(qint64 n) { return QLocale().toString(n); }

Choice intChoice(qint64 value, QString title) { return Choice{SettingValue(value), std::move(title)}; }

// Integers and doubles compare by number: a "maxHoursPerVideo" written as the
// integer 4 is the 4-hour choice.
std::optional<double> numberOf(const SettingValue& value) {
    if (const qint64* i = std::get_if<qint64>(&value)) return double(*i);
    if (const double* d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
}

bool sameValue(const SettingValue& a, const SettingValue& b) {
    const std::optional<double> x = numberOf(a);
    const std::optional<double> y = numberOf(b);
    if (x && y) return *x == *y;
    // Reached when at least one side is not a number. The variant's own comparison is false for
    // different types, so true never equals 1, nor the text "4" the number 4.
    return a == b;
}

// Names a value that has no ready-made title, for the extra entry pick() adds. Doubles get at most
// six significant digits in the user's locale.
QString titleOf(const SettingValue& value) {
    if (const qint64* i = std::get_if<qint64>(&value)) return numberText(*i);
    if (const double* d = std::get_if<double>(&value)) return QLocale().toString(*d, 'g', 6);
    if (const QString* s = std::get_if<QString>(&value)) return *s;
    if (const bool* b = std::get_if<bool>(&value)) return *b ? QStringLiteral("On") : QStringLiteral("Off");
    return {};
}

}  // namespace

Choices laneChoices(int performanceCores) {
    // Automatic is stored as 0, not as the number in its title, so the lane count can differ from
    // one computer to another. With 8 performance cores the title is "Automatic (10)".
    Choices choices{intChoice(0, QStringLiteral("Automatic (%1)").arg(automaticLanes(performanceCores)))};
    for (qint64 n : {1, 2, 4, 6, 8, 10, 12, 16}) choices.push_back(intChoice(n, numberText(n)));
    return choices;
}

Choices hourChoices() {
    // The values are doubles, the type Values::read() takes from this key.
    return {Choice{1.0, QStringLiteral("1 hour")}, Choice{2.0, QStringLiteral("2 hours")},
            Choice{4.0, QStringLiteral("4 hours")}, Choice{12.0, QStringLiteral("12 hours")}};
}

Choices wholeChoices() {
    // 0 turns whole reads off and -1 lifts the limit; the two must stay apart, because
    // reactionTo() treats leaving 0 as switching the feature on.
    Choices choices{intChoice(0, QStringLiteral("Off"))};
    for (qint64 gb : {10, 25, 50, 100}) choices.push_back(intChoice(gb, numberText(gb) + QStringLiteral(" GB a day")));
    choices.push_back(intChoice(-1, QStringLiteral("No limit")));
    return choices;
}

Choices cloudLaneChoices() {
    Choices choices;
    // The recommended 4 is also the fallback in Values::read(), so a form with nothing stored
    // shows it.
    for (qint64 n = 1; n <= 8; ++n)
        choices.push_back(intChoice(n, n == 4 ? QStringLiteral("4 (recommended)") : numberText(n)));
    return choices;
}

Choices capChoices() {
    Choices choices;
    for (qint64 gb : {1, 2, 5, 10}) choices.push_back(intChoice(gb, numberText(gb) + QStringLiteral(" GB")));
    // KeptSoundPanelText::capBytes() turns this negative value into no cap. Unlike wholeChoices(),
    // this list has no Off.
    choices.push_back(intChoice(-1, QStringLiteral("No limit")));
    return choices;
}

// Finds the entry for a value, and adds one when the list lacks it, so the picker shows what is
// really stored instead of a wrong choice. A stored 3 is not among the nine lane choices: it
// becomes a tenth, titled "3", at index 9. The index is therefore valid even for an empty list.
Picked pick(Choices choices, const SettingValue& value) {
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (sameValue(choices[i].value, value)) return Picked{std::move(choices), int(i)};
    Picked picked{std::move(choices), 0};
    picked.choices.push_back(Choice{value, titleOf(value)});
    picked.index = int(picked.choices.size()) - 1;
    return picked;
}

SettingValue lookValue(Look look) { return SettingValue(look::rawValue(look)); }

namespace text {

QString lookHelp() {
    return QStringLiteral("System follows this computer's own setting. Sonark's colours are the iPhone app's, in both.");
}

QString reviewHelp(const QString& yesKey, const QString& clearKey) {
    // One arg() call fills both places in a single pass, so a key name holding a percent mark and
    // a digit is not filled in again.
    return QStringLiteral(
               "In the lists and the sidebar, Y says yes, X says not it and U clears the answer (%1 and %2 work from "
               "the menu too, wherever the focus is but the search field). Moving on never starts the player: Space "
               "plays. A clip only in Dropbox shows its picture until you play it, and only what plays comes down.")
        .arg(yesKey, clearKey);
}

QString scanningHelp() {
    return QStringLiteral(
        "The first scan that finds clips only in iCloud asks whether to read them, with how much that downloads. On, "
        "Sonark asks Photos for the small version of each, which uses your connection; off, they are listed and "
        "skipped.");
}

QString dropboxHelp() {
    return QStringLiteral(
        "Dropbox gives each account so many requests a second. Sonark asks for as much as Dropbox gives and slows "
        "down by itself when Dropbox says it is busy. Easy on the connection keeps it to a few files at once, for a "
        "shared or slow connection.");
}

QString advancedHelp() {
    return QStringLiteral(
        "Photos clips only in iCloud download on lanes of their own, beside the files on this computer. One that "
        "sends nothing for 30 seconds is tried again at the end of the scan. Changes apply to the next scan.");
}

QString keptSoundHelp() {
    return QStringLiteral(
        "The sound of every Dropbox video read is kept here, about 2 MB a GB of video: a video read again (a new "
        "engine, a date that moved, Try Again) is read from it, with nothing asked of Dropbox. The least recently "
        "read goes first past the limit.");
}

}  // namespace text

QString wholeVideoHelp(qint64 bytesToday, qint64 filesSoFar, qint64 bytesSoFar, bool networkChecked) {
    QString line = QStringLiteral(
        "Some videos have their sound woven into the picture in thousands of slivers, so Dropbox gives it alone only "
        "a request at a time. Sonark streams each such video through memory once instead, takes its sound and keeps "
        "nothing else: the video never touches the disk.");
    if (networkChecked) line += QStringLiteral(" Never on a mobile or metered network, nor in Low Data Mode.");
    // Zero counts leave their sentence out, and the total so far depends on the file count alone.
    // Each added sentence brings its own leading space.
    if (bytesToday > 0) line += QStringLiteral(" Today: ") + byteCountText(bytesToday) + QLatin1Char('.');
    if (filesSoFar > 0)
        line += QStringLiteral(" So far: ") + numberText(filesSoFar) +
                (filesSoFar == 1 ? QStringLiteral(" video, ") : QStringLiteral(" videos, ")) + byteCountText(bytesSoFar) +
                QLatin1Char('.');
    return line;
}

std::optional<Reaction> reactionTo(const QString& key, const SettingValue& before, const SettingValue& after) {
    // Compared by number, so a rewrite of 4 as 4.0 sets off nothing. The branches below can rely
    // on a real change.
    if (sameValue(before, after)) return std::nullopt;
    if (key == key::look) return Reaction::applyLook;
    if (key == key::iCloud) {
        // Only switching on queues clips; switching off, or a value that is not a boolean, asks
        // for nothing.
        const bool* on = std::get_if<bool>(&after);
        return on && *on ? std::optional(Reaction::queueICloudClips) : std::nullopt;
    }
    if (key == key::wholeGB) {
        // Only leaving Off queues the videos: 0 to 25 or 0 to -1 does, 25 to 50 does not. The new
        // value cannot be 0 here, since equal values returned above.
        const std::optional<double> was = numberOf(before);
        return was && *was == 0 ? std::optional(Reaction::queueWovenVideos) : std::nullopt;
    }
    // Asked for in both directions, on and off.
    if (key == key::autoScan) return Reaction::planComeback;
    return std::nullopt;
}

}  // namespace sonark::settingsform
