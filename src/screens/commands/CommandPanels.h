#pragma once

// The window's panels and questions: the open panels of the File menu and
// the toolbar, the question put before a whole drive or the home folder is
// read, the report save dialog, the Stop question, and the Home links that
// open them. The dialogs themselves are a FolderPanels port.
#include "footage/FolderSurvey.h"
#include "model/AppModel.h"
#include "screens/commands/FolderPanels.h"
#include "screens/window/Panels.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace sonark {

class CommandPanels final : public QObject, public Panels {
    Q_OBJECT
public:
    // Installs the model's folder-add question, Stop question and Home link host.
    CommandPanels(AppModel& model, std::shared_ptr<FolderPanels> port, QObject* parent = nullptr);
    ~CommandPanels() override;

    void attach(QWidget* window) override { window_ = window; }
    void chooseFootageFolders() override;
    void chooseTrackFolders() override;
    void chooseTrackFiles() override;
    void saveReport(const ReportScope& target) override;

    // The question before a broad folder is added: the notice while the
    // folder is looked through (4 s at most, off the main thread), then
    // "Read all of NAME?". True: read all of it.
    QCoro::Task<bool> askFolderAdd(QStringList folders, QString kindWord, FolderWalker::Kind kind);
    // True when the broad folders among `folders` (if any) may be read.
    QCoro::Task<bool> confirmFolders(QStringList folders, QString kindWord, FolderWalker::Kind kind);
    // The Stop question while tracks are added: yes at once when quitting
    // would not ask either.
    QCoro::Task<bool> askStop(AppModel::StopQuestion question);

    // What tests replace: the look through a folder (blocking, off the main
    // thread), the adding of chosen folders, whether Stop asks, and the date.
    std::function<FolderWalker::Survey(const QString& folder, FolderWalker::Kind kind)> survey;
    std::function<void(const QStringList& folders, FolderWalker::Kind kind)> addFolders;
    std::function<bool()> stopAsks;
    std::function<double()> now;

    QWidget* window() const { return window_; }
    FolderPanels& port() const { return *port_; }
    AppModel& model() const { return model_; }

private:
    void chooseFolders(FolderWalker::Kind kind);

    AppModel& model_;
    std::shared_ptr<FolderPanels> port_;
    QPointer<QWidget> window_;
};

}  // namespace sonark
