#pragma once

// The add-a-link sheet's state: the pasted link and its password, the check
// of the link against Dropbox (refusals, sign-in and permission, the
// time-limited metadata step, links already added), the preview of what the
// link holds with the walk that counts its videos, the picks of which videos
// are read, the sign-in that asks for the sharing permission, and the add.
//
// Main thread only. Blocking work (the client's answers, the walk, listing
// files) runs off it and comes back as one value; every late answer finds the
// sheet again and is dropped unless its generation and preview are still
// current. The walk's progress reaches the main thread at most four times a
// second, sorted off it.

#include "core/LinkPicks.h"
#include "core/LinkSignIn.h"
#include "core/Rows.h"
#include "dropbox/client/DropboxHosts.h"
#include "dropbox/client/LinkMeta.h"
#include "links/LinkListing.h"
#include "model/Observed.h"
#include "model/Runtime.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace sonark {

class ClipboardPort;
class CountPace;
class LinkSheetClient;
class Scheduler;
class SettingsStore;
namespace links {
class LinkRuntime;
}

enum class LinkSheetField { listed, text, password, stage, preview, addProblem, adding, added, connecting, clipboard };

// Where the sheet is.
namespace link_stage {
// No check ran yet, the text is empty, or it was edited after a result.
struct Input {
    bool operator==(const Input&) const = default;
};
struct NotConnected {
    bool operator==(const NotConnected&) const = default;
};
// Signed in without the permission to read shared links.
struct NeedsPermission {
    bool operator==(const NeedsPermission&) const = default;
};
struct Checking {
    bool operator==(const Checking&) const = default;
};
// The check succeeded: the sheet's preview holds what the link has.
struct Preview {
    bool operator==(const Preview&) const = default;
};
// The sign-in the sheet asked for did not grant the permission.
struct ConnectFailed {
    LinkSignIn signIn;
    bool operator==(const ConnectFailed&) const = default;
};
// The link needs a password; the text, when there is one, says the given one
// did not open it.
struct Password {
    std::optional<QString> text;
    bool operator==(const Password&) const = default;
};
// What was pasted cannot be read; openDropbox: offer the user's own Dropbox.
struct Refused {
    QString text;
    bool openDropbox = false;
    bool operator==(const Refused&) const = default;
};
struct Failed {
    QString text;
    bool operator==(const Failed&) const = default;
};
// The link is already a source; the text names it.
struct Duplicate {
    QString text;
    bool operator==(const Duplicate&) const = default;
};
}  // namespace link_stage

class LinkSheetModel final : public QObject, public ObservedHost<LinkSheetField> {
    Q_OBJECT
public:
    using Field = LinkSheetField;
    template <class T, Notify n = Notify::whenDifferent>
    using Obs = Observed<T, LinkSheetField, n>;

    using Stage = std::variant<link_stage::Input, link_stage::NotConnected, link_stage::NeedsPermission,
                               link_stage::Checking, link_stage::Preview, link_stage::ConnectFailed,
                               link_stage::Password, link_stage::Refused, link_stage::Failed, link_stage::Duplicate>;

    // What the link of the last successful check holds.
    struct Preview {
        QString id;  // the source id the link gets when added: "l-" and 8 characters
        QUrl link;   // canonical, after a short link's resolution
        dropbox::LinkMeta meta;
        qint64 videos = 0;
        qint64 bytes = 0;
        bool complete = false;
        bool counting = false;
        qint64 skippedFolders = 0;
        LinkPicks picks;
        bool operator==(const Preview&) const = default;
    };

    using Videos = std::vector<links::LinkListing::Video>;
    using AsyncText = std::function<QCoro::Task<std::optional<QString>>()>;

    // What the sheet reaches the app model through; each hook that needs the
    // model holds it weakly (tests pass fakes). A hook is a plain function
    // returning a task: never a lambda that is itself a coroutine.
    struct Hooks {
        // The Dropbox client (the process's one).
        std::function<std::shared_ptr<LinkSheetClient>()> dropbox;
        // Given a link's absolute string: the source of an already-added link
        // of the same hash whose link is still kept, or none. Reads the keyring.
        std::function<QCoro::Task<std::optional<SourceRow>>(QString link)> existing;
        // The sign-in with the sharing permission.
        std::function<QCoro::Task<LinkSignIn>()> connect;
        // Adds the previewed link (with its password, reading it now or at the
        // next scan); none when added, else why not.
        std::function<QCoro::Task<std::optional<QString>>(Preview, std::optional<QString>, bool)> add;
        // Whether a scan runs.
        std::function<bool()> scanning;
    };

    struct Parts {
        Hooks hooks;
        std::shared_ptr<links::LinkRuntime> runtime;  // listings and the walk gate
        std::shared_ptr<Scheduler> scheduler;         // the check's time limit, the progress pace
        std::shared_ptr<SettingsStore> settings;      // the remembered size limit
        std::shared_ptr<ClipboardPort> clipboard;     // what the default clipboard reader reads
        std::function<void(const QString& event, const QVariantMap& fields)> journal;
        dropbox::DropboxHosts hosts;
    };

