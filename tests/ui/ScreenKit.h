#pragma once

// The screen tests' kit. Its main (ScreenKit.cpp) makes one QApplication on
// the offscreen platform with a fixed 1920x1080 screen at scale 1, UTC,
// en_US, DejaVu Sans and no animation, so every run draws the same pictures.
// `ScreenTest` holds a model on the model tests' services (a scheduler in
// virtual time), switches the look, lets posted work run, reads the texts a
// user sees and saves pictures of windows with the texts that were asserted.
#include "model/ModelTestKit.h"
#include "screens/kit/logic/Look.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace sonark::test {

// The texts a user sees in `root`, in reading order (top to bottom, then left
// to right): labels, buttons, fields, group titles and the visible rows of
// item views. Hidden widgets and empty texts are left out.
QStringList visibleTexts(const QWidget& root);

// The QLabels and message boxes under `root` that would take their text as
// rich text: every text we show is plain, so each one found is a fault.
// Returns a line per offender, empty when all is well.
QStringList richTextOffenders(const QWidget& root);

// Where shot() writes: $SONARK_SCREENSHOTS, else the build's screenshots folder.
QString screenshotsFolder();

class ScreenTest : public ::testing::Test {
protected:
    ScreenTest();
    ~ScreenTest() override;

    // Switches the whole application to `look` (light or dark; system reads as light here).
    void setLook(Look look);
    Look currentLook() const { return look_; }

    // Runs posted events and queued refreshes until nothing more is waiting
    // (a few rounds), without moving the virtual clock.
    void settle();
    // Moves the virtual clock on by `seconds`, firing what falls due, then settles.
    void advance(double seconds);

    static QStringList visibleTexts(const QWidget& w) { return test::visibleTexts(w); }
    static QStringList richTextOffenders(const QWidget& w) { return test::richTextOffenders(w); }

    // Expects each of `texts` among the visible texts of `w` (in any order),
    // and remembers them for the picture's text file.
    void expectTexts(const QWidget& w, const QStringList& texts);
    // Fails for every label or message box that would read its text as rich text.
    void checkPlainText(const QWidget& w);

    // Saves `w` as <folder>/<suite>/<screen>-<state>-<light|dark>.png and the
    // texts asserted since the last picture beside it (.txt). The path of the PNG.
    QString shot(QWidget& w, const QString& suite, const QString& screen, const QString& state);

    ModelKit kit;
    std::unique_ptr<AppModel> model;

private:
    Look look_ = Look::light;
    QStringList asserted_;
    QSet<QWidget*> before_;
};

}  // namespace sonark::test
