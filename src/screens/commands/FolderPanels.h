#pragma once

// The dialogs behind the window's commands, as a port: the open panels that
// choose folders or audio files, the report save dialog, and a question with
// buttons. The desktop form shows Qt's own (non-native) file dialogs and
// message boxes over the window; tests use a fake that answers as scripted.
#include "screens/commands/logic/ReportSave.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

namespace sonark {

class FolderPanels {
public:
    virtual ~FolderPanels() = default;

    struct OpenAsk {
        QString title;
        QString prompt;       // the accept button
        QString message;      // a line over the list; empty: none
        QString startFolder;  // empty: the dialog's own choice
        bool folders = true;  // false: audio files
    };
    // Modal; the chosen paths, empty when cancelled.
    virtual QStringList choose(QWidget* parent, const OpenAsk& ask) = 0;

    struct SaveAsk {
        QString title;    // the report's subject ("Everything", a release's name)
        QString message;
        double date = 0;  // for the proposed name
    };
    struct Saved {
        QString path;
        CSVReport::Include include = ReportSave::firstChoice;
    };
    // Modal; none when cancelled. The dialog carries the "Include:" row and
    // proposes a name that follows it until the user types one.
    virtual std::optional<Saved> saveReport(QWidget* parent, const SaveAsk& ask) = 0;

    struct Question {
        QString title;
        QString informative;
        QStringList buttons;  // in order
        int defaultButton = 0;
        int cancelButton = -1;  // what closing the box answers; -1: the default button
    };
    // Window-modal over `parent`; the index of the button chosen.
    virtual QFuture<int> ask(QWidget* parent, const Question& question) = 0;
};

// Qt's file dialogs and message boxes.
class DesktopFolderPanels final : public FolderPanels {
public:
    QStringList choose(QWidget* parent, const OpenAsk& ask) override;
    std::optional<Saved> saveReport(QWidget* parent, const SaveAsk& ask) override;
    QFuture<int> ask(QWidget* parent, const Question& question) override;

    // The save dialog, not yet shown (tests drive and picture it). `choice`
    // is the dialog's own; the name follows it through `rule`.
    static QFileDialog* reportDialog(QWidget* parent, const SaveAsk& ask, ReportChoice* choice);
    // The first folder of the kind the desktop names (Music, Videos); empty when none.
    static QString musicFolder();
    static QString videosFolder();
};

}  // namespace sonark
