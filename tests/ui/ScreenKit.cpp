/*
 * Runs the screen tests in a repeatable application, reads a window's text back from its widgets,
 * and keeps a record of what was checked. main settles the environment before it builds
 * QApplication, because Qt reads those variables while starting, then runs the tests and cleans
 * up. Each ScreenTest notes the windows that already exist, builds its model, and when destroyed
 * deletes the newer windows first and the model after them. expectTexts fills a list that shot
 * writes out and empties, so expectations come before the picture they belong to. setLook, advance
 * and shot go through settle, which alternates Qt's events with the fake scheduler's work.
 */
#include "ui/ScreenKit.h"

#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"
#include "screens/kit/logic/Texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>

namespace sonark::test {

namespace {

struct ScreenKitPlaced {
    QPoint at;
    QString text;
};

// Visibility is judged relative to `root`, so a child counts even while `root` itself is not on
// screen, as long as nothing between them is hidden.
bool screenKitShown(const QWidget& w, const QWidget& root) {
    return w.isVisibleTo(&root) || (&w == &root && !w.isHidden());
}

void screenKitCollect(const QWidget& root, std::vector<ScreenKitPlaced>& out) {
    // Positions are mapped into `root`, since widgets in different parents could not be ordered by
    // their own coordinates. `offset` places a cell inside its view.
    const auto add = [&](const QWidget& w, const QString& text, QPoint offset = {}) {
        const QString clean = text.trimmed();
        if (!clean.isEmpty()) out.push_back({w.mapTo(&root, QPoint(0, 0)) + offset, clean});
    };
    const QList<QWidget*> all = root.findChildren<QWidget*>();
    for (const QWidget* w : all) {
        if (!screenKitShown(*w, root)) continue;
        if (auto* label = qobject_cast<const QLabel*>(w)) add(*w, label->text());
        else if (auto* button = qobject_cast<const QAbstractButton*>(w)) add(*w, kit::shownMenuText(button->text()));
        else if (auto* field = qobject_cast<const QLineEdit*>(w)) add(*w, field->text().isEmpty() ? field->placeholderText() : field->text());
        else if (auto* edit = qobject_cast<const QPlainTextEdit*>(w)) add(*w, edit->toPlainText());
        else if (auto* rich = qobject_cast<const QTextEdit*>(w)) add(*w, rich->toPlainText());
        else if (auto* group = qobject_cast<const QGroupBox*>(w)) add(*w, group->title());
        // Item view cells are not widgets, so findChildren cannot find them and they are read from
        // the model. Only rows directly under the root index are read, not the deeper levels of a
        // tree.
        if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* m = view->model();
            const QRect visible = view->viewport()->rect();
            for (int row = 0; row < m->rowCount(view->rootIndex()); ++row)
                for (int column = 0; column < m->columnCount(view->rootIndex()); ++column) {
                    const QModelIndex index = m->index(row, column, view->rootIndex());
                    const QRect rect = view->visualRect(index);
                    // A cell that is partly in view counts. With a viewport 100 pixels high, a row
                    // 20 high at y 90 is read and one at y 120 is not.
                    if (!rect.isValid() || !rect.intersects(visible)) continue;
                    // visualRect answers in viewport coordinates, so the mapping starts at the
                    // viewport; starting at the view would miss its frame and headers.
                    add(*view->viewport(), index.data(Qt::DisplayRole).toString(), rect.topLeft());
                }
        }
    }
}

}  // namespace

