/*
 * Builds two scrolling pages, one with the cards that start a clip export and a report, the other
 * with plain text about crew cards. Shared helpers make the headings, wrapped texts and cards. On
 * the first page the constructor creates and wires the buttons, then gives them to the cards. A
 * click goes to the model or to the saveReport callback, and a binding on the model's clips runs
 * refresh, which decides whether the buttons can be pressed.
 */
#include "screens/exports/ExportsScreen.h"

#include "model/AppModel.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/ShadedSymbol.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sonark {

namespace exports_screen {

// A wrapped label's height depends on the width it is given, so these texts belong in layouts that
// let them have the full width.
QLabel* wrappedText(const QString& text, int px, const Shade& shade, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, kit::font(px), shade, parent);
    label->setWordWrap(true);
    return label;
}

// The eyebrow and the title of a screen.
QVBoxLayout* header(const QString& eyebrow, const QString& title, QWidget* parent) {
    // The layout goes back without a parent: the caller has to add it to a layout of its own,
    // which then owns it, and may first append more lines under the title.
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new kit::Eyebrow(eyebrow, Palette::accent, parent));
    QLabel* heading = kit::plainLabel(title, kit::displayFont(34), Palette::ink, parent);
    // A QLabel has no heading role of its own for assistive tools, so the description says it.
    heading->setAccessibleDescription(QStringLiteral("heading"));
    heading->setWordWrap(true);
    header->addWidget(heading);
    return header;
}

// A card titled by a symbol and a name, its text and its button.
kit::Card* exportCard(const QString& symbol, const QString& name, const QString& text, kit::KitButton* button,
                      QWidget* parent) {
    auto* card = new kit::Card(16, parent);
    // The texts take the card's whole width, wrapped to the height they need.
    card->body()->setAlignment(Qt::Alignment());
    card->body()->setSpacing(10);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new kit::ShadedSymbol(symbol, Palette::ink, 20, card));
    title->addWidget(kit::plainLabel(name, kit::displayFont(20), Palette::ink, card), 1);
    card->body()->addLayout(title);
    card->body()->addWidget(wrappedText(text, 13, Palette::inkMuted, card));
    // Spare height goes here, above the button, so in a card taller than its content the button
    // stays at the bottom edge.
    card->body()->addStretch(1);
    auto* row = new QHBoxLayout;
    // The button comes ready-made from the caller, which keeps its pointer to enable it later; it
    // becomes the card's child once this row joins the card's body.
    row->addWidget(button);
    row->addStretch(1);
    card->body()->addLayout(row);
    return card;
}

}  // namespace exports_screen


