/*
 * Builds the settings form, keeps its controls in step with the settings store and turns the
 * user's edits into stored values and follow-up work. The constructor makes only the sections and
 * rows that the model's ports allow; refresh() then fills the controls from the store, at first
 * and after each watched change. An edit travels the other way: a control's signal reaches edit(),
 * directly or through picked(), which stores the value and asks SettingsActions for the work it
 * calls for. The optional controls stay null when their row is not built, so code that touches
 * them checks first.
 */
#include "screens/settings/SettingsView.h"

#include "dropbox/WholeSpan.h"
#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/finds/HandoutLine.h"
#include "screens/kit/logic/Texts.h"
#include "screens/settings/ConnectionTestPanel.h"
#include "screens/settings/KeptSoundPanel.h"
#include "screens/settings/SettingsActions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonark {

namespace form = settingsform;

// What each picker shows now, to turn a picked row back into its value.
struct SettingsView::Pickers {
    // Replaced whenever the matching box is filled, so that row i of the box is choices[i] here.
    form::Picked lanes, hours, whole, cloudLanes;
};

namespace settingsview {

// Spells the shortcut as the platform does, such as Ctrl+Y on Windows and Linux.
QString nativeKeys(QKeyCombination keys) { return QKeySequence(keys).toString(QKeySequence::NativeText); }

// Today's whole-read bytes as the allowance counts them.
qint64 wholeBytesToday(const std::shared_ptr<SettingsStore>& settings) {
    // The program's own store has a shared counter, which is asked directly. For another store a
    // short-lived counter is built over it, so the figure comes from the settings this form shows.
    if (settings.get() == &SettingsStore::shared()) return WholeSpan::Reads::shared().bytesToday();
    WholeSpan::Reads::Parts parts;
    parts.settings = settings;
    // Nothing listens to this short-lived counter, so its change callback does nothing.
    parts.changed = [] {};
    return WholeSpan::Reads(std::move(parts)).bytesToday();
}

// Refills a box from a list and selects its row. The box's signals are blocked meanwhile, since
// clearing and adding rows would announce index changes the user didn't make.
void fill(QComboBox* box, const form::Picked& picked) {
    const QSignalBlocker quiet(box);
    box->clear();
    for (const form::Choice& choice : picked.choices) box->addItem(choice.title);
    box->setCurrentIndex(picked.index);
}

// One segment of the appearance picker: the chosen one filled with the
// brand colour, so the choice reads at a glance in both looks (Fusion's
// checked button is a shade off its plain one).
class LookSegment final : public QPushButton {
public:
    explicit LookSegment(const QString& title) : QPushButton(title) {
        setCheckable(true);
        setMinimumWidth(72);
    }

protected:
    // Paints the whole button itself, in layers: the fill and its border, the focus ring, then the
    // title on top. The base class paints nothing here, so a further state, such as disabled,
    // would look like the plain one until it is drawn here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the one-pixel border falls on whole pixels: a width of
        // 72 gives an area from 0.5 to 71.5.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool chosen = isChecked();
        QColor fill = chosen ? kit::colour(Palette::brand) : kit::colour(isDown() ? Palette::cardPressed : Palette::card);
        // A factor of 115 divides the brightness by 1.15, so pressing the chosen segment shows
        // too.
        if (chosen && isDown()) fill = fill.darker(115);
        painter.setPen(chosen ? QPen(Qt::NoPen) : QPen(kit::colour(Palette::hairline), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(area, 7, 7);
        if (hasFocus()) {
            painter.setPen(QPen(kit::colour(Palette::accent, 0.6), 2));
            painter.setBrush(Qt::NoBrush);
            // One pixel further in, with the radius down from 7 to 6 to match, so the ring follows
            // the border's curve.
            painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 6, 6);
        }
        painter.setPen(chosen ? QColor(Qt::white) : kit::colour(Palette::ink));
        painter.setFont(font());
        // With this flag an ampersand in the title marks a mnemonic instead of being drawn, which
        // is why titles pass through kit::menuText first.
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
    }
};

}  // namespace settingsview

