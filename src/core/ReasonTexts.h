#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace sonark {

// Every reason text stored on a video that was skipped, held back or gave up,
// in one place. The Not Read screen sorts videos into groups by comparing these
// texts word for word, and the index decides from them whether a reason passes
// by itself; a text that is written in one place and compared in another must
// come from here, or a change of wording silently moves videos between groups.
//
// A stored text outlives the program version that wrote it, so the wordings
// that older libraries hold (marked "written by older libraries") stay here
// for the readers that must still recognise them; nothing writes them any more.
// None of these texts depends on the user's language.
namespace ReasonText {

// --- Held back until something changes on the user's side ------------------

inline constexpr QStringView dropboxNotConnected = u"Dropbox isn't connected. Connect it in Footage to scan it.";
inline constexpr QStringView onlineOnlyInDropbox = u"Online only in Dropbox. Make it available offline to scan it.";
inline constexpr QStringView onlineOnly = u"Online only. Download it in the file manager to scan it.";
// Written by older libraries.
inline constexpr QStringView onlineOnlyInFinder = u"Online only. Download it in Finder to scan it.";
// Every online-only reason begins so.
inline constexpr QStringView onlineOnlyStart = u"Online only";
// The reasons that mean a video's content is only online, so it is read
// through Dropbox when it can be rather than left out. The first is what a
// placeholder of a Dropbox folder here gets. "Empty file (0 bytes)." is not one.
const QStringList& onlineOnlyReasons();
inline constexpr QStringView stillCopying = u"Still being copied. It is read when the copy is finished.";
inline constexpr QStringView iCloudOnly = u"In iCloud only. Allow iCloud downloads in Settings to scan it.";
inline constexpr QStringView notChosen = u"Not chosen. Tick it on the link's row to read it.";

// --- Formats our decoder does not open -----------------------------------

// A format reason begins so, the file's extension following the dot.
inline constexpr QStringView cantOpenStart = u"Sonark can't open .";
// Written by older libraries.
inline constexpr QStringView cantOpenStartMacOS = u"macOS can't open .";
// "Sonark can't open .mkv video. Convert it to .mp4 or .mov to scan it.": the
// extension is written in lower case.
QString cantOpen(const QString& extension);

// --- Dropbox videos whose sound cannot be read on its own ----------------

// Every refusal of the remote sound reader that a download would cure ends so.
inline constexpr QStringView downloadToScanEnd = u"Download it to scan it.";
// A Dropbox video in a format our decoder opens only on disk: reading its
// sound from Dropbox needs an MP4 or QuickTime index. "Sonark reads .mkv
// videos only from this computer, not from Dropbox. Download it to scan it.";
// the extension is written in lower case.
QString dropboxCantRead(const QString& extension);
inline constexpr QStringView woven =
    u"Its sound and picture are woven too finely to read the sound alone from Dropbox. Download it to scan it.";
inline constexpr QStringView linkWholeRead =
    u"Its sound can't be read alone through a link. Reading it means downloading the whole video once, from the "
    u"sender's Dropbox: Read It on the link's row does that.";
// A fixed "2 GB" rather than the byte formatter of the user's language: the
// stored text must read the same after a change of language to be recognised.
inline constexpr QStringView linkTooBig =
    u"Its sound can't be read alone through a link, and at over 2 GB the video is too big to read whole. Ask the "
    u"sender for the file itself, or to share the folder with your Dropbox: Sonark reads it there.";

// --- Nothing to read -------------------------------------------------------

inline constexpr QStringView noSound = u"No sound in this video.";
inline constexpr QStringView emptyFile = u"Empty file (0 bytes).";
inline constexpr QStringView goneFromPhotos = u"No longer in the Photos library.";

// --- Reads that failed -----------------------------------------------------

inline constexpr QStringView damaged = u"Sonark can't read the sound in this file. It may be damaged.";
// Written by older libraries.
inline constexpr QStringView damagedMacOS = u"macOS can't read the sound in this file. It may be damaged.";
inline constexpr QStringView stoppedTwice =
    u"Stopped Sonark twice while reading, so it is skipped. Try Again reads it once more.";
// Written by the scan on this system: adding a folder again grants nothing here.
inline constexpr QStringView noPermissionLinux =
    u"No permission to read this file. Change that in the file manager (Properties › Permissions), then Try Again.";
// Written by older libraries.
inline constexpr QStringView noPermission = u"No permission to read this file. Add its folder again.";
inline constexpr QStringView interrupted = u"Reading was interrupted. It is tried again on the next scan.";
inline constexpr QStringView notFound = u"Not found. The file moved, or its drive is unplugged.";
inline constexpr QStringView iCloudStalled =
    u"iCloud stopped sending this clip several times while it downloaded. It is tried again on the next scan.";
inline constexpr QStringView dropboxSilent =
    u"Dropbox sent nothing for a minute while this video's sound was read. It is tried again on the next scan.";
inline constexpr QStringView dropboxCrawling =
    u"Dropbox sent almost nothing for two minutes while this video's sound was read. It is tried again on the next "
    u"scan.";

// "Reading took over 900 s. It is tried again on the next scan.": the whole
// seconds between the two pieces. Older libraries hold other endings after the
// same start; every text with that start counts as a read that took too long.
inline constexpr QStringView tooSlowStart = u"Reading took over";
inline constexpr QStringView tooSlowEnd = u" s. It is tried again on the next scan.";
// "Reading this video's sound from Dropbox took over 2 hours, so it was
// stopped. It is tried again on the next scan.": the length in words between.
inline constexpr QStringView dropboxTooLongStart = u"Reading this video's sound from Dropbox took over ";
inline constexpr QStringView dropboxTooLongEnd = u", so it was stopped. It is tried again on the next scan.";

// The "three times" forms that a passing reason becomes when the video is skipped.
inline constexpr QStringView tooSlowThreeTimes =
    u"Reading took too long three times, so it is skipped. Copy it to an internal drive and Try Again.";
inline constexpr QStringView interruptedThreeTimes =
    u"Reading was interrupted three times, so it is skipped. Try Again reads it once more.";
inline constexpr QStringView iCloudStalledThreeTimes =
    u"iCloud stopped sending this clip on three scans, so it is skipped. Try Again reads it once more.";
inline constexpr QStringView dropboxSilentThreeTimes =
    u"Dropbox sent nothing three times while this video's sound was read, so it is skipped. Try Again reads it once "
    u"more.";
inline constexpr QStringView dropboxCrawlingThreeTimes =
    u"Dropbox sent almost nothing three times while this video's sound was read, so it is skipped. Try Again reads "
    u"it once more.";
inline constexpr QStringView dropboxTooLongThreeTimes =
    u"Reading this video's sound from Dropbox took too long three times, so it is skipped. Try Again reads it once "
    u"more.";

// --- Problems stored on a source ------------------------------------------

// The folder walker's unreadable-folder problems begin so; the place follows
// ("this folder", "2 folders inside this one"). The Home cards read the kind
// of problem back from these beginnings.
inline constexpr QStringView folderNotAllowedStart = u"Sonark isn't allowed to read ";
inline constexpr QStringView folderNoPermissionStart = u"This account has no permission to read ";
inline constexpr QStringView folderDriveErrorStart = u"The system couldn't read ";
// Written by older libraries.
inline constexpr QStringView folderDriveErrorStartMacOS = u"macOS couldn't read";
// The place of a problem that lies in folders below the source's own.
inline constexpr QStringView insideThisOne = u"inside this one";
// A listing that could not open the folder at all.
inline constexpr QStringView driveUnplugged = u"Can't open this folder. Is the drive plugged in?";
inline constexpr QStringView shareGone = u"Can't open this folder. Is its network share connected?";

}  // namespace ReasonText

}  // namespace sonark
