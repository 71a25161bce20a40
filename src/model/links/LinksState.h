#pragma once

// The app model's record of its shared links: what the links section of the
// footage screen watches (the walks under way with their counts so far, a
// tick that moves whenever any link's traffic counts change, one status line
// per link, the ids of the link sources) and the add-a-link sheet while it is
// shown. One per model, on the main thread; the listings and the traffic
// counter call back from any thread, and their calls are posted here.

#include "core/Rows.h"
#include "dropbox/client/DropboxHosts.h"
#include "model/Observed.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace sonark {

class AppModel;
class LinkSheetClient;
class LinkPickerModel;
class LinkSheetModel;
namespace links {
class LinkRuntime;
}

// The observed fields of the links state; changed(Field) names one.
enum class LinksField { walking, trafficTick, notes, ids, linkSheet, linkPicker };

class LinksState final : public QObject, public ObservedHost<LinksField> {
    Q_OBJECT
public:
    using Field = LinksField;
    template <class T, Notify n = Notify::whenDifferent>
    using Obs = Observed<T, LinksField, n>;

    // What the links of the model go through. Left empty: the program's
    // runtime (LinkRuntime::shared()), a sheet client over the model's
    // Dropbox client and Dropbox's own hosts.
    struct Parts {
        std::shared_ptr<links::LinkRuntime> runtime;
        std::function<std::shared_ptr<LinkSheetClient>()> client;
        dropbox::DropboxHosts hosts;
    };

    explicit LinksState(Parts parts, QObject* parent = nullptr);
    ~LinksState() override;

    // Source id to the number of videos listed so far, for each link whose
    // walk is under way.
    Obs<std::map<QString, int>> walking{this, Field::walking};
    // Bumped by one on every change of any link's traffic counts.
    Obs<qint64> trafficTick{this, Field::trafficTick, 0};
    // Source id to one short status line.
    Obs<std::map<QString, QString>> notes{this, Field::notes};
    // The ids of the link sources, in the order of the model's sources.
    Obs<QStringList> ids{this, Field::ids};
    // The add-a-link sheet while it is shown; every write notifies.
    Obs<std::shared_ptr<LinkSheetModel>, Notify::always> linkSheet{this, Field::linkSheet};
    // The link video picker while its sheet is shown; emptying it closes the sheet.
    Obs<std::shared_ptr<LinkPickerModel>> linkPicker{this, Field::linkPicker};

    // Another runtime, client or hosts (tests and the tool, before the first
    // use of the links).
    void useParts(Parts parts);
    const Parts& parts() const { return parts_; }
    // The links' runtime; the program's is taken (and listened to) on first
    // use, so that a library without links never touches it.
    const std::shared_ptr<links::LinkRuntime>& runtimeShared();

    // Rebuilds `walking` from the listings' live counts for `ids`; silent when
    // nothing changed.
    void refreshWalking();
    // Sets `ids` from the sources (link sources only, in order; silent when
    // equal), then refreshes `walking`.
    void syncIDs(const QList<SourceRow>& sources);
    // One traffic change: `trafficTick` goes up by one.
    void bumpTraffic();
    // The link's status line: set, or removed with an empty text.
    void setNote(const QString& sourceID, const QString& text);
    void setSheet(std::shared_ptr<LinkSheetModel> sheet);
    void setPicker(std::shared_ptr<LinkPickerModel> picker);
    // The openings of the picker asked so far: a reading that finds a newer
    // ask shows nothing. Plain.
    quint64 pickerAsks = 0;

    void fieldChanged(Field field) override { emit changed(field); }

signals:
    void changed(sonark::LinksField field);

private:
    void listen();

    Parts parts_;
};

// The sources of kind dropboxLink, in order.
QList<SourceRow> linkSources(const QList<SourceRow>& sources);
QList<SourceRow> linkSources(const AppModel& model);
// After every reload and at the end of an add or relink: the ids and the
// walks of the model's link sources.
void syncLinksUI(AppModel& model);

}  // namespace sonark
