/*
 * Shows the files left out of one source, in sections, and lets the user add them anyway. Model
 * changes lead to refresh(), which makes a view from the files and the asked_ marks and hands it
 * to LeftOutRows; that flattens it into one list, which the delegate measures, paints and tests
 * for clicks. The buttons and Return end in add(), which marks the files, calls the model and
 * refreshes. Row buttons are painted rather than being widgets, so painting and clicking have to
 * compute the same rectangles.
 */
#include "screens/commands/LeftOutSheet.h"

#include "model/AppModel.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace sonark {

namespace left_out_sheet {

constexpr int sidePad = 20;
constexpr int buttonHeight = 24;

// These font functions serve both sizeHint and paint. A font changed in just one of the two would
// leave rows too short or too tall for their text.
QFont headingFont() { return kit::font(13, QFont::DemiBold); }
QFont explanationFont() { return kit::font(11); }
QFont nameFont() { return kit::font(12, QFont::Medium); }
QFont folderFont() { return kit::font(11); }
QFont reasonFont() { return kit::font(11); }
QFont buttonFont() { return kit::font(12, QFont::Medium); }

// Gives the place of a row's button to both paint and editorEvent. In a row 600 wide starting at
// 0, right() is 599; a text 60 wide makes a button 84 wide whose left edge is at 599 - 20 - 84 =
// 495.
QRect buttonRect(const QRect& row, const QString& text) {
    const int width = QFontMetrics(buttonFont()).horizontalAdvance(text) + 24;
    return QRect(row.right() - sidePad - width, row.center().y() - buttonHeight / 2, width, buttonHeight);
}

void paintButton(QPainter& p, const QRect& rect, const QString& text, bool enabled) {
    p.save();
    p.setOpacity(enabled ? 1.0 : 0.5);
    QPainterPath path;
    // The half-pixel inset puts the 1 px outline on whole pixels, so it stays sharp and inside the
    // rectangle.
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.fillPath(path, kit::colour(Palette::card));
    p.setPen(QPen(kit::colour(Palette::hairline), 1));
    p.drawPath(path);
    p.setPen(kit::colour(Palette::ink));
    p.setFont(buttonFont());
    p.drawText(rect, Qt::AlignCenter, text);
    p.restore();
}

// Paints the rows and turns clicks on their buttons into the sheet's adds.
class Delegate final : public QStyledItemDelegate {
public:
    // Both pointers are borrowed. The sheet is the parent and deletes the delegate, and the rows
    // are a child of the sheet as well.
    Delegate(LeftOutRows* rows, LeftOutSheet* sheet) : QStyledItemDelegate(sheet), rows_(rows), sheet_(sheet) {}

