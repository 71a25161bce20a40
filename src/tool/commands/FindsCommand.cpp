/*
 * Prints the library's finds one to a line, as tab-separated text or as compact JSON objects. The
 * arguments are checked before a host exists, so a wrong use opens no library; after that the host
 * must open and settle before the model is read. The rows come from the same row builder as the
 * CSV report, fed with the model's songs and its release and source names. Small helpers turn each
 * find's confidence and answer into fixed keys for scripts or into words for people.
 */
#include "core/Confidence.h"
#include "core/TerminalText.h"
#include "exports/CSVReport.h"
#include "results/DisplayTexts.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace sonark::tool {
namespace {

// The last case breaks to the return below the switch, so a value outside the enum also comes out
// as "maybe". With no default, a compiler that checks switches can point at an enumerator added
// later.
QString confidenceKey(Confidence c) {
    switch (c) {
    case Confidence::confirmed: return QStringLiteral("confirmed");
    case Confidence::strong: return QStringLiteral("strong");
    case Confidence::likely: return QStringLiteral("likely");
    case Confidence::maybe: break;
    }
    return QStringLiteral("maybe");
}

QString answerKey(ClipState state) {
    switch (state) {
    case ClipState::confirmed: return QStringLiteral("yes");
    case ClipState::rejected: return QStringLiteral("notIt");
    case ClipState::open: break;
    }
    return QStringLiteral("open");
}

// The answer as the report and the window say it.
QString answerWords(ClipState state) {
    switch (state) {
    case ClipState::confirmed: return QStringLiteral("Yes");
    case ClipState::rejected: return QStringLiteral("Not it");
    case ClipState::open: break;
    }
    return QStringLiteral("To review");
}

// Rounds to three decimals to keep the JSON short: 12.34567 becomes 12346 after scaling and
// rounding, then 12.346.
double millis(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// Every published find, every answer, in the order of the report's rows.
int finds(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool json = false;
    bool keys = false;
    // A flag given twice fails its own test and ends in the usage message, like an unknown
    // argument.
    for (const QString& arg : args) {
        if (arg == u"--json" && !json) json = true;
        else if (arg == u"--keys" && !keys) keys = true;
        else {
            err << "usage: sonark-tool finds [--json] [--keys]\n";
            return Host::badUse;
        }
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();

    CSVReport::Inputs inputs;
    inputs.groups = model.songsInScope(ReportScope{ReportScope::Everything{}}, CSVReport::Include::all);
    const ReleasesLookup lookup = model.releasesLookup();
    inputs.releaseOfTrack = lookup.releaseOfTrack;
    inputs.sourceNames = lookup.sourceNames;
    for (const Clip& clip : CSVReport::rowFinds(inputs)) {
        const auto track = model.trackIndex.constFind(clip.trackID);
        // A find can name a track that is not in the index; its own stored title then stands in,
        // and the JSON gives an empty trackFile.
        const QString title = track != model.trackIndex.cend() ? track->title : clip.title;
        const QString video = clip.fileURL().value_or(CSVReport::placeText(clip));
        if (json) {
            // A played rate of zero or less is written as 1.0, so a reader can always multiply by
            // it.
            QJsonObject line{{"video", video},
                             {"track", title},
                             {"trackFile", track != model.trackIndex.cend() ? track->fileName : QString()},
                             {"start", millis(clip.clipStart)},
                             {"offset", millis(clip.trackOffset)},
                             {"rate", clip.playedRate > 0 ? millis(clip.playedRate) : 1.0},
                             {"confidence", confidenceKey(confidenceOf(clip))},
                             {"answer", answerKey(clip.state)}};
            if (keys) line.insert("key", clip.id());
            out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << "\n";
            continue;
        }
        if (keys) out << clip.id() << "\t";
        // Title and video are escaped because a raw tab or line break in either would split the
        // row.
        out << confidenceName(confidenceOf(clip)) << "\t" << answerWords(clip.state) << "\t" << clockTime(clip.clipStart)
            << "\t" << text::escapedControls(title) << "\t" << text::escapedControls(video) << "\n";
    }
    return host.noticeCode();
}

const ToolCommand::Register registered{
    {QStringLiteral("finds"), QStringLiteral("finds [--json] [--keys]"),
     QStringLiteral("every find with its answer, in the report's order (--json: one object a line)"), finds}};

}  // namespace
}  // namespace sonark::tool
