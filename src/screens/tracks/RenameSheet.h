#pragma once

// The artist-and-release sheet over the Tracks screen: it opens with the
// names the chosen tracks share, and Save passes the fields on trimmed (a
// blank field keeps each track's name). Escape closes it and changes nothing;
// Return saves.
#include "screens/kit/Sheet.h"

#include <QSet>
#include <QString>

class QLineEdit;
class QPushButton;

namespace sonark {

class AppModel;

class RenameSheet final : public kit::Sheet {
    Q_OBJECT
public:
    RenameSheet(AppModel& model, QSet<QString> ids, QWidget* parent);

    QLineEdit* artistField() const { return artist_; }
    QLineEdit* releaseField() const { return release_; }
    QPushButton* saveButton() const { return save_; }

private:
    void save();

    AppModel& model_;
    QSet<QString> ids_;
    QLineEdit* artist_;
    QLineEdit* release_;
    QPushButton* save_;
};

}  // namespace sonark