    // Computes heights that paint relies on, so the paddings, fonts and line counts here have to
    // change together with those in paint.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& entry = rows_->entry(index.row());
        // The option may come without a width, and wrapped text cannot be measured without one, so
        // a width close to the sheet's own stands in.
        const int width = option.rect.width() > 0 ? option.rect.width() : LeftOutSheet::sheetSize.width() - 40;
        switch (entry.kind) {
        case LeftOutRows::Kind::heading: return {width, 38};
        case LeftOutRows::Kind::explanation: {
            const QString text = rows_->view().sections[entry.section].explanation;
            // The rectangle is 1000 tall merely to give wrapping room; the height used is that of
            // the wrapped text.
            const QRect bound = QFontMetrics(explanationFont())
                                    .boundingRect(QRect(0, 0, width - 2 * sidePad, 1000), Qt::TextWordWrap, text);
            return {width, bound.height() + 6};
        }
        case LeftOutRows::Kind::file: {
            const LeftOutView::Row& row = rows_->view().sections[entry.section].rows[entry.file];
            // With font heights of 15, 13 and 13, a folder and a one-line reason, this comes to 8
            // + 15 + 15 + 15 = 53, and 59 with the closing 6. A name alone gives 29 and is raised
            // to 40.
            int height = 8 + QFontMetrics(nameFont()).height();
            if (!row.folder.isEmpty()) height += 2 + QFontMetrics(folderFont()).height();
            if (row.reason) height += 2 + std::min(2, lineCount(*row.reason, width)) * QFontMetrics(reasonFont()).height();
            return {width, std::max(height + 6, 40)};
        }
        }
        return {width, 30};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const auto& entry = rows_->entry(index.row());
        const LeftOutView::Section& section = rows_->view().sections[entry.section];
        const QRect r = option.rect;
        if (option.state & QStyle::State_Selected) p->fillRect(r, kit::colour(Palette::cardPressed));
        switch (entry.kind) {
        case LeftOutRows::Kind::heading: {
            QRect text = r.adjusted(sidePad, 6, -sidePad, 0);
            // The button is placed first and the heading gets what is left of the width, so a long
            // heading is elided before it runs under the button. The top inset of 6 has to match
            // the one in editorEvent.
            if (!section.addThese.isEmpty()) {
                const QRect button = buttonRect(r.adjusted(0, 6, 0, 0), section.addThese);
                paintButton(*p, button, section.addThese, true);
                text.setRight(button.left() - 10);
            }
            p->setFont(headingFont());
            p->setPen(kit::colour(Palette::ink));
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, p->fontMetrics().elidedText(section.heading, Qt::ElideRight, text.width()));
            break;
        }
        case LeftOutRows::Kind::explanation:
            p->setFont(explanationFont());
            p->setPen(kit::colour(Palette::inkMuted));
            p->drawText(r.adjusted(sidePad, 2, -sidePad, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, section.explanation);
            break;
        case LeftOutRows::Kind::file: {
            const LeftOutView::Row& row = section.rows[entry.file];
            // Moves leftwards as the button and then the size take their room; the name, folder
            // and reason share what remains.
            int right = r.right() - sidePad;
            if (!row.button.isEmpty()) {
                const QRect button = buttonRect(r, row.button);
                // A file already asked for keeps its button, but faded, and editorEvent ignores
                // clicks on it.
                paintButton(*p, button, row.button, !row.asked);
                right = button.left() - 10;
            }
            if (!row.size.isEmpty()) {
                QFont sizeFont = kit::font(11);
                sizeFont.setStyleHint(QFont::Monospace);
                p->setFont(sizeFont);
                p->setPen(kit::colour(Palette::inkFaint));
                const int w = p->fontMetrics().horizontalAdvance(row.size);
                p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, row.size);
                right -= w + 8;
            }
            const int left = r.left() + sidePad;
            // Keeps a usable width for eliding when the button and the size take nearly the whole
            // row.
            const int width = std::max(20, right - left);
            // The texts sit as a block in the middle of the row.
            int block = QFontMetrics(nameFont()).height();
            if (!row.folder.isEmpty()) block += 2 + QFontMetrics(folderFont()).height();
            if (row.reason) block += 2 + QFontMetrics(reasonFont()).height() * std::min(2, lineCount(*row.reason, r.width()));
            // In a row 59 high with a block of 45 the text starts 7 px down. The minimum of 3
            // keeps it off the top edge when the block fills the row.
            int y = r.top() + std::max(3, (r.height() - block) / 2);
            p->setFont(nameFont());
            p->setPen(kit::colour(Palette::ink));
            const int nameHeight = p->fontMetrics().height();
            // Eliding in the middle keeps both the start of the name and its extension readable.
            p->drawText(QRect(left, y, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(row.name, Qt::ElideMiddle, width));
            y += nameHeight + 2;
            if (!row.folder.isEmpty()) {
                p->setFont(folderFont());
                p->setPen(kit::colour(Palette::inkFaint));
                const int h = p->fontMetrics().height();
                // Eliding on the left keeps the end of the path, the part nearest to the file.
                p->drawText(QRect(left, y, width, h), Qt::AlignLeft | Qt::AlignVCenter,
                            p->fontMetrics().elidedText(row.folder, Qt::ElideLeft, width));
                y += h + 2;
            }
            if (row.reason) {
                p->setFont(reasonFont());
                p->setPen(kit::colour(Palette::inkMuted));
                // Room for two lines, the cap that sizeHint also uses; further lines are cut off.
                const int h = p->fontMetrics().height() * 2;
                p->drawText(QRect(left, y, width, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *row.reason);
            }
            break;
        }
        }
        p->restore();
    }