// Uses the actions it is given, as tests do to record the requests, or makes the standard ones
// over the model.
SettingsView::SettingsView(AppModel& model, std::shared_ptr<SettingsActions> actions, QWidget* parent)
    : QScrollArea(parent), model_(model),
      actions_(actions ? std::move(actions) : std::make_shared<SettingsActions>(model)),
      pickers_(std::make_unique<Pickers>()) {
    setObjectName(QStringLiteral("settingsForm"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumHeight(formMinHeight);
    setFixedWidth(formWidth + 2 * formInset + 12);  // the form, its insets and room for the scroll bar

    // Settled once, here: a port that becomes available later doesn't add its rows to a form
    // already built.
    visible_ = form::visible(form::Ports{model_.photoLibraryAvailable(), model_.services().dropbox->available(),
                                         model_.dropboxTestOffered(), model_.services().playback->available()});

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    content->setFixedWidth(formWidth + 2 * formInset);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(formInset, 16, formInset, 16);
    sections->setSpacing(14);

    // section() points this at the new section's card, so the rows added after such a call land in
    // that section.
    QVBoxLayout* body = nullptr;

    // Look
    sections->addWidget(section(QStringLiteral("Look"), body));
    {
        auto* row = new QHBoxLayout;
        row->addWidget(kit::plainLabel(QStringLiteral("Appearance"), kit::font(13), Palette::ink), 1);
        lookPicker_ = new QButtonGroup(this);
        lookPicker_->setExclusive(true);
        for (Look look : look::all) {
            const QString name = look::rawValue(look);
            QString title = name;
            title[0] = title[0].toUpper();
            auto* segment = new settingsview::LookSegment(kit::menuText(title));
            segment->setObjectName(QStringLiteral("look-") + name);
            // The look's number serves as the button's id, so a click gives the look back and
            // refresh() can find the segment of a stored look.
            lookPicker_->addButton(segment, int(look));
            row->addWidget(segment);
        }
        body->addLayout(row);
        body->addWidget(help(form::text::lookHelp()));
        // `idClicked` answers to clicks and not to setChecked(), so refresh() can check a segment
        // without setting off an edit. `values_.look` still holds the old look at this point,
        // because edit() reads the values again only after storing.
        connect(lookPicker_, &QButtonGroup::idClicked, this, [this](int id) {
            edit(form::key::look, form::lookValue(values_.look), form::lookValue(Look(id)));
        });
    }

    // Review
    sections->addWidget(section(QStringLiteral("Review"), body));
    advance_ = toggle(QStringLiteral("After an answer, go to the next clip to review"), QStringLiteral("advance"));
    body->addWidget(advance_);
    body->addWidget(help(form::text::reviewHelp(settingsview::nativeKeys(Qt::CTRL | Qt::Key_Y),
                                                settingsview::nativeKeys(Qt::CTRL | Qt::Key_Backspace))));
    // `clicked`, unlike `toggled`, stays silent when refresh() sets the box.
    connect(advance_, &QCheckBox::clicked, this, [this](bool on) { edit(form::key::advance, values_.advance, on); });

    // Exports: what a clip dragged out of the finds gives.
    exportsSection_ = section(QStringLiteral("Exports"), exportsSlot_);
    // Hidden until something is placed in it, so an empty card is never shown.
    exportsSection_->setVisible(false);
    sections->addWidget(exportsSection_);
    placeInExports(new HandoutSetting(model_));

    // Scanning
    sections->addWidget(section(QStringLiteral("Scanning"), body));
    {
        // Holds `body` by reference and adds the row to the section current at the time of the
        // call.
        auto labelled = [&](const QString& label, QWidget* control) {
            auto* row = new QHBoxLayout;
            row->addWidget(kit::plainLabel(label, kit::font(13), Palette::ink), 1);
            row->addWidget(control);
            body->addLayout(row);
        };
        lanes_ = picker(QStringLiteral("lanes"));
        labelled(QStringLiteral("Reading lanes"), lanes_);
        hours_ = picker(QStringLiteral("maxHours"));
        labelled(QStringLiteral("Longest recording read"), hours_);
        autoScan_ = toggle(QStringLiteral("Scan new files in watched folders automatically"), QStringLiteral("autoScan"));
        body->addWidget(autoScan_);
        if (visible_.iCloudRows) {
            iCloud_ = toggle(QStringLiteral("Fetch Photos clips that are only in iCloud"), QStringLiteral("iCloud"));
            body->addWidget(iCloud_);
            body->addWidget(help(form::text::scanningHelp()));
            connect(iCloud_, &QCheckBox::clicked, this, [this](bool on) { edit(form::key::iCloud, values_.iCloud, on); });
        }
        // `activated` reports the user's picks only. The row is looked up in `pickers_` when the
        // pick arrives, so it matches the latest fill.
        connect(lanes_, &QComboBox::activated, this,
                [this](int i) { picked(form::key::lanes, pickers_->lanes, i); });
        connect(hours_, &QComboBox::activated, this,
                [this](int i) { picked(form::key::maxHours, pickers_->hours, i); });
        connect(autoScan_, &QCheckBox::clicked, this, [this](bool on) { edit(form::key::autoScan, values_.autoScan, on); });
    }

    // Dropbox
    if (visible_.dropboxSection) {
        sections->addWidget(section(QStringLiteral("Dropbox"), body));
        auto* reading = new QHBoxLayout;
        reading->addWidget(kit::plainLabel(QStringLiteral("Reading from Dropbox"), kit::font(13), Palette::ink), 1);
        reading->addWidget(kit::plainLabel(QStringLiteral("Automatic"), kit::font(13), Palette::inkMuted));
        body->addLayout(reading);
        easy_ = toggle(QStringLiteral("Easy on the connection"), QStringLiteral("easy"));
        body->addWidget(easy_);
        body->addWidget(help(form::text::dropboxHelp()));
        auto* wholeRow = new QVBoxLayout;
        QLabel* wholeLabel = kit::plainLabel(QStringLiteral("Read videos whole when the sound can't be read alone: up to"),
                                             kit::font(13), Palette::ink);
        wholeLabel->setWordWrap(true);
        whole_ = picker(QStringLiteral("wholeGB"));
        auto* wholeLine = new QHBoxLayout;
        wholeLine->addWidget(wholeLabel, 1);
        wholeLine->addWidget(whole_, 0, Qt::AlignVCenter);
        wholeRow->addLayout(wholeLine);
        body->addLayout(wholeRow);
        // Left empty here: its text holds the whole-read counts, which refresh() fills in and
        // keeps current.
        wholeHelp_ = help({});
        body->addWidget(wholeHelp_);
        if (visible_.connectionTest) {
            connectionTest_ = new ConnectionTestPanel(*actions_);
            body->addWidget(connectionTest_);
        }
        connect(easy_, &QCheckBox::clicked, this, [this](bool on) { edit(form::key::easy, values_.easy, on); });
        connect(whole_, &QComboBox::activated, this,
                [this](int i) { picked(form::key::wholeGB, pickers_->whole, i); });
    }

    // Advanced
    if (visible_.advancedSection) {
        sections->addWidget(section(QStringLiteral("Advanced"), body));
        auto* row = new QHBoxLayout;
        row->addWidget(kit::plainLabel(QStringLiteral("iCloud downloads at once"), kit::font(13), Palette::ink), 1);
        cloudLanes_ = picker(QStringLiteral("cloudLanes"));
        row->addWidget(cloudLanes_);
        body->addLayout(row);
        body->addWidget(help(form::text::advancedHelp()));
        connect(cloudLanes_, &QComboBox::activated, this,
                [this](int i) { picked(form::key::cloudLanes, pickers_->cloudLanes, i); });
    }

    // Storage
    sections->addWidget(section(QStringLiteral("Storage"), body));
    if (visible_.keptSoundPanel) {
        keptSound_ = new KeptSoundPanel(*actions_);
        body->addWidget(keptSound_);
    }
    {
        auto* row = new QHBoxLayout;
        row->addWidget(kit::plainLabel(QStringLiteral("Index and track copies"), kit::font(13), Palette::ink), 1);
        auto* reveal = new QPushButton(kit::menuText(QStringLiteral("Show in the File Manager")));
        reveal->setObjectName(QStringLiteral("revealDataFolder"));
        row->addWidget(reveal);
        body->addLayout(row);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        mono.setWeight(QFont::Medium);
        // Read once, while the form is built; refresh() doesn't update it.
        QLabel* path = kit::plainLabel(actions_->dataFolder(), mono, Palette::inkMuted);
        path->setObjectName(QStringLiteral("dataFolder"));
        // Lets the user select the path and copy it.
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setWordWrap(true);
        body->addWidget(path);
        connect(reveal, &QPushButton::clicked, this, [this] { actions_->revealDataFolder(); });
    }

    // Privacy and updates are placed here.
    privacySection_ = new QWidget;
    privacySlot_ = new QVBoxLayout(privacySection_);
    privacySlot_->setContentsMargins(0, 0, 0, 0);
    // Stays hidden until placeInPrivacy() is called; a hidden widget takes no room in the layout.
    privacySection_->setVisible(false);
    sections->addWidget(privacySection_);
    // Takes up spare height, so the sections stay together at the top of a tall window.
    sections->addStretch(1);

    setWidget(content);
    kit::tint(content, Palette::canvas, QPalette::Window);
    content->setAutoFillBackground(true);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    // The keys past the pickers' and toggles' own are the whole-read counters. They have no
    // control here, but the help text under the whole-read picker is worked out from them.
    binding_->watchKeys(&model_, &AppModel::settingChanged,
                        {form::key::look, form::key::advance, form::key::lanes, form::key::maxHours, form::key::autoScan,
                         form::key::iCloud, form::key::easy, form::key::wholeGB, form::key::cloudLanes,
                         QStringLiteral("dropbox.wholeSpan"), QStringLiteral("dropbox.wholeSpanDay"),
                         QStringLiteral("dropbox.wholeSpanDayBytes"), form::key::wholeBytes, form::key::wholeFiles});
    // Comes last because refresh() uses the look picker, the toggles and the boxes, which must
    // exist by then.
    binding_->refreshNow();
}

// Defined here, where Pickers is a complete type, as the unique_ptr needs for deleting it.
SettingsView::~SettingsView() = default;

// Returns the holder, heading and card together, for the caller to place, and hands the card's
// layout back through `body`. The holder has no parent until a layout takes it in.
QWidget* SettingsView::section(const QString& title, QVBoxLayout*& body) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("section-") + title);
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    QLabel* heading = kit::plainLabel(title, kit::font(13, QFont::Bold), Palette::ink);
    stack->addWidget(heading);
    auto* card = new kit::Card(14);
    card->body()->setSpacing(8);
    stack->addWidget(card);
    body = card->body();
    return holder;
}

