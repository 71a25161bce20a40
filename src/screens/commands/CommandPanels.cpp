/*
 * Runs the window's sequences of choosing, asking and acting: a panel from the port yields
 * folders, files or a save path, and the model is then told what to do with them. The constructor
 * fills the replaceable functions and sets three hooks on the model, each holding a QPointer,
 * since the destructor leaves the hooks in place. Waiting is done in coroutines; the free
 * functions take their arguments by value, so the values live in the coroutine frame. Picked
 * folders pass through confirmFolders before addFolders, while picked files go straight to the
 * model.
 */
#include "screens/commands/CommandPanels.h"

#include "footage/FolderWalker.h"
#include "results/HomeLink.h"
#include "screens/commands/logic/FolderQuestion.h"
#include "screens/shell/logic/QuitGuard.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>

namespace sonark {

namespace command_panels {

QCoro::Task<bool> confirmThenAdd(QPointer<CommandPanels> self, QStringList folders, QString word,
                                 FolderWalker::Kind kind) {
    if (!self) co_return false;
    QCoro::Task<bool> asking = self->confirmFolders(folders, word, kind);
    const bool yes = co_await std::move(asking);
    // The panels can be destroyed while the question is open, so self is tested again here.
    // Testing addFolders too keeps an emptied function from being called. A yes is still answered
    // when there is nothing left to do the adding.
    if (yes && self && self->addFolders) self->addFolders(folders, kind);
    co_return yes;
}

// Serves the model's hook: nothing is added here, the caller just gets the answer. With the panels
// gone it is no, as no one could be asked.
QCoro::Task<bool> askFolderAddOf(QPointer<CommandPanels> self, QStringList folders, QString word,
                                 FolderWalker::Kind kind) {
    if (!self) co_return false;
    QCoro::Task<bool> asking = self->askFolderAdd(std::move(folders), std::move(word), kind);
    const bool yes = co_await std::move(asking);
    co_return yes;
}

QCoro::Task<bool> askStopOf(QPointer<CommandPanels> self, AppModel::StopQuestion question) {
    // Without the window there is no one to ask: stop, as the command said.
    if (!self) co_return true;
    QCoro::Task<bool> asking = self->askStop(std::move(question));
    const bool yes = co_await std::move(asking);
    co_return yes;
}

QCoro::Task<void> writeReport(QPointer<AppModel> model, QList<SongGroup> groups, QString title,
                              CSVReport::Include include, QString path) {
    if (!model) co_return;
    QCoro::Task<bool> saving = model->saveReport(std::move(groups), std::move(title), include, std::move(path));
    co_await std::move(saving);
}

QCoro::Task<void> chosenFolders(TaskGuard guard, QPointer<CommandPanels> self, QStringList folders, QString word,
                                FolderWalker::Kind kind) {
    guard.check();
    QCoro::Task<bool> adding = confirmThenAdd(self, std::move(folders), std::move(word), kind);
    co_await std::move(adding);
}

}  // namespace command_panels

CommandPanels::CommandPanels(AppModel& model, std::shared_ptr<FolderPanels> port, QObject* parent)
    : QObject(parent), model_(model), port_(std::move(port)) {
    survey = [](const QString& folder, FolderWalker::Kind kind) {
        // The stop test given here never asks for a halt, so the time limit is what bounds the
        // look. The function captures nothing, so a copy of it can run on another thread without
        // the panels.
        return FolderWalker::survey(folder, kind, FolderWalker::defaultPlaces(), [] { return false; },
                                    FolderQuestion::surveySeconds);
    };
    addFolders = [this](const QStringList& folders, FolderWalker::Kind kind) {
        if (kind == FolderWalker::Kind::audio)
            model_.addTrackFolders(folders, true);
        else
            model_.addFootageFolders(folders);
    };
    stopAsks = [this] { return QuitGuard::shouldAsk(QuitGuard::Facts{}, *model_.services().settings); };
    // Seconds since the epoch, with a fraction: 1500 ms becomes 1.5.
    now = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };

    const QPointer<CommandPanels> self(this);
    model_.askFolderAdd = [self](QStringList folders, QString word, FolderWalker::Kind kind) {
        return command_panels::askFolderAddOf(self, std::move(folders), std::move(word), kind);
    };
    model_.askStop = [self](AppModel::StopQuestion question) {
        return command_panels::askStopOf(self, std::move(question));
    };
    model_.homeLinkHost = [self](const HomeCards::Link& link) {
        if (!self) return;
        using K = HomeCards::Link::Kind;
        switch (link.kind) {
        case K::addFootage: self->chooseFootageFolders(); break;
        case K::addTracks: self->chooseTrackFolders(); break;
        case K::report: self->saveReport(ReportScope{ReportScope::Everything{}}); break;
        case K::addPhotos: self->model_.addPhotosSource(); break;
        case K::askICloud: self->model_.offerICloudDownloads(true); break;
        case K::reviewCopies: self->model_.copies.show(); break;
        default: break;
        }
    };
}

CommandPanels::~CommandPanels() = default;

