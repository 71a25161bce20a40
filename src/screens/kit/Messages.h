#pragma once

// Message boxes that show their texts as they are. QMessageBox guesses the
// format of its texts, and setting its format leaves the informative text
// guessing: a file named "<b>x</b>.mov" would turn bold, a "&" vanish.
#include <QMessageBox>

namespace sonark::kit {

// A box with `text` and `informative` shown as plain text; the caller adds
// buttons and opens it (open() for a sheet over a window).
QMessageBox* plainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                             const QString& informative = {});

// Adds a button whose title is plain text.
QPushButton* addPlainButton(QMessageBox* box, const QString& title, QMessageBox::ButtonRole role);

}  // namespace sonark::kit