    // Texts and limits.
    static constexpr qsizetype textLimit = 20'000;  // characters, once over as many UTF-8 bytes
    static constexpr double checkLimit = 25;        // seconds for the metadata step
    static constexpr double folderBudget = 15;      // seconds of the counting walk
    static constexpr double fileBudget = 5;         // seconds of a file link's listing
    static constexpr double progressEvery = 0.25;   // seconds between two refreshes of the count
    static inline const QString skipOverBytesKey = QStringLiteral("links.skipOverBytesLast");
    static QString notReadyText();  // "Sonark isn't ready yet."

    explicit LinkSheetModel(Parts parts, QObject* parent = nullptr);
    ~LinkSheetModel() override;

    // --- observed fields ---
    Obs<Videos> listed{this, Field::listed};  // the preview's videos so far, by relPath
    Obs<QString> text{this, Field::text};
    Obs<QString> password{this, Field::password};
    Obs<Stage> stage{this, Field::stage, link_stage::Input{}};
    Obs<std::optional<Preview>> preview{this, Field::preview};
    Obs<std::optional<QString>> addProblem{this, Field::addProblem};
    Obs<bool> adding{this, Field::adding, false};
    Obs<bool> added{this, Field::added, false};
    Obs<bool> connecting{this, Field::connecting, false};
    // Where the sheet's creator reads a link already on the clipboard; the
    // check does not use it. Every set notifies.
    Obs<AsyncText, Notify::always> clipboard{this, Field::clipboard};

    // The identity of this sheet.
    const QString& id() const { return id_; }
    bool isClosed() const { return closed_; }
    int generation() const { return gen_; }
    const TaskHandle& checkTask() const { return run_; }
    const TaskHandle& walkTask() const { return walk_; }

    // --- the text ---
    // The view's edits and pastes; set the password to "" with setPassword.
    void setText(const QString& value);
    void setPassword(const QString& value);
    // Called after every edit: a stale result, refusal or failure goes back
    // to input (not while checking, not during a sign-in).
    void textChanged();
    // Cuts the text to 20,000 characters when it holds more than 20,000
    // UTF-8 bytes; true when it was over.
    bool trimText();

    // --- the check ---
    // Cancels the running check and starts a new one.
    void check();
    // One check of the current text and password.
    QCoro::Task<void> runCheck();
    // Closing the sheet: a newer generation, closed, the check cancelled and
    // the preview dropped.
    void close();
    // Stops the walk and drops the preview and, unless an add owns its id,
    // what was stored for it (once the walk has ended).
    void dropPreview();

    // --- picks ---
    struct Tally {
        qint64 count = 0;
        qint64 bytes = 0;
        bool operator==(const Tally&) const = default;
    };
    Tally chosenTally() const;
    bool noneChosen() const;
    void toggle(const QString& videoID);
    void applyFolderVerb(LinkFolderVerb verb, const QString& folder);
    // The size limit a new folder preview starts with: one of the offered
    // limits, else 0.
    qint64 lastSkipOverBytes() const;
    // The sheet's size-limit control: the preview's limit, remembered.
    void setSkipOverBytes(qint64 bytes);
    // Reloads `listed` off the main thread from the listing of `previewID`;
    // applied only while that preview is current.
    void refreshListed(const QString& previewID);
    // The walk's count of videos so far, on the main thread (paced): taken
    // while the walk of `previewID` started in generation `walkGen` is
    // current; counts only go up.
    void noteCount(int count, const QString& previewID, int walkGen);

    // --- sign-in and add ---
    // The sheet's "Connect Dropbox…": a second call while one runs returns.
    QCoro::Task<void> signIn();
    TaskHandle startSignIn();
    // "Add it and read it now" (now) or "Add it; the next scan reads it".
    QCoro::Task<void> addLink(bool now);
    TaskHandle startAdd(bool now);

    void fieldChanged(Field field) override { emit changed(field); }

signals:
    void changed(LinkSheetField field);

private:
    struct MetaAnswer;
    struct WalkAnswer;

    void setStage(Stage value);
    void note(const QString& event, const QVariantMap& fields) const;
    QCoro::Task<void> runCheckWith(std::stop_token stop);
    QCoro::Task<void> takeAnswer(MetaAnswer answer, std::optional<QString> pw, int myGen);
    void showAnswer(const MetaAnswer& answer, const std::optional<QString>& pw);
    void noteRefusedKind(int kind);
    void checkFailed(const std::exception_ptr& error, bool passwordGiven);
    void startCounting(const Preview& p, std::optional<QString> pw);
    QCoro::Task<void> countWalk(TaskGuard guard, Preview p, std::optional<QString> pw, int myGen,
                                std::shared_ptr<CountPace> pace);
    QCoro::Task<void> listFile(TaskGuard guard, Preview p, std::optional<QString> pw);
    void countDone(WalkAnswer& answer, const QString& previewID, int myGen);
    // Stores the list when it differs; the old one is freed off the main thread.
    void setListed(Videos videos);
    // Forgets what is kept under a preview id once `after` has ended.
    void forgetLater(const QString& previewID, TaskHandle after);
    bool picked(const links::LinkListing::Video& video) const;

    Parts parts_;
    QString id_;
    bool closed_ = false;
    int gen_ = 0;
    TaskHandle run_;
    TaskHandle walk_;
    // The preview id an add holds: dropping the preview leaves it alone.
    std::optional<QString> addingID_;
    // Refreshes of `listed` under way, by preview id: the newest asked wins.
    quint64 listedAsk_ = 0;
};

}  // namespace sonark
