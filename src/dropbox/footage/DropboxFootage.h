#pragma once

// An added Dropbox folder as a footage source. Its videos come from the
// folder's saved listing (the listing run keeps it up to date); the source
// never walks Dropbox itself. The listed videos are divided three ways: those
// below a marker file or in another added Dropbox folder nested in this one
// are not this source's; those that a footage folder on this computer has on
// disk (a folder inside this computer's Dropbox folder, that folder itself, or
// one around it) are left to that folder's source and only counted; the rest
// become this source's rows, "d:" + source id + ":" + Dropbox file id.
//
// Opening a video reads only its sound: the kept sound of that version when
// there is one, else a read by byte ranges that is then kept.
//
// Threads: list and open block their caller (never the main thread); the
// split of the videos runs on the calling thread and reads the disk.

#include "core/Rows.h"
#include "dropbox/listing/DropboxListing.h"
#include "footage/DropboxRoots.h"
#include "footage/FootageSource.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark::dropbox {

class DropboxFolders;

class DropboxFootage final : public FootageSource {
public:
    // A footage folder on this computer that reaches into this Dropbox folder
    // through this computer's Dropbox folder.
    struct Cover {
        SourceRow source;
        DropboxRoots::Part part;

        bool operator==(const Cover&) const = default;
    };

    // How many of this folder's videos a footage folder has on disk, and how
    // many of those are online-only files there.
    struct Held {
        qint64 videos = 0;
        qint64 onlineOnly = 0;

        bool operator==(const Held&) const = default;
    };

    // The videos this source reads itself, in the order given, and per
    // footage-folder source id what it holds.
    struct Split {
        std::vector<DropboxListing::Video> own;
        std::map<QString, Held> held;
    };

    // How the source reaches the listings; each empty member takes the
    // program's: the listing run over the client's folder calls, and the
    // saved listing files.
    struct Listings {
        // Brings the listing of the folder key up to date and gives it
        // (folder as written in its source, "" the whole Dropbox); throws the
        // run's failure.
        std::function<DropboxListing::State(const QString& key, const QString& folder, std::stop_token stop)> list;
        // The usable saved listing of the key; none when there is none.
        std::function<std::optional<DropboxListing::State>(const QString& key)> load;
    };

    // `nested`: normalised folders of the other enabled Dropbox sources inside
    // this one (nestedFolders); `others`: the library's other sources (none
    // when made only to open a job); `dropboxWait`: list the folder now and
    // wait for it, or take the saved listing as saved.
    DropboxFootage(SourceRow row, QSet<QString> nested, std::vector<SourceRow> others, FootageServices services,
                   bool dropboxWait, Listings listings = {});

    // The source the footage factory makes for a row.
    static std::unique_ptr<FootageSource> make(const SourceRow& row, const std::vector<SourceRow>& others,
                                               bool dropboxWait, const FootageServices& services);
    // The factory's maker over these services (FootageServices::dropboxFolder).
    static SourceMaker maker(FootageServices services);

    // A listing with what the footage folders on this computer hold of it.
    struct Walk {
        FootageListing listing;
        std::map<QString, Held> held;
        std::vector<Cover> covers;
    };
    // Throws DropboxListing::NotYet (connected, not waiting, no usable saved
    // listing), DropboxFailure notConnected (not connected, no saved listing),
    // or the listing run's failure as it came when nothing is saved.
    Walk walk(std::stop_token stop);
    FootageListing list(std::stop_token stop) override;
    // Throws FileError 260 for a job of another source, else the read's
    // failure unchanged. `allowNetwork` changes nothing: without kept sound
    // the video is read from Dropbox.
    OpenedVideo open(const ScanJob& job, bool allowNetwork, std::stop_token stop,
                     const FetchContext* fetch = nullptr) override;

    // The normalised folders of the other enabled Dropbox sources that lie
    // inside the row's folder.
    static QSet<QString> nestedFolders(const SourceRow& row, const std::vector<SourceRow>& others);
    // This source's videos in a listing, in the listing's map order.
    std::vector<DropboxListing::Video> videos(const DropboxListing::State& state) const;
    // The footage folders among `sources` that reach this folder, in source
    // order and, within one source, in the order of its parts.
    std::vector<Cover> covers(const std::vector<SourceRow>& sources, const QStringList& roots) const;
    // Divides the videos between this source and the footage folders that
    // hold them on disk.
    static Split split(const std::vector<DropboxListing::Video>& videos, const std::vector<Cover>& covers);
    // The rows of this source's own videos, sorted by Dropbox path.
    std::vector<IndexWalk::Found> foundRows(const std::vector<DropboxListing::Video>& own, bool offline) const;

    // The sentence naming the footage folders through which this folder is
    // read, with their counts when `held` is given; none when there is
    // nothing to say.
    static std::optional<QString> readThroughText(const std::optional<std::map<QString, Held>>& held,
                                                  const std::vector<Cover>& covers);
    static QString coverText(const Cover& cover);
    static QString onlineText(qint64 videos, qint64 onlineOnly);

    const SourceRow& row() const { return row_; }

private:
    QStringList roots() const;

    SourceRow row_;
    QSet<QString> nested_;
    std::vector<SourceRow> others_;
    FootageServices services_;
    bool dropboxWait_ = false;
    Listings listings_;
};

// The folder of a Dropbox source: "" for the whole Dropbox ("/" or empty),
// else its path as stored.
QString dropboxFolder(const SourceRow& row);

}  // namespace sonark::dropbox