    // Acts on the release of the left button and returns true when a button was hit, so the view
    // treats the event as handled. Other events return false and keep their usual effect, such as
    // selecting the row.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() != Qt::LeftButton) return false;
        const auto& entry = rows_->entry(index.row());
        const LeftOutView::Section& section = rows_->view().sections[entry.section];
        if (entry.kind == LeftOutRows::Kind::heading && !section.addThese.isEmpty() &&
            buttonRect(option.rect.adjusted(0, 6, 0, 0), section.addThese).contains(click->position().toPoint())) {
            // The add can rebuild the rows, and `entry` and `section` refer into them, so neither
            // may be read after this call. The same holds for `row` in the file case below.
            sheet_->addSection(entry.section);
            return true;
        }
        if (entry.kind == LeftOutRows::Kind::file) {
            const LeftOutView::Row& row = section.rows[entry.file];
            if (!row.button.isEmpty() && !row.asked && buttonRect(option.rect, row.button).contains(click->position().toPoint())) {
                sheet_->addFile(entry.section, entry.file);
                return true;
            }
        }
        return false;
    }

private:
    // An estimate: 200 px are set aside for the button and the size, whatever their real widths.
    // At a row width of 600 the text is wrapped at 400; a bound 39 high with lines of 13 counts as
    // 3, which the callers cap at 2. The result is at least 1.
    static int lineCount(const QString& text, int width) {
        const QRect bound = QFontMetrics(reasonFont()).boundingRect(QRect(0, 0, std::max(100, width - 200), 1000),
                                                                    Qt::TextWordWrap, text);
        return std::max(1, bound.height() / std::max(1, QFontMetrics(reasonFont()).height()));
    }

    LeftOutRows* rows_;
    LeftOutSheet* sheet_;
};

}  // namespace left_out_sheet

// Lays the sections out as one flat list. Sections with two files and with none give heading,
// explanation, file, file, heading, explanation: six entries. Entries hold indexes into view_, so
// the two have to be replaced together, inside the reset.
void LeftOutRows::setView(const LeftOutView::View& view) {
    beginResetModel();
    view_ = view;
    entries_.clear();
    for (int s = 0; s < view_.sections.size(); ++s) {
        // Headings and explanations have no file, which -1 marks; it must not be used as an index
        // into the section's rows.
        entries_.append({Kind::heading, s, -1});
        entries_.append({Kind::explanation, s, -1});
        for (int f = 0; f < view_.sections[s].rows.size(); ++f) entries_.append({Kind::file, s, f});
    }
    endResetModel();
}

// A valid parent has no rows, as a flat list model requires.
int LeftOutRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

Qt::ItemFlags LeftOutRows::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Headings and explanations stay enabled but cannot be selected, so the selection rests on
    // files.
    return entries_.at(index.row()).kind == Kind::file ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QVariant LeftOutRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    const Entry& entry = entries_.at(index.row());
    const LeftOutView::Section& section = view_.sections[entry.section];
    // The custom roles are answered for any kind of entry, before the switch deals with the texts.
    if (role == kindRole) return static_cast<int>(entry.kind);
    if (role == sectionRole) return entry.section;
    if (role == rowRole) return entry.file;
    switch (entry.kind) {
    case Kind::heading:
        if (role == Qt::DisplayRole) return section.heading;
        if (role == Qt::AccessibleTextRole)
            return section.addThese.isEmpty() ? section.heading : section.heading + QStringLiteral(", ") + section.addTheseAccessible;
        break;
    case Kind::explanation:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return section.explanation;
        break;
    case Kind::file: {
        const LeftOutView::Row& row = section.rows[entry.file];
        if (role == Qt::DisplayRole) return row.name;
        if (role == Qt::AccessibleTextRole) {
            // Joins what the row shows into one spoken text, such as "a.wav, Masters, 3 MB"; empty
            // parts are skipped so that no stray commas are read out.
            QStringList parts{row.name};
            if (!row.folder.isEmpty()) parts << row.folder;
            if (row.reason) parts << *row.reason;
            if (!row.size.isEmpty()) parts << row.size;
            if (!row.buttonAccessible.isEmpty()) parts << row.buttonAccessible;
            return parts.join(QStringLiteral(", "));
        }
        // The hint goes away once the file has been asked for, because Return then does nothing.
        if (role == Qt::ToolTipRole && !row.button.isEmpty() && !row.asked)
            return QStringLiteral("Return adds this file anyway");
        break;
    }
    }
    return {};
}

