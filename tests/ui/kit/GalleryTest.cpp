/*
 * Lays samples of the kit's components out on one widget, then shows that widget in the light and
 * the dark look, checks its texts and takes a picture. The constructor fills a grid: buttons and
 * stats in row 0, finds and an empty state in row 1, notice bars across both columns in row 2. The
 * test sets the look before it builds a gallery, so the components are constructed under the look
 * they are pictured in.
 */
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/NoticeBar.h"
#include "ui/ScreenKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace sonark {
namespace {

// Every component of the kit on one canvas, as a screen would place them.
class KitGallery final : public QWidget {
public:
    // The cards are made without a parent. Adding them to the grid hands them to this widget, so a
    // gallery on the stack frees them when it goes out of scope.
    explicit KitGallery(std::weak_ptr<Scheduler> scheduler) {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
        resize(1180, 860);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(32, 28, 32, 28);
        grid->setHorizontalSpacing(24);
        grid->setVerticalSpacing(18);

        // Buttons.
        auto* buttons = new kit::Card;
        buttons->body()->addWidget(new kit::Eyebrow(QStringLiteral("Buttons")));
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new kit::KitButton(QStringLiteral("Scan Now"), kit::PrimaryButtonStyle{}));
        row->addWidget(new kit::KitButton(QStringLiteral("Add Folder…"), kit::SecondaryButtonStyle{}));
        row->addWidget(new kit::KitButton(QStringLiteral("Remove"), kit::SecondaryButtonStyle{Palette::bad}));
        auto* off = new kit::KitButton(QStringLiteral("Export"), kit::PrimaryButtonStyle{});
        off->setEnabled(false);
        row->addWidget(off);
        auto* offSecondary = new kit::KitButton(QStringLiteral("Reveal"), kit::SecondaryButtonStyle{});
        offSecondary->setEnabled(false);
        row->addWidget(offSecondary);
        // The stretch takes the spare width, so the buttons stay together at the left.
        row->addStretch(1);
        buttons->body()->addLayout(row);
        // No stretch in these two rows: the answer buttons have an expanding size policy and share
        // the card's width. The rows differ only in the flag given to the styles, so both of its
        // states are in the picture.
        auto* answers = new QHBoxLayout;
        answers->addWidget(new kit::KitButton(QStringLiteral("Yes"), kit::ConfirmButtonStyle{false}));
        answers->addWidget(new kit::KitButton(QStringLiteral("Not It"), kit::RejectButtonStyle{false}));
        buttons->body()->addLayout(answers);
        auto* given = new QHBoxLayout;
        given->addWidget(new kit::KitButton(QStringLiteral("Yes"), kit::ConfirmButtonStyle{true}));
        given->addWidget(new kit::KitButton(QStringLiteral("Not It"), kit::RejectButtonStyle{true}));
        buttons->body()->addLayout(given);
        grid->addWidget(buttons, 0, 0);

        // Stats and the badge.
        auto* stats = new kit::Card;
        auto* heading = new QHBoxLayout;
        heading->addWidget(new kit::Eyebrow(QStringLiteral("This week"), Palette::accent));
        heading->addWidget(new kit::NewBadge);
        heading->addStretch(1);
        stats->body()->addLayout(heading);
        auto* numbers = new QHBoxLayout;
        numbers->setSpacing(28);
        numbers->addWidget(new kit::Stat(QStringLiteral("1,204"), QStringLiteral("finds")));
        numbers->addWidget(new kit::Stat(QStringLiteral("36"), QStringLiteral("to review"), Palette::accent));
        numbers->addWidget(new kit::Stat(QStringLiteral("7"), QStringLiteral("not read"), Palette::bad));
        numbers->addStretch(1);
        stats->body()->addLayout(numbers);
        grid->addWidget(stats, 0, 1);