// Makes an empty box without a parent. refresh() fills it, and the caller adds it to a layout,
// which gives it its owner.
QComboBox* SettingsView::picker(const QString& name) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

QCheckBox* SettingsView::toggle(const QString& title, const QString& name) {
    auto* box = new QCheckBox(kit::menuText(title));
    box->setObjectName(name);
    return box;
}

QLabel* SettingsView::help(const QString& text) {
    QLabel* label = kit::plainLabel(text, kit::font(11), Palette::inkMuted);
    label->setWordWrap(true);
    return label;
}

// Adds to what is there already, so several widgets can share the section, and shows the section
// from the first one on.
void SettingsView::placeInExports(QWidget* content) {
    exportsSlot_->addWidget(content);
    exportsSection_->setVisible(true);
}

void SettingsView::placeInPrivacy(QWidget* content) {
    privacySlot_->addWidget(content);
    privacySection_->setVisible(true);
}

// Brings the form in line with the store and writes nothing back: the checks and index changes
// made here don't raise the signals that lead to edit(). Boxes are refilled rather than just
// reselected, because a stored value that is not among the usual choices changes the list itself.
void SettingsView::refresh() {
    const std::shared_ptr<SettingsStore>& settings = model_.services().settings;
    values_ = form::Values::read(*settings);
    // There is no button for a look without a segment. The group is exclusive, so checking one
    // segment releases the other.
    if (QAbstractButton* segment = lookPicker_->button(int(values_.look))) segment->setChecked(true);
    advance_->setChecked(values_.advance);
    // The stored value as it is, even one no choice holds: shown, never rewritten.
    SettingValue storedLanes = qint64(0);
    // With nothing stored, the picker is given 0.
    if (const std::optional<SettingValue> stored = settings->value(form::key::lanes)) storedLanes = *stored;
    // The lane choices depend on how many performance cores the computer has.
    pickers_->lanes = form::pick(form::laneChoices(model_.services().performanceCores()), storedLanes);
    settingsview::fill(lanes_, pickers_->lanes);
    pickers_->hours = form::pick(form::hourChoices(), values_.maxHours);
    settingsview::fill(hours_, pickers_->hours);
    autoScan_->setChecked(values_.autoScan);
    if (iCloud_) iCloud_->setChecked(values_.iCloud);
    if (easy_) easy_->setChecked(values_.easy);
    // Absent without the Dropbox section. The help label is made together with this box, so one
    // check covers both.
    if (whole_) {
        pickers_->whole = form::pick(form::wholeChoices(), values_.wholeGB);
        settingsview::fill(whole_, pickers_->whole);
        // Whole reads are held back on a metered network (WholeSpan::Reads::networkBlock).
        wholeHelp_->setText(form::wholeVideoHelp(settingsview::wholeBytesToday(settings),
                                                 settings->integer(form::key::wholeFiles, 0),
                                                 settings->integer(form::key::wholeBytes, 0), true));
    }
    if (cloudLanes_) {
        pickers_->cloudLanes = form::pick(form::cloudLaneChoices(), values_.cloudLanes);
        settingsview::fill(cloudLanes_, pickers_->cloudLanes);
        // The number of downloads at once has no bearing while iCloud fetching is off. edit()
        // repeats this, so the box follows the toggle at once.
        cloudLanes_->setEnabled(values_.iCloud);
    }
}