LeftOutSheet::LeftOutSheet(AppModel& model, QString sourceID, QWidget* parent)
    : kit::Sheet(parent), model_(model), sourceID_(std::move(sourceID)) {
    setObjectName(QStringLiteral("leftOutSheet"));
    setFixedSize(sheetSize);
    setWindowTitle(QStringLiteral("Left Out"));
    setAutoFillBackground(true);
    kit::tint(this, Palette::canvas, QPalette::Window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QVBoxLayout();
    header->setContentsMargins(20, 18, 20, 12);
    header->setSpacing(6);
    header->addWidget(new kit::Eyebrow(QStringLiteral("Left out"), Palette::accent, this));
    title_ = kit::plainLabel({}, kit::displayFont(26), Palette::ink, this);
    title_->setObjectName(QStringLiteral("leftOutTitle"));
    title_->setAccessibleDescription(QStringLiteral("heading"));
    subtitle_ = kit::plainLabel({}, kit::font(13), Palette::inkMuted, this);
    subtitle_->setWordWrap(true);
    header->addWidget(title_);
    header->addWidget(subtitle_);
    layout->addLayout(header);

    auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        kit::tint(line, Palette::hairline, QPalette::Window);
        return line;
    };
    layout->addWidget(divider());

    auto* middle = new QWidget(this);
    stack_ = new QStackedLayout(middle);
    stack_->setStackingMode(QStackedLayout::StackOne);
    // Has to exist before the list and the delegate, which both take it.
    rows_ = new LeftOutRows(this);
    list_ = new QListView(middle);
    list_->setObjectName(QStringLiteral("leftOutList"));
    list_->setModel(rows_);
    list_->setItemDelegate(new left_out_sheet::Delegate(rows_, this));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Row heights differ with the kind of entry and its texts, so the view must ask for each size.
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    list_->setAccessibleName(QStringLiteral("Files left out"));
    list_->viewport()->setAutoFillBackground(true);
    kit::tint(list_->viewport(), Palette::panel, QPalette::Base);
    kit::tint(list_, Palette::panel, QPalette::Base);
    // Return on a file adds it anyway, as its button does.
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
        // Headings and explanations can be activated too and are ignored here; whether the file
        // may still be added is left to addFile.
        const auto& entry = rows_->entry(index.row());
        if (entry.kind == LeftOutRows::Kind::file) addFile(entry.section, entry.file);
    });
    empty_ = new kit::EmptyState(QStringLiteral("checkmark.circle.fill"), LeftOutView::emptyTitle, LeftOutView::emptyLine,
                                 middle);
    stack_->addWidget(list_);
    stack_->addWidget(empty_);
    layout->addWidget(middle, 1);
    layout->addWidget(divider());

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(10);
    showFolder_ = new kit::KitButton(LeftOutView::showFolderButton, kit::SecondaryButtonStyle{}, this);
    connect(showFolder_, &QPushButton::clicked, this, [this] {
        // The source is looked up at the click, not when the sheet opens, since it may have been
        // renamed or removed in between.
        if (const auto folder = model_.sourceRow(sourceID_)) model_.revealSource(*folder);
    });
    addAll_ = new kit::KitButton(QString(), kit::SecondaryButtonStyle{}, this);
    addAll_->setObjectName(QStringLiteral("addAll"));
    addAll_->setToolTip(LeftOutView::addAllHelp);
    connect(addAll_, &QPushButton::clicked, this, &LeftOutSheet::addAll);
    done_ = new kit::KitButton(LeftOutView::doneButton, kit::PrimaryButtonStyle{}, this);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    setDefaultButton(done_);
    footer->addWidget(showFolder_);
    footer->addStretch(1);
    footer->addWidget(addAll_);
    footer->addWidget(done_);
    layout->addLayout(footer);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    // These three fields are what refresh() reads from the model: the files, whether a job runs,
    // and the source's name.
    binding_->watch(&model_, &AppModel::changed, {AppField::leftOutTracks, AppField::runner, AppField::sources});
    // Set before the first refresh, so that a job already running when the sheet opens is noticed
    // when it ends.
    wasRunning_ = model_.runner().has_value();
    // Fills the labels, which were created empty, and the view that the choice of focus below
    // reads.
    binding_->refreshNow();
    // The keys start in the list (Return adds the chosen file); with nothing
    // listed, on Done.
    if (view().empty)
        done_->setFocus();
    else
        list_->setFocus();
}

