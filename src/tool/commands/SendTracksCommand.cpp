/*
 * Stages tracks for the phone through the model and prints what the send sheet would show.
 * Arguments are settled first, then the library is opened with a desktop hand-off that prints, and
 * the track ids are checked. The model then measures a send request, whose sizes and default way
 * are printed before the chosen send is started and awaited. The exit code comes from the notice
 * left at the end.
 */
#include "exports/SendRequest.h"
#include "platform/DesktopHandoff.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "model/FieldWrites.h"

#include <QUrl>

namespace sonark::tool {
namespace {

// The desktop's hand-offs as the tool makes them: it opens no window, it
// says what a window would show.
class PrintedHandoff final : public DesktopHandoff {
public:
    // Keeps a reference, so the stream has to outlive every holder of the hand-off.
    explicit PrintedHandoff(QTextStream& out) : out_(out) {}
    void reveal(const QStringList& paths) override {
        for (const QString& path : paths) out_ << "show: " << path << "\n";
        out_.flush();
    }
    bool openPath(const QString& path) override {
        out_ << "open: " << path << "\n";
        out_.flush();
        // Success is reported although nothing was opened, so the caller does not treat the
        // printed line as a failed hand-off.
        return true;
    }
    bool openWebAddress(const QUrl& url) override {
        out_ << "open: " << url.toString() << "\n";
        out_.flush();
        return true;
    }

private:
    QTextStream& out_;
};

constexpr const char* usage = "usage: sonark-tool send-tracks (--release ID | TRACK...) [--pack | --audio]\n";

int sendTracks(const QStringList& args, QTextStream& out, QTextStream& err) {
    std::optional<QString> release;
    QStringList tracks;
    std::optional<SendRequest::How> way;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A --release without a value or given twice, and a second way such as `--pack --audio`,
        // match no branch and end in the usage text.
        if (arg == u"--release" && i + 1 < args.size() && !release) {
            release = args[++i];
        } else if (arg == u"--pack" && !way) {
            way = SendRequest::How::fingerprints;
        } else if (arg == u"--audio" && !way) {
            way = SendRequest::How::audio;
        } else if (!arg.startsWith(u"--")) {
            tracks << arg;
        } else {
            err << usage;
            return Host::badUse;
        }
    }
    // True when both or neither are given: a release with tracks compares true with true, and no
    // arguments at all compare false with false.
    if (release.has_value() == !tracks.isEmpty()) {
        err << usage;
        return Host::badUse;
    }

    AppServices services;
    services.desktop = std::make_shared<PrintedHandoff>(out);
    Host host(out, err, services);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();

    QStringList ids = tracks;
    if (release) {
        // An unknown release and one without tracks both give an empty list, hence the one message
        // for the two.
        ids = model.releaseTrackIDs(*release);
        if (ids.isEmpty()) {
            err << "no release with tracks has the id " << *release << "\n";
            return Host::badUse;
        }
    }
    // All ids are checked before the request is made, so one unknown id stops the command with
    // nothing staged.
    for (const QString& id : ids)
        if (!model.trackIndex.contains(id)) {
            err << "no track has the id " << id << "\n";
            return Host::badUse;
        }

    SendRequest::make(model, ids);
    // The request arrives in the model's field rather than as a return value, so the host runs
    // until the field is filled.
    if (const std::optional<int> stopped = host.runUntil([&] { return model.sendRequest().has_value(); }))
        return *stopped;
    // Copied before the next line empties the field; everything below works on the copy.
    const SendRequest request = *model.sendRequest();
    writeField(model.sendRequest).set(std::nullopt);  // as the sheet does when it sends
    const qint64 total = request.trackIDs.size();
    out << "fingerprints: "
        << SendRequest::summary(SendRequest::How::fingerprints, request.fingerprintTracks, request.fingerprintBytes, total)
        << "\n";
    out << "audio: " << SendRequest::summary(SendRequest::How::audio, request.audioTracks, request.audioBytes, total)
        << "\n";
    out << "starts on: " << SendRequest::toText(request.startsOn) << "\n";
    // An explicit --pack or --audio wins over the way the request starts on.
    const SendRequest::How how = way.value_or(request.startsOn);
    out << "sending: " << SendRequest::toText(how) << "\n";
    out.flush();

    const std::optional<TaskHandle> sending = how == SendRequest::How::fingerprints ? model.sendFingerprints(request.trackIDs)
                                                                                    : model.sendAudio(request.trackIDs);
    // Without a task there is nothing to wait for, and the notice alone decides the exit code.
    if (sending)
        if (const std::optional<int> stopped = host.waitFor(*sending)) return *stopped;
    return host.noticeCode();
}

const ToolCommand::Register registered{
    {QStringLiteral("send-tracks"), QStringLiteral("send-tracks (--release ID | TRACK...) [--pack | --audio]"),
     QStringLiteral("stages tracks for the phone in the data folder's Send to iPhone: one pack of fingerprints or "
                    "their audio files (default: the way the send sheet starts on)"),
     sendTracks}};

}  // namespace
}  // namespace sonark::tool
