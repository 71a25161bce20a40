#pragma once

// What following a line of a Home card asks the application model to do.
// The cards only say which link a line carries; the model carries it out.
// A plain value; equal when kind and payload are equal.

#include <QString>

#include <optional>

namespace sonark::HomeCards {

struct Link {
    // In the order the Home cards declare them.
    enum class Kind {
        screen,              // show the screen named by `screen`
        suggestions,         // the release suggestions of the folder in `folder`, or of all folders
        scanNow,             // a scan asked for by the user (nothing while one runs)
        pause,               // pause the running scan
        resume,              // resume the paused scan
        connectDropbox,      // the Dropbox sign-in, asked from Home
        addTracks,           // the open panel for track folders
        addFootage,          // the open panel for footage folders
        addPhotos,           // add the photo library as a footage source
        addDropbox,          // the Dropbox screen with its folder browser open
        addLink,             // the add-a-link sheet, empty
        report,              // the save panel for the report of everything
        exportClips,         // the export sheet for everything
        ruleUndone,          // review the folder releases the folder rule undid
        putRuleUndoneBack,   // restore those folder releases
        addTracksLeft,       // add the tracks not added yet from the track folders
        openPhotosSettings,  // the photo library's privacy settings
        askICloud,           // ask whether clips kept only in iCloud may be downloaded
        openFirstFind,       // end the first-run path and open the newest find
        finishPath,          // end the first-run path without a find
        revealData,          // show the library file in the file manager
        pauseUpgrade,        // pause the re-match after an engine change
        resumeUpgrade,       // resume it
        reviewCopies,        // the near-copies review at its first group
    };
    static constexpr int kindCount = 24;

    Kind kind = Kind::screen;
    // screen: the screen's name as the journal writes it ("home", "found",
    // "new", …); `id` its payload (the artist of found, the release of release).
    QString screen;
    std::optional<QString> id;
    // suggestions: the track folder's key; none: every folder.
    std::optional<QString> folder;

    static Link to(QString screenName, std::optional<QString> id = std::nullopt) {
        Link link;
        link.screen = std::move(screenName);
        link.id = std::move(id);
        return link;
    }
    static Link suggestions(std::optional<QString> folder) {
        Link link;
        link.kind = Kind::suggestions;
        link.folder = std::move(folder);
        return link;
    }
    // A link without payload.
    static Link of(Kind kind) {
        Link link;
        link.kind = kind;
        return link;
    }

    bool operator==(const Link&) const = default;

    // The case's name ("screen", "scanNow", "export", …).
    QString name() const;
};

}  // namespace sonark::HomeCards