        // Waveforms and pills.
        auto* finds = new kit::Card;
        finds->body()->addWidget(new kit::Eyebrow(QStringLiteral("Finds")));
        // The last entry has no window count, which shows the pill without a duration. The phase
        // shifts the curve so that the four waveforms differ.
        const struct {
            Confidence tier;
            std::optional<qint64> windows;
            double phase;
        } pills[] = {{Confidence::confirmed, 40, 0.0}, {Confidence::strong, 3, 1.3}, {Confidence::likely, 1, 2.1},
                     {Confidence::maybe, std::nullopt, 0.7}};
        for (const auto& p : pills) {
            auto* line = new QHBoxLayout;
            line->setSpacing(12);
            auto* bars = new kit::WaveformBars;
            std::vector<float> values(64);
            // Computed rather than random, so that each run draws the same bars. The product of
            // sine and cosine lies within -1 and 1, which keeps the values between 0.05 and 0.95.
            // With phase 0 the first bar is exactly 0.5.
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = float(0.5 + 0.45 * std::sin(double(i) * 0.37 + p.phase) * std::cos(double(i) * 0.11));
            bars->setBars(values);
            bars->setTint(Palette::tierFill(p.tier));
            bars->setFixedSize(192, 26);
            line->addWidget(bars);
            line->addWidget(new kit::ConfidencePill(p.tier, p.windows));
            line->addStretch(1);
            finds->body()->addLayout(line);
        }
        grid->addWidget(finds, 1, 0);

        // An empty state with its actions.
        auto* empty = new kit::Card(0);
        auto* state = new kit::EmptyState(QStringLiteral("tray"), QStringLiteral("Nothing to review"),
                                          QStringLiteral("New finds show up here after a scan. Add a footage folder to start."));
        state->actions()->addWidget(new kit::KitButton(QStringLiteral("Add Folder…"), kit::PrimaryButtonStyle{}));
        state->actions()->addWidget(new kit::KitButton(QStringLiteral("Scan Now"), kit::SecondaryButtonStyle{}));
        empty->body()->addWidget(state);
        grid->addWidget(empty, 1, 1);

        // Notice bars.
        auto* notices = new QVBoxLayout;
        notices->setSpacing(18);
        auto* done = new kit::NoticeBar(scheduler);
        done->setNotice(Notice::info(QStringLiteral("Moved 2 finds to Rain on Glass."),
                                     NoticeAction{NoticeAction::UndoCorrection{}}));
        auto* both = new kit::NoticeBar(scheduler);
        both->setNotice(Notice::info(QStringLiteral("Released 4 tracks as Night Drive."), NoticeAction{NoticeAction::UndoReleases{}},
                                     NoticeAction{NoticeAction::ReviewReleases{}}));
        auto* problem = new kit::NoticeBar(scheduler);
        problem->setNotice(Notice::problem(
            QStringLiteral("Couldn't add Shoots: Sonark can't write to its index. The disk may be full. Free some space, "
                           "then add it again. This line is long enough to show that the bar stops at two lines and cuts the rest.")));
        // With an alignment a bar keeps its own width in the middle of the column instead of being
        // stretched across it.
        for (kit::NoticeBar* bar : {done, both, problem}) notices->addWidget(bar, 0, Qt::AlignHCenter);
        // The bars have no parent until here: adding their column to the grid gives them the
        // gallery as parent.
        grid->addLayout(notices, 2, 0, 1, 2);
        // Row 1 takes the height left over, so the rows above and below stay at the height they
        // ask for.
        grid->setRowStretch(1, 1);
    }
};

using KitGalleryTest = test::ScreenTest;

TEST_F(KitGalleryTest, EveryComponentInBothLooks) {
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        // Handed on as a weak pointer, so the gallery does not keep the scheduler alive. The
        // gallery itself lives for one pass of the loop, and the next look starts with new
        // widgets.
        KitGallery gallery(std::weak_ptr<Scheduler>(kit.scheduler));
        gallery.show();
        settle();
        // These are the texts as displayed, not as passed in: the eyebrow was given "Buttons" and
        // shows capitals. "Undo" and "Review…" appear nowhere in the constructor; they come from
        // the actions attached to the notices.
        expectTexts(gallery, {"BUTTONS", "Scan Now", "Add Folder…", "1,204", "finds", "NEW", "Nothing to review",
                              "Moved 2 finds to Rain on Glass.", "Undo", "Review…"});
        checkPlainText(gallery);
        const QString path = shot(gallery, QStringLiteral("shell"), QStringLiteral("kit"), QStringLiteral("gallery"));
        // No pixels are compared; the test only requires that the picture was written.
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

}  // namespace
}  // namespace sonark