// Turns a picked row into an edit. With row 1 shown and row 3 picked, the edit goes from
// choices[1] to choices[3]; picking row 1 again, or an index outside the list, does nothing.
void SettingsView::picked(const QString& key, form::Picked& shown, int index) {
    if (index < 0 || index >= int(shown.choices.size()) || index == shown.index) return;
    // Both values are copied out, so that edit() doesn't lean on a list which refresh() replaces.
    const SettingValue before = shown.choices[std::size_t(shown.index)].value;
    const SettingValue after = shown.choices[std::size_t(index)].value;
    // The box shows the new row already; without this step the next pick would start from the
    // wrong `before`.
    shown.index = index;
    edit(key, before, after);
}

// Carries out one edit in a fixed order: store the value, work out the reaction, read `values_`
// again, then act. The look reaction takes its look from `values_`, so it has to come after the
// reading.
void SettingsView::edit(const QString& key, const SettingValue& before, const SettingValue& after) {
    // The segment already chosen, pressed again: nothing changed.
    if (before == after) return;
    // Stored before `values_` is read back, since the toggles take their next `before` from there.
    // Say a toggle goes from off to on and quickly off again: with a stale `values_` the second
    // click would compare off with off, return early and leave on in the store.
    model_.services().settings->set(key, after);
    const std::optional<form::Reaction> reaction = form::reactionTo(key, before, after);
    // The edited control shows its value already; the rest of the form
    // follows the store's change note a turn later.
    values_ = form::Values::read(*model_.services().settings);
    if (cloudLanes_) cloudLanes_->setEnabled(values_.iCloud);
    // For such a key, storing the value is the whole edit.
    if (!reaction) return;
    switch (*reaction) {
    case form::Reaction::applyLook:
        actions_->applyLook(values_.look);
        break;
    case form::Reaction::queueICloudClips:
        actions_->queueICloudClips();
        break;
    case form::Reaction::queueWovenVideos:
        actions_->queueWovenThenScan();
        break;
    // There may be no running job, so that is tested before its kind. A running job that isn't a
    // scan doesn't hold the plan back.
    case form::Reaction::planComeback:
        // A running scan plans the comeback itself when it ends.
        if (!(model_.runningJob() && model_.runningJob()->isScan())) actions_->planComeback();
        break;
    }
}

// Places the form in the middle of the window. The form is made as this widget's child and makes
// its own standard actions when `actions` is null.
SettingsScreen::SettingsScreen(AppModel& model, std::shared_ptr<SettingsActions> actions, QWidget* parent)
    : QWidget(parent), form_(new SettingsView(model, std::move(actions), this)) {
    setObjectName(QStringLiteral("settingsScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // This stretch and the one after the form are equal, so they share the width the fixed-width
    // form leaves: with 300 pixels over, each side gets 150.
    layout->addStretch(1);
    layout->addWidget(form_);
    layout->addStretch(1);
    kit::tint(this, Palette::canvas, QPalette::Window);
    // A plain widget doesn't paint its palette's background by itself; with this the margins
    // beside the form get the canvas colour too.
    setAutoFillBackground(true);
}

}  // namespace sonark