ExportsScreen::ExportsScreen(AppModel& model, std::function<void()> saveReport, QWidget* parent)
    : QWidget(parent), model_(model), saveReport_(std::move(saveReport)) {
    setObjectName(QStringLiteral("exportsScreen"));
    kit::tint(this, Palette::canvas, QPalette::Window);
    // A plain child widget paints its own Window colour only with this on; the tint alone would
    // not show.
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the page follow the viewport's width, so the texts wrap again on a resize instead of
    // keeping a fixed width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    kit::tint(page, Palette::canvas, QPalette::Window);
    page->setAutoFillBackground(true);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(0);
    column_ = new QWidget(page);
    column_->setObjectName(QStringLiteral("exportsColumn"));
    column_->setMaximumWidth(columnWidth);
    // With stretch 1 against the spacer's 0, the column takes the width first, up to columnWidth;
    // only what is left beyond that goes to the spacer, which keeps the column at the leading
    // edge.
    pageRow->addWidget(column_, 1, Qt::AlignTop);
    pageRow->addStretch(0);
    scroll->setWidget(page);

    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    QVBoxLayout* header = exports_screen::header(QStringLiteral("Exports"), QStringLiteral("Clips and reports"), column_);
    // Added to the header's layout and not to the column, so it sits 4 below the title instead of
    // the column's 16.
    header->addWidget(exports_screen::wrappedText(QStringLiteral("Export the clips you found, or a report of them."), 13, Palette::inkMuted, column_));
    column->addLayout(header);

    export_ = new kit::KitButton(QStringLiteral("Export Clips…"), kit::PrimaryButtonStyle{}, column_);
    export_->setObjectName(QStringLiteral("exportClipsButton"));
    report_ = new kit::KitButton(QStringLiteral("Report for Everything…"), kit::SecondaryButtonStyle{}, column_);
    report_->setObjectName(QStringLiteral("reportButton"));
    connect(export_, &QPushButton::clicked, this, [this] { model_.openExport(ExportScope{ExportScope::Everything{}}); });
    connect(report_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a screen built without a callback ignores the
        // click.
        if (saveReport_) saveReport_();
    });
    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    cards->addWidget(exports_screen::exportCard(
                         QStringLiteral("film.stack"), QStringLiteral("Export Clips"),
                         QStringLiteral("The moment of each clip, 30 s from 5 s before the track comes in, at full quality, "
                                        "or the whole video. Each file named for its artist, track, night and camera file, "
                                        "in Release › Track folders, with a CSV beside them."),
                         export_, column_),
                     1);
    cards->addWidget(exports_screen::exportCard(
                         QStringLiteral("tablecells"), QStringLiteral("Report"),
                         QStringLiteral("A CSV of what was found for everything, a release or an artist: release, artist, "
                                        "track, answer, confidence, night, where the track comes in, the file. Never built "
                                        "from the screen: the search plays no part."),
                         report_, column_),
                     1);
    column->addLayout(cards);
    column->addWidget(exports_screen::wrappedText(
        QStringLiteral("Exports never write next to your footage: Sonark makes a folder where you choose. A clip only in "
                       "Dropbox exports its moment, fetching only its own bytes; its whole file is never downloaded."),
        12, Palette::inkFaint, column_));
    column->addStretch(1);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    // Set up after both buttons exist, because refresh uses their pointers unchecked. Clips are
    // the one field watched, as refresh reads nothing else from the model; the refreshNow that
    // follows sets the first state without waiting for a change.
    binding_->watch(&model_, &AppModel::changed, {AppField::clips});
    binding_->refreshNow();
}

void ExportsScreen::refresh() {
    // One clip is enough to enable both buttons; with none, both are off.
    const bool any = !model_.clips().isEmpty();
    export_->setEnabled(any);
    report_->setEnabled(any);
}

CrewScreen::CrewScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("crewScreen"));
    kit::tint(this, Palette::canvas, QPalette::Window);
    setAutoFillBackground(true);
    // In a scroll area like the exports screen, so the card's wrapped texts
    // take the height their width needs.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    kit::tint(page, Palette::canvas, QPalette::Window);
    page->setAutoFillBackground(true);
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addLayout(exports_screen::header(QStringLiteral("Crew"), QStringLiteral("Crew cards come to this computer later"), page));
    auto* card = new kit::Card(16, page);
    card->setMaximumWidth(cardWidth);
    // No alignment flag, as in exportCard, so the two texts can fill the card's width before they
    // wrap.
    card->body()->setAlignment(Qt::Alignment());
    card->body()->setSpacing(10);
    card->body()->addWidget(exports_screen::wrappedText(
        QStringLiteral("On the iPhone, a crew card carries your tracks' fingerprints, never their sound: friends with "
                       "Sonark scan their own videos with it and find your clips on their phones."),
        14, Palette::ink, card));
    card->body()->addWidget(exports_screen::wrappedText(
        QStringLiteral("Sending a card from this computer and answering the cards you get will be here, next to your "
                       "finds. Until then, make and answer cards in Sonark on your iPhone."),
        13, Palette::inkMuted, card));
    // At most 640 wide, kept to the leading edge.
    column->addWidget(card);
    // Takes the height left over, so the card stays directly under the header on a tall window.
    column->addStretch(1);
}

}  // namespace sonark

#include "moc_ExportsScreen.cpp"
