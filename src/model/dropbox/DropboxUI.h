#pragma once

#include "core/Rows.h"
#include "model/Observed.h"
#include "model/Ports.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace sonark {

class Index;
class SettingsStore;
namespace dropbox {
class DropboxClient;
}

// The observed fields of the Dropbox connection state; changed(Field) names one.
enum class DropboxField { connected, locked, stuck, accountName, connecting, browsing, problems, synced, heldBy, lines, wholeSpanTotal };

// What the screens see of the Dropbox connection and of the Dropbox folders:
// the stored sign-in (connected, locked, stuck, the account's name), the
// sign-ins under way, each folder's listing line and problem, the footage
// folders read through this computer's Dropbox folder, and the woven videos
// waiting for a whole-video read. It holds no truth of its own: refresh()
// reads it from the client, the library and the listings; the listing notes
// and the client's whole-video note keep the lines and totals current in
// between. One per model, on the main thread.
class DropboxUI final : public QObject, public ObservedHost<DropboxField> {
    Q_OBJECT
public:
    using Field = DropboxField;
    template <class T, Notify n = Notify::whenDifferent>
    using Obs = Observed<T, DropboxField, n>;

    // One status line of the Dropbox card.
    struct Line {
        QString text;
        bool waiting = false;  // the listing waits for a retry
        bool operator==(const Line&) const = default;
    };
    struct WholeSpan {
        qint64 bytes = 0;
        qint64 files = 0;
        bool operator==(const WholeSpan&) const = default;
    };
    // What scanFolders finds, source id (or folder key) to value.
    struct Folders {
        std::map<QString, bool> synced;
        std::map<QString, QString> keyOf;
        std::map<QString, QString> titles;
        std::map<QString, QString> heldBy;
        bool operator==(const Folders&) const = default;
    };

    // `client` may be null (a build or test without one: signed out).
    DropboxUI(std::shared_ptr<dropbox::DropboxClient> client, std::shared_ptr<DropboxPort> port,
              std::shared_ptr<SettingsStore> settings, QObject* parent = nullptr);
    ~DropboxUI() override;

    // A sign-in is stored; also while the keyring cannot be read.
    Obs<bool> connected{this, Field::connected, false};
    // The last read of the stored sign-in failed.
    Obs<bool> locked{this, Field::locked, false};
    // Locked, and the client calls the keyring stuck.
    Obs<bool> stuck{this, Field::stuck, false};
    Obs<std::optional<QString>> accountName{this, Field::accountName};
    // A sign-in of the model runs (connect or the one for links).
    Obs<bool> connecting{this, Field::connecting, false};
    // The Dropbox folder browser is open (set by the screens).
    Obs<bool> browsing{this, Field::browsing, false};
    // Source id to the problem of the saved listing that serves it.
    Obs<std::map<QString, QString>> problems{this, Field::problems};
    // Footage folder id: true when it holds a whole local Dropbox folder,
    // false when it lies inside one.
    Obs<std::map<QString, bool>> synced{this, Field::synced};
    // Dropbox folder source id to the text naming the footage folders that
    // already read it through this computer's Dropbox folder.
    Obs<std::map<QString, QString>> heldBy{this, Field::heldBy};
    Obs<QList<Line>> lines{this, Field::lines};
    // Woven videos waiting for a whole-video read; every write tells.
    Obs<WholeSpan, Notify::always> wholeSpanTotal{this, Field::wholeSpanTotal};

    // plain: source id to the key of the folder whose listing serves it, and
    // folder key to the folder's title
    std::map<QString, QString> keyOf;
    std::map<QString, QString> titles;

    // Reads the connection from the client and, with an index (the argument,
    // else the last one given while it lives), the folders off the main
    // thread. Never fails.
    QCoro::Task<void> refresh(std::shared_ptr<Index> index);
    // The folder facts of the library's enabled sources (blocking; off the
    // main thread). Failing to read the sources gives nothing at all.
    static Folders scanFolders(const Index& index, const DropboxPort& port, const QStringList& roots);
    // Rebuilds `lines` and `problems` from keyOf, titles and the listings'
    // live state; at most once per event-loop turn when asked through
    // rebuildSoon().
    void rebuildLines();
    void rebuildSoon();
    // Source id to the problem text of its folder's saved listing.
    std::map<QString, QString> listingProblems() const;
    // "your Dropbox" for the whole Dropbox, else “Name” in Dropbox.
    static QString folderTitle(const QString& dropboxPath);
    // The line of a running listing.
    static QString listingLine(const QString& title, qint64 videos);

    // A sign-in of the model starts or ends: `connecting` holds while any runs.
    void beginSignIn();
    void endSignIn();

    // Sets whether the folder browser is open.
    void setBrowsing(bool open);

    void fieldChanged(DropboxField field) override { emit changed(field); }

    // How many times rebuildLines ran (tests).
    int rebuilds() const { return rebuilds_; }

signals:
    void changed(DropboxField field);

private:
    friend struct DropboxUIWrites;
    void readWholeSpan();

    std::shared_ptr<dropbox::DropboxClient> client_;
    std::shared_ptr<DropboxPort> port_;
    std::shared_ptr<SettingsStore> settings_;
    std::weak_ptr<Index> lastIndex_;
    int signIns_ = 0;
    bool rebuildPosted_ = false;
    int rebuilds_ = 0;
};

}  // namespace sonark
