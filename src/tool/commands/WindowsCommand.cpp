// sonark-tool windows: reads one video's sound as a scan does and prints its
// windows, so a read can be checked from a shell.
#include "core/FileNames.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Slots.h"
#include "recognition/WindowFileAsset.h"
#include "recognition/WindowReader.h"
#include "signature/Signature.h"
#include "tool/ToolCommand.h"

#include <QFileInfo>

#include <future>
#include <span>

namespace sonark::tool {
namespace {

// A file read slowly: each block waits `delay` seconds first, as a slow disk
// or share would make it.
class ThrottledAsset final : public WindowReader::Asset {
public:
    // Shares ownership of the wrapped asset, which still does the loading; the delay applies to
    // blocks of sound, not to the two load calls.
    ThrottledAsset(std::shared_ptr<WindowReader::Asset> inner, double delay) : inner_(std::move(inner)), delay_(delay) {}

    bool loadAudioTrack(std::stop_token stop) override { return inner_->loadAudioTrack(stop); }
    double loadSeconds(std::stop_token stop) override { return inner_->loadSeconds(stop); }
    std::unique_ptr<WindowReader::AssetReader> makeReader(std::optional<double> maxSeconds,
                                                          std::stop_token stop) override {
        // The stop token is needed twice: the inner reader gets it for its own work, and the
        // wrapper keeps a copy for its sleeps.
        return std::make_unique<Reader>(inner_->makeReader(maxSeconds, stop), delay_, stop);
    }

private:
    class Reader final : public WindowReader::AssetReader {
    public:
        Reader(std::unique_ptr<AssetReader> inner, double delay, std::stop_token stop)
            : inner_(std::move(inner)), delay_(delay), stop_(std::move(stop)) {}
        bool start() override { return inner_->start(); }
        std::span<const float> next() override {
            // The sleep comes before every call, including the one that finds the end, so a delay
            // of 0.5 over 20 calls adds about 10 seconds. It is given the stop token, and the
            // inner reader is asked afterwards whatever happened, so how a read ends is still the
            // inner reader's to report.
            Clock::shared()->sleep(delay_, stop_);
            // The span is handed on without a copy, so it stays valid just as long as the inner
            // reader's block does.
            return inner_->next();
        }
        void cancel() override { inner_->cancel(); }
        Status status() const override { return inner_->status(); }
        const MediaError* error() const override { return inner_->error(); }

    private:
        std::unique_ptr<AssetReader> inner_;
        double delay_;
        std::stop_token stop_;
    };

    std::shared_ptr<WindowReader::Asset> inner_;
    double delay_;
};

QString failureText(const WindowReader::Failure& f) {
    switch (f.kind()) {
    case WindowReader::Failure::Case::unreadable:
        return QStringLiteral("unreadable (%1)").arg(QString::fromStdString(f.note()));
    case WindowReader::Failure::Case::tooSlow: return QStringLiteral("tooSlow (%1 s)").arg(f.seconds());
    case WindowReader::Failure::Case::noSound: return QStringLiteral("no sound");
    case WindowReader::Failure::Case::cancelled: return QStringLiteral("cancelled");
    }
    // Reached when kind() holds none of the four cases above; with no default in the switch, a
    // compiler can warn about a case that was added but not handled.
    return QStringLiteral("failed");
}

std::optional<double> number(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

int windows(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QStringLiteral(
        "usage: sonark-tool windows FILE [--max SECONDS] [--deadline SECONDS] [--throttle SECONDS] [--cancel]\n");
    QString path;
    WindowReader::ReadOptions options;
    double throttle = 0;
    bool cancel = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--cancel") {
            cancel = true;
        } else if (a == u"--max" || a == u"--deadline" || a == u"--throttle") {
            // An option standing last has no value to read; that counts as a mistake, just like a
            // value number() refuses.
            const std::optional<double> value = i + 1 < args.size() ? number(args[i + 1]) : std::nullopt;
            if (!value) {
                err << usage;
                return 1;
            }
            // Steps over the value, which would otherwise be taken for the file path on the next
            // turn. When an option is repeated, the last value wins.
            ++i;
            if (a == u"--max") options.maxSeconds = value;
            else if (a == u"--deadline") options.deadline = value;
            else throttle = *value;
        } else if (path.isEmpty() && !a.startsWith(u"--")) {
            // A second path ends in the usage text. A file whose name starts with "--" has to be
            // written with a folder in front, as in "./--clip.mp4".
            path = a;
        } else {
            err << usage;
            return 1;
        }
    }
    if (path.isEmpty()) {
        err << usage;
        return 1;
    }
    const QFileInfo info(path);
    // Also true for a folder, which gets the same message as a missing path.
    if (!info.isFile()) {
        err << "sonark-tool windows: " << path << ": no such file\n";
        return 1;
    }
    options.size = info.size();
    // The tool's own slots, so a stopped read cannot be told from a busy one.
    options.readSlots = Slots::make(1);
    if (cancel) {
        // The hub is cancelled before the read begins, so --cancel shows how a read treats a
        // request that is already cancelled, not one stopped halfway.
        options.cancel = std::make_shared<CancelHub>();
        options.cancel->cancel();
    }
    std::shared_ptr<WindowReader::Asset> asset =
        std::make_shared<WindowReader::FileAsset>(fileSystemName(info.absoluteFilePath()).toStdString());
    // With a throttle of 0 the file asset is used directly, without the extra layer.
    if (throttle > 0) asset = std::make_shared<ThrottledAsset>(asset, throttle);

    // The read blocks; it never runs on the Qt main thread.
    auto result = std::async(std::launch::async, [asset, options] { return WindowReader::read(asset, options); });
    try {
        // get() waits for the other thread and throws again here what the read threw there. A
        // Failure is printed below; other exceptions pass on to main, which prints them and exits
        // with 1.
        const WindowReader::Output output = result.get();
        for (qsizetype k = 0; k < output.signatures.size(); ++k) {
            const QByteArray& bytes = output.signatures[k];
            const Signature signature = Signature::fromData(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
            // Windows start 6 seconds apart, so window 3 starts at 18 s. The length is decoded
            // from the signature's own bytes and is not assumed from that spacing.
            out << QStringLiteral("window %1: start %2 s, length %3 s, signature %4 bytes\n")
                       .arg(k)
                       .arg(double(k) * 6)
                       .arg(signature.duration(), 0, 'f', 3)
                       .arg(bytes.size());
        }
        out << QStringLiteral("windows: %1\n").arg(output.signatures.size());
        out << QStringLiteral("seconds: %1\n").arg(output.seconds, 0, 'f', 3);
        out << QStringLiteral("assetSeconds: %1\n").arg(output.assetSeconds, 0, 'f', 3);
        out << QStringLiteral("musicness: %1\n").arg(output.musicness, 0, 'f', 3);
        return 0;
    } catch (const WindowReader::Failure& f) {
        // A failed read is a result of this command, so its text goes to standard output, where
        // the windows would have been; the exit code 1 tells the two apart.
        out << failureText(f) << "\n";
        return 1;
    }
}

// Constructed with the program's static data, so main finds the command by name without a list to
// edit. The usage text is wider than the help's 32-character limit, so its summary is printed on
// the following line.
const ToolCommand::Register registered{
    {QStringLiteral("windows"), QStringLiteral("windows FILE [--max S] [--deadline S] [--throttle S] [--cancel]"),
     QStringLiteral("read one video's sound and print its windows, seconds and musicness"), windows}};

}  // namespace
}  // namespace sonark::tool