// The panel is modal, so the picks are known when choose returns. The question and the adding then
// go on in a spawned task, and this method does not wait for them.
void CommandPanels::chooseFolders(FolderWalker::Kind kind) {
    const bool tracks = kind == FolderWalker::Kind::audio;
    FolderPanels::OpenAsk ask;
    ask.title = tracks ? QStringLiteral("Add Tracks Folder") : QStringLiteral("Add Footage Folder");
    ask.prompt = tracks ? QStringLiteral("Add Tracks") : QStringLiteral("Add Footage");
    ask.message = tracks ? QStringLiteral("Choose a releases or masters folder. Sonark takes the masters and leaves "
                                          "stems and samples out.")
                         : QStringLiteral("Choose folders with videos, on this computer or an external drive. "
                                          "Sonark only reads them.");
    ask.startFolder = tracks ? DesktopFolderPanels::musicFolder() : DesktopFolderPanels::videosFolder();
    const QStringList folders = port_->choose(window_, ask);
    if (folders.isEmpty()) return;
    const QPointer<CommandPanels> self(this);
    const QString word = FolderQuestion::kindWord(kind);
    // The task gets copies and a weak pointer, nothing that refers to this stack frame, which may
    // be gone by the time the question is answered.
    spawnMain(this, [self, folders, word, kind](TaskGuard guard) {
        return command_panels::chosenFolders(std::move(guard), self, folders, word, kind);
    });
}

void CommandPanels::chooseFootageFolders() { chooseFolders(FolderWalker::Kind::video); }
void CommandPanels::chooseTrackFolders() { chooseFolders(FolderWalker::Kind::audio); }

void CommandPanels::chooseTrackFiles() {
    FolderPanels::OpenAsk ask;
    ask.title = QStringLiteral("Add Tracks");
    ask.prompt = QStringLiteral("Add Tracks");
    // Switches the panel to audio files. A single file cannot be a broad folder, so the picks need
    // no question and reach the model at once.
    ask.folders = false;
    const QStringList files = port_->choose(window_, ask);
    if (!files.isEmpty()) model_.addTrackFiles(files);
}

void CommandPanels::saveReport(const ReportScope& target) {
    const QString title = model_.reportTitle(target);
    // The dialog comes before the songs are gathered because the Include choice made in it decides
    // which songs belong in the report.
    const auto saved = port_->saveReport(window_, {title, ReportSave::message(title), now()});
    if (!saved) return;
    // The report's songs under its own choice: the screen's search and filters do not apply.
    QList<SongGroup> groups = model_.songsInScope(target, saved->include);
    const QPointer<AppModel> model(&model_);
    const CSVReport::Include include = saved->include;
    const QString path = saved->path;
    // The task holds the model weakly and has its own copies of the songs, title and path. It
    // takes nothing from the panels, so they may go away while the report is written.
    spawnMain(&model_, [model, groups, title, include, path](TaskGuard) {
        return command_panels::writeReport(model, groups, title, include, path);
    });
}

// Answers yes without a question when no folder is broad; otherwise the whole list goes on to
// askFolderAdd.
QCoro::Task<bool> CommandPanels::confirmFolders(QStringList folders, QString kindWord, FolderWalker::Kind kind) {
    if (!AppModel::firstBroadFolder(folders)) co_return true;
    QCoro::Task<bool> asking = askFolderAdd(std::move(folders), std::move(kindWord), kind);
    const bool yes = co_await std::move(asking);
    co_return yes;
}

QCoro::Task<bool> CommandPanels::askFolderAdd(QStringList folders, QString kindWord, FolderWalker::Kind kind) {
    // Only the first broad folder is asked about; its answer stands for all.
    const std::optional<QString> broad = AppModel::firstBroadFolder(folders);
    // Tested here as well because the model's hook reaches this method directly, without
    // confirmFolders.
    if (!broad) co_return true;
    const QPointer<CommandPanels> self(this);
    const QString name = FolderQuestion::folderName(*broad);
    const Notice looking = Notice::info(FolderQuestion::lookingText(name));
    model_.showNotice(looking);
    // Copied before the work leaves the main thread: the worker must not read members of an object
    // that may be destroyed or changed meanwhile.
    const auto look = survey;
    const QString folder = *broad;
    QFuture<FolderWalker::Survey> walking = offMain([look, folder, kind] { return look(folder, kind); });
    const FolderWalker::Survey found = co_await walking;
    // Has to come before model_ is used again, since this object may be gone after the wait.
    if (!self) co_return false;
    model_.dismissNotice(looking.id);
    FolderPanels::Question question;
    question.title = FolderQuestion::title(name);
    question.informative = FolderQuestion::informativeText(found, kindWord);
    question.buttons = QStringList{FolderQuestion::chooseButton, FolderQuestion::readAllButton};
    // Button 0 is the cautious choice. No cancel button is named, so closing the box also answers
    // 0, and reading everything takes a click on button 1.
    question.defaultButton = 0;
    QFuture<int> answering = port_->ask(window_, question);
    // No member is read after this second wait, so self needs no further test.
    const int answer = co_await answering;
    co_return answer == 1;
}

QCoro::Task<bool> CommandPanels::askStop(AppModel::StopQuestion question) {
    // Yes means stop. An emptied stopAsks counts as nothing to ask.
    if (!stopAsks || !stopAsks()) co_return true;
    FolderPanels::Question asked;
    asked.title = question.title;
    asked.informative = question.message;
    // As the quit question: keep going is the default and what closing means.
    asked.buttons = QStringList{question.keep, question.quit};
    asked.defaultButton = 0;
    asked.cancelButton = 0;
    QFuture<int> answering = port_->ask(window_, asked);
    const int answer = co_await answering;
    // Index 1 is the quit button; index 0, which closing the box gives too, answers no and the
    // adding goes on.
    co_return answer == 1;
}

}  // namespace sonark

#include "moc_CommandPanels.cpp"
