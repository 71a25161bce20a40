/*
 * Builds the sheet's widgets in the constructor and turns its fields into one rename call on the
 * model. The logic half in sonark::tracks works out the opening texts and the saved arguments,
 * while this class holds the chosen ids between opening and Save. Save hands the rename to the
 * model first, then accepts the dialog.
 */
#include "screens/tracks/RenameSheet.h"

#include "model/AppModel.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/tracks/logic/CatalogRows.h"
#include "screens/tracks/logic/RenameFields.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace sonark {

RenameSheet::RenameSheet(AppModel& model, QSet<QString> ids, QWidget* parent)
    : kit::Sheet(parent), model_(model), ids_(std::move(ids)) {
    setObjectName(QStringLiteral("renameSheet"));
    setWindowTitle(QStringLiteral("Artist and release"));
    setFixedWidth(tracks::RenameSheet::width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(kit::plainLabel(QStringLiteral("Artist and release"), kit::displayFont(22), Palette::ink, this));
    QLabel* line = kit::plainLabel(tracks::RenameSheet::forLine(ids_.size()), kit::font(12), Palette::inkMuted, this);
    line->setWordWrap(true);
    column->addWidget(line);

    // Read from ids_ because the constructor's own ids was moved from above. The callback borrows
    // model by reference, which is enough since prefill uses it only during this call.
    const tracks::RenameSheet::Fields start = tracks::RenameSheet::prefill(
        ids_, model_.tracks(), model_.releaseOfTrack, [&model](const QString& id) { return model.releaseGroup(id); });
    artist_ = new QLineEdit(start.artist, this);
    artist_->setObjectName(QStringLiteral("artist"));
    artist_->setPlaceholderText(QStringLiteral("Artist"));
    release_ = new QLineEdit(start.release, this);
    release_->setObjectName(QStringLiteral("release"));
    release_->setPlaceholderText(QStringLiteral("Release"));
    column->addWidget(artist_);
    column->addWidget(release_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new kit::KitButton(QStringLiteral("Cancel"), kit::SecondaryButtonStyle{}, this);
    save_ = new kit::KitButton(QStringLiteral("Save"), kit::PrimaryButtonStyle{}, this);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    setDefaultButton(save_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &RenameSheet::save);
}

void RenameSheet::save() {
    const tracks::RenameSheet::Arguments arguments =
        tracks::RenameSheet::arguments({artist_->text(), release_->text()});
    // The catalog is read again here, so an id whose track has left it since the sheet opened
    // drops out. A blank field arrives as no value, not as an empty name.
    model_.renameTracks(tracks::inCatalogOrder(model_.tracks(), ids_), arguments.artist, arguments.release);
    accept();
}

}  // namespace sonark