QStringList visibleTexts(const QWidget& root) {
    std::vector<ScreenKitPlaced> placed;
    screenKitCollect(root, placed);
    // The y values are compared exactly: texts at (200,10), (20,10) and (5,11) come out as
    // (20,10), (200,10), (5,11). Texts at the same point keep the order they were collected in.
    std::stable_sort(placed.begin(), placed.end(), [](const ScreenKitPlaced& a, const ScreenKitPlaced& b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList texts;
    for (const ScreenKitPlaced& p : placed) texts << p.text;
    return texts;
}

QStringList richTextOffenders(const QWidget& root) {
    QStringList offenders;
    // findChildren returns descendants only, so `root` is put in by hand. Hidden widgets are
    // checked here too, unlike in visibleTexts.
    QList<const QWidget*> widgets{&root};
    for (const QWidget* w : root.findChildren<QWidget*>()) widgets << w;
    for (const QWidget* w : widgets) {
        if (auto* box = qobject_cast<const QMessageBox*>(w)) {
            // Its labels are checked one by one below (the informative one
            // does not follow the box's format).
            if (box->textFormat() != Qt::PlainText)
                offenders << QStringLiteral("message box \"%1\" is not plain text").arg(box->text());
            continue;
        }
        auto* label = qobject_cast<const QLabel*>(w);
        if (!label || label->text().isEmpty()) continue;
        // Qt::AutoText, the default of a QLabel, is an offender as well: a label with text has to
        // be set to plain text explicitly.
        if (label->textFormat() != Qt::PlainText)
            offenders << QStringLiteral("label \"%1\" (%2) is not plain text").arg(label->text(), label->objectName());
    }
    return offenders;
}

QString screenshotsFolder() {
    const QString set = qEnvironmentVariable("SONARK_SCREENSHOTS");
    return set.isEmpty() ? QStringLiteral(SONARK_SCREENSHOTS_DEFAULT) : set;
}

ScreenTest::ScreenTest() {
    for (QWidget* w : QApplication::topLevelWidgets()) before_.insert(w);
    model = std::make_unique<AppModel>(kit.services);
    // The look belongs to the whole application, so it is applied again here in case the test
    // before ended in dark.
    setLook(Look::light);
}

ScreenTest::~ScreenTest() {
    // Windows a test left open go before the model they watch.
    QList<QPointer<QWidget>> left;
    // Members of a derived fixture are already destroyed at this point. Deleting one window can
    // delete another in the list that is its child; the QPointer is then null, and deleting null
    // does nothing.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before_.contains(w)) left << w;
    for (const QPointer<QWidget>& w : left) delete w.data();
    settle();
    model.reset();
    settle();
}

void ScreenTest::setLook(Look look) {
    look_ = look == Look::dark ? Look::dark : Look::light;
    kit::applyLook(look_);
    settle();
}

void ScreenTest::settle() {
    // An event can queue scheduler work and that work can post events, so the two take turns. The
    // fixed count keeps endlessly requeued work from hanging a test; what is left after the fifth
    // round waits for the next call.
    for (int round = 0; round < 5; ++round) {
        {
            const MainThreadUsesSetAside modelRuns;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        FakeScheduler::drain();
    }
}

void ScreenTest::advance(double seconds) {
    kit.scheduler->advance(seconds);
    settle();
}

void ScreenTest::expectTexts(const QWidget& w, const QStringList& texts) {
    const QStringList seen = visibleTexts(w);
    for (const QString& text : texts) {
        // A text has to match whole: "Add All" is not found when the screen shows "Add All 2".
        // EXPECT lets the loop go on, so one call reports each missing text.
        EXPECT_TRUE(seen.contains(text)) << "\"" << text.toStdString() << "\" is not shown; shown: \""
                                         << seen.join(QStringLiteral("\" \"")).toStdString() << "\"";
        asserted_ << text;
    }
}

void ScreenTest::checkPlainText(const QWidget& w) {
    for (const QString& offender : richTextOffenders(w)) ADD_FAILURE() << offender.toStdString();
}

QString ScreenTest::shot(QWidget& w, const QString& suite, const QString& screen, const QString& state) {
    settle();
    const QString folder = screenshotsFolder() + QLatin1Char('/') + suite;
    QDir().mkpath(folder);
    // For example suite "commands", screen "left-out" and state "one" in light give
    // commands/left-out-one-light.png. A second shot under the same names and look overwrites the
    // first.
    const QString base = QStringLiteral("%1/%2-%3-%4").arg(folder, screen, state, look::rawValue(look_));
    const QImage image = w.grab().toImage();
    EXPECT_TRUE(image.save(base + QStringLiteral(".png"))) << base.toStdString();
    QFile texts(base + QStringLiteral(".txt"));
    if (texts.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        texts.write((asserted_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    asserted_.clear();
    return base + QStringLiteral(".png");
}

}  // namespace sonark::test

namespace {

// A 1920x1080 screen at 96 dpi and scale 1 for the offscreen platform.
QString screenKitScreenConfig(const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false,
  "screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,
  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    return path;
}

// The offscreen platform says so for every window it cannot move, raise or
// give the keyboard to: noise in every run, nothing the tests look at.
QtMessageHandler screenKitDefaultHandler = nullptr;
void screenKitMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
    screenKitDefaultHandler(type, context, message);
}

// A value from the caller wins, even an empty one. Starting with QT_QPA_PLATFORM=xcb is how the
// keyboard layout test gets its X server instead of being skipped.
void screenKitSetUnlessGiven(const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

}  // namespace

int main(int argc, char** argv) {
    sonark::AppPaths::declareProcess(sonark::AppPaths::Mode::tests);
    // Declared before the application, so the folder with the screen file and the runtime folder
    // is removed only after the application is gone.
    QTemporaryDir scratch;
    screenKitSetUnlessGiven("QT_QPA_PLATFORM", "offscreen:configfile=" + screenKitScreenConfig(scratch).toUtf8());
    screenKitSetUnlessGiven("QT_SCALE_FACTOR", "1");
    // A private runtime folder (0700) keeps Qt from warning on every run.
    screenKitSetUnlessGiven("XDG_RUNTIME_DIR", scratch.path().toUtf8());
    // Cleared whatever the caller set, since either could change the scale that the pictures
    // depend on.
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    screenKitSetUnlessGiven("TZ", "UTC");
    tzset();
    UErrorCode icu = U_ZERO_ERROR;
    // ICU and Qt keep separate default locales, so both are set.
    uloc_setDefault("en_US", &icu);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    screenKitDefaultHandler = qInstallMessageHandler(screenKitMessages);
    QApplication app(argc, argv);
    sonark::kit::installStyle();
    sonark::kit::motion::setEnabled(false);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Set in pixels, not points, so the text size does not depend on the screen's dpi.
    font.setPixelSize(13);
    QApplication::setFont(font);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    sonark::journalFlush();
    const auto& resolution = sonark::AppPaths::resolved();
    // The folder is deleted only if it was resolved as the tests' own; a base found in another way
    // is left alone. Setting SONARK_KEEP_TEST_DATA to anything, even to nothing, keeps the data
    // for a look afterwards.
    if (resolution.origin == sonark::AppPaths::Resolution::Origin::tests && !qEnvironmentVariableIsSet("SONARK_KEEP_TEST_DATA"))
        QDir(sonark::MacPaths::base()).removeRecursively();
    return result;
}