// Brings the marks up to date first, then makes the view from them, then sets the widgets. Marks
// changed after the view is made would not show until the next refresh.
void LeftOutSheet::refresh() {
    const auto all = model_.leftOutTracks();
    const auto found = all.find(sourceID_);
    // A source with no entry in the map counts as having no files left out, which leads to the
    // empty state.
    const QList<CatalogImporter::LeftOut> files = found != all.end() ? found->second : QList<CatalogImporter::LeftOut>{};
    // A new list keeps the marks of files still waiting to be added; the end
    // of the running job clears them all.
    if (files != lastFiles_) asked_ = LeftOutView::keepAsked(asked_, files);
    lastFiles_ = files;
    const bool running = model_.runner().has_value();
    // Reacts to the change from running to idle, not to being idle: a mark set before the job has
    // started must survive a refresh. After the job, a file still listed can be asked for again.
    if (wasRunning_ && !running) asked_.clear();
    wasRunning_ = running;

    const auto folder = model_.sourceRow(sourceID_);
    const LeftOutView::View view = LeftOutView::make(files, asked_, folder ? std::optional<QString>(folder->name) : std::nullopt);
    // Setting a view resets the list model, which drops the selection, so an equal view is not set
    // again.
    if (view != rows_->view()) rows_->setView(view);
    title_->setText(view.title);
    title_->setAccessibleName(view.title);
    subtitle_->setText(view.subtitle);
    stack_->setCurrentWidget(view.empty ? static_cast<QWidget*>(empty_) : list_);
    showFolder_->setVisible(view.showsFolder);
    // An empty label means there is nothing for this button to add, so it is hidden.
    addAll_->setVisible(!view.addAll.isEmpty());
    addAll_->setTitle(view.addAll);
}

// The common end of the three ways to add. An empty list returns before the model is called, so a
// click with nothing waiting has no effect.
void LeftOutSheet::add(const QList<CatalogImporter::LeftOut>& files) {
    if (files.isEmpty()) return;
    // Marks go by relative path and are set before the model is called, so a refresh during that
    // call already shows them. The refresh at the end fades the buttons even if the model reports
    // no change.
    for (const CatalogImporter::LeftOut& file : files) asked_.insert(file.relPath);
    model_.addAnyway(files, sourceID_);
    refresh();
}

void LeftOutSheet::addFile(int section, int file) {
    // value() gives a default row for an index out of range instead of reading past the list. It
    // returns a copy, which this reference keeps alive.
    const LeftOutView::Row& row = view().sections.value(section).rows.value(file);
    // Return reaches this method without the button test in editorEvent, so files that cannot be
    // added or were already asked for are turned away here.
    if (!row.addable || row.asked) return;
    add({row.file});
}

// Takes the section's waiting files from the current view; an index out of range gives an empty
// section, and add() then does nothing.
void LeftOutSheet::addSection(int section) { add(view().sections.value(section).waiting); }

void LeftOutSheet::addAll() { add(view().waiting); }

}  // namespace sonark

#include "moc_LeftOutSheet.cpp"
