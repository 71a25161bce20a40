#pragma once

// The Footage screen, whole or one of its parts (Dropbox, folders, Photos,
// links): the header with its buttons, the near copies, the Dropbox cards,
// the footage folders, the Photos library, the shared links, the row to the
// videos not read and the track folders. Cards are kept by source id, so a
// refresh that changes only counts keeps every card. The "checked … ago"
// texts are written again each minute while the screen is shown.
#include "model/Runtime.h"
#include "screens/footage/logic/FootageLayout.h"
#include "screens/footage/SourceCard.h"
#include "screens/kit/ViewBinding.h"
#include "screens/player/Thumbnail.h"

#include <QScrollArea>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace sonark {

class AppModel;
class CopiesSection;
class DropboxStatusCard;
namespace kit {
class Eyebrow;
class KeyedCards;
class KitButton;
}  // namespace kit
namespace footage {
class SurfaceBox;
}

class FootageView final : public QScrollArea {
    Q_OBJECT
public:
    // What the screen's host supplies.
    struct Hosts {
        SourceCard::WallClock now;             // empty: the system's clock
        std::function<void()> addFolders;      // "Add Footage Folder…"
        std::function<void()> addLink;         // "Add a Dropbox Link…"
        std::function<void()> connectDropbox;  // empty: the model's sign-in
        ThumbnailSource thumbnails;
    };
    // The Dropbox folders card and the shared-links section come from the
    // Dropbox screens when they are there (registered once, at start).
    using DropboxFoldersFactory = std::function<QWidget*(AppModel& model, QWidget* parent)>;
    using LinksFactory = std::function<QWidget*(AppModel& model, bool alone, QWidget* parent)>;
    static void registerDropboxFolders(DropboxFoldersFactory factory);
    static void registerLinksSection(LinksFactory factory);

    FootageView(AppModel& model, std::optional<FootagePart> only, Hosts hosts = {}, QWidget* parent = nullptr);

    const FootageLayout& layout() const { return layout_; }
    SourceCard* card(const QString& sourceID) const;
    void refresh();
    // How many refreshes the screen's binding ran (tests).
    int refreshes() const { return binding_->refreshes(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend struct FootageViewSteps;
    QWidget* makeCard(const QString& id);
    void refreshCards();

    AppModel& model_;
    std::optional<FootagePart> only_;
    Hosts hosts_;
    FootageLayout layout_;
    kit::Shown<FootageLayout> shown_;
    std::optional<TaskHandle> ticking_;

    kit::Eyebrow* eyebrow_;
    QLabel* title_;
    kit::KitButton* addPhotos_;
    kit::KitButton* addFolder_;
    kit::KitButton* addLink_;
    CopiesSection* copies_ = nullptr;
    DropboxStatusCard* dropboxCard_ = nullptr;
    QWidget* dropboxFolders_ = nullptr;
    QWidget* folders_;
    kit::Eyebrow* foldersEyebrow_;
    footage::SurfaceBox* emptyFolders_;
    kit::KeyedCards* folderCards_;
    QWidget* photos_;
    kit::Eyebrow* photosEyebrow_;
    kit::KeyedCards* photosCard_;
    footage::SurfaceBox* photosBox_;
    QLabel* photosText_;
    kit::KitButton* photosAdd_;
    QWidget* links_ = nullptr;
    QPushButton* notRead_;
    QLabel* notReadText_;
    kit::Eyebrow* tracksEyebrow_;
    kit::KeyedCards* trackCards_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
