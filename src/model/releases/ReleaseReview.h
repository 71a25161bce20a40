#pragma once

// The release review's own state beside the app model: the release editor's
// fields, the naming upgrade still to be announced, the last suggestion counts
// of the release refresh, the decisions in flight and the one writer that
// writes them in the order asked. One per app model, on the Qt main thread like
// the model (the counts and the writer excepted).

#include "foundation/concurrency/ThreadPool.h"
#include "index/IndexReleases.h"
#include "index/RuleUndone.h"
#include "model/Observed.h"
#include "releases/NamingUpgrade.h"
#include "releases/ReleaseEditLists.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace sonark {

// The observed fields of the release editor's state.
enum class ReleaseEditField { editing, adding, ticked, ruleSaid };

class ReleaseEditUI final : public QObject, public ObservedHost<ReleaseEditField> {
    Q_OBJECT
public:
    using Field = ReleaseEditField;

    explicit ReleaseEditUI(QObject* parent = nullptr);

    // The release whose editor is open; none: no editor.
    Observed<std::optional<QString>, Field> editing{this, Field::editing};
    // The add pane is open instead of the release's track list.
    Observed<bool, Field> adding{this, Field::adding, false};
    // Track ids ticked in the editor.
    Observed<QSet<QString>, Field> ticked{this, Field::ticked};
    // The folder-rule undo record the user has already answered.
    Observed<std::optional<RuleUndone>, Field> ruleSaid{this, Field::ruleSaid};

    // Opens the release's editor: the add pane closed, nothing ticked, then
    // the release.
    void open(const QString& releaseID);

signals:
    void changed(sonark::ReleaseEditField field);

private:
    void fieldChanged(ReleaseEditField field) override { emit changed(field); }
};

enum class NamingUpgradeField { pending };

class NamingUpgradeUI final : public QObject, public ObservedHost<NamingUpgradeField> {
    Q_OBJECT
public:
    using Field = NamingUpgradeField;

    explicit NamingUpgradeUI(QObject* parent = nullptr);

    // A naming upgrade the user has not been told of yet.
    Observed<std::optional<NamingUpgrade::Done>, Field> pending{this, Field::pending};

signals:
    void changed(sonark::NamingUpgradeField field);

private:
    void fieldChanged(NamingUpgradeField field) override { emit changed(field); }
};

// A value behind a lock: swap() puts a new value in and hands back the one
// held, so two threads swapping at once each get a different earlier value.
template <class T>
class Swapper {
public:
    explicit Swapper(T value = T()) : value_(std::move(value)) {}
    T swap(T value) {
        const std::lock_guard hold(lock_);
        std::swap(value, value_);
        return value;
    }

private:
    std::mutex lock_;
    T value_;
};

// Newly imported tracks joined to existing releases, for the import notice.
struct Joined {
    QSet<QString> trackIDs;
    qint64 count = 0;   // joins written, one per track
    QString release;    // the first join's release name, or "a release"
    QString why;        // the first join's reason
    IndexReleases::ReleaseUndo undo;

    bool operator==(const Joined&) const = default;
};

struct ReleaseReview {
    ReleaseEditUI edit;
    NamingUpgradeUI naming;
    // The five counts of the last plan journaled: swapped by the reload's
    // builds on their threads, so shared with them.
    std::shared_ptr<Swapper<QList<qint64>>> lastCounts = std::make_shared<Swapper<QList<qint64>>>();
    // The last published build's folder-rule write was refused (journaled
    // once), and whether a step of its release refresh failed: then the next
    // build runs the refresh again even when nothing it rests on changed.
    bool folderWriteRefused = false;
    bool folderRefreshOwed = false;
    // Hands each naming upgrade's result to announceNamingUpgrade once
    // installed (AppModel::watchNamingUpgrade).
    QMetaObject::Connection namingWatch;
    // Suggestion, split and release ids a decision in flight answers; cleared
    // once the reload after it has published.
    std::set<QString> inFlight;
    // Writes the decisions one at a time, in the order asked.
    ThreadPool writer{ThreadPool::Options{QStringLiteral("releases"), 1}};
    // The add pane's candidates of the published state (built once per
    // reload, on first use).
    std::optional<std::pair<qint64, AddCandidates>> candidates;
};

}  // namespace sonark
