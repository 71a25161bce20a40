// `home [--json]`: what the Home screen says, built by the same cards from the
// same facts once start-up has settled.

#include "model/home/HomeInputs.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {
namespace {

using namespace HomeCards;

// "text — detail [verb] [verb2]".
QString lineText(const Line& line) {
    QString text = line.text;
    if (line.detail) text += QStringLiteral(" — ") + *line.detail;
    if (line.verb) text += QStringLiteral(" [") + *line.verb + u']';
    if (line.verb2) text += QStringLiteral(" [") + *line.verb2 + u']';
    return text;
}

// The link's name is there for each kind, while screen, id and folder appear only when the link
// has them, so a script must test for a key before reading it.
QJsonObject linkFields(const Link& link) {
    QJsonObject fields{{"link", link.name()}};
    if (link.kind == Link::Kind::screen) fields.insert("screen", link.screen);
    if (link.id) fields.insert("id", *link.id);
    if (link.folder) fields.insert("folder", *link.folder);
    return fields;
}

// Puts the line's link flat among its other fields instead of nesting it. The second link gives
// only its name, without the screen, id or folder it leads to.
QJsonObject lineObject(const Line& line) {
    QJsonObject object{{"id", line.id}, {"text", line.text}, {"tone", toText(line.tone)}};
    if (line.detail) object.insert("detail", *line.detail);
    if (line.verb) object.insert("verb", *line.verb);
    const QJsonObject link = linkFields(line.link);
    for (auto it = link.begin(); it != link.end(); ++it) object.insert(it.key(), it.value());
    if (line.verb2) object.insert("verb2", *line.verb2);
    if (line.link2) object.insert("link2", line.link2->name());
    return object;
}

// Keeps the order of the list, which is the order of the buttons on the card.
QJsonArray lineArray(const QList<Line>& lines) {
    QJsonArray array;
    for (const Line& line : lines) array.append(lineObject(line));
    return array;
}

// Buttons are lines too, but the text output shows only their text in brackets, such as [Pause];
// their links are left to the JSON.
QStringList buttonLabels(const QList<Line>& buttons) {
    QStringList labels;
    for (const Line& button : buttons) labels << u'[' + button.text + u']';
    return labels;
}

// One object per line with "card" first (QJsonObject would sort it among
// the record's fields).
void printJSON(QTextStream& out, const QString& card, const QJsonObject& fields) {
    // Two objects are joined as text: {"card":"total"} loses its closing brace, the fields lose
    // their opening one, and a comma goes between, giving {"card":"total","id":...}. With no
    // fields the brace is put back instead, since a comma before it would not be valid JSON.
    const QByteArray head = QJsonDocument(QJsonObject{{"card", card}}).toJson(QJsonDocument::Compact).chopped(1);
    const QByteArray body = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    out << QString::fromUtf8(fields.isEmpty() ? head + '}' : head + ',' + body.mid(1)) << "\n";
}

// Gathers the cards once and then prints them in one of two forms, so the JSON and the text come
// from the same facts. The flag may be given once; a repeat counts as a wrong use.
int home(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool json = false;
    for (const QString& arg : args) {
        if (arg == u"--json" && !json) {
            json = true;
        } else {
            err << "usage: sonark-tool home [--json]\n";
            return Host::badUse;
        }
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    const Inputs inputs = host.model().homeInputs(true);
    const Cards cards = build(inputs);
    // The welcome card shows while the path exists; once it is finished the
    // tool still tells where its steps stand, marked as no longer shown.
    std::optional<Path> path = firstRunPath(inputs);
    // Taken before the path may be rebuilt below; read later, it would be true for a finished path
    // as well.
    const bool shown = path.has_value();
    // A finished path is built again from a copy of the inputs with pathDone cleared, which leaves
    // the inputs behind the cards as they were. If there is no path and pathDone is false, path
    // stays empty and neither output mentions it.
    if (!path && inputs.pathDone) {
        Inputs unfinished = inputs;
        unfinished.pathDone = false;
        path = firstRunPath(unfinished);
    }

    // One JSON object is printed for each line of a card, so a card with three totals gives three
    // objects with the card name "total", and an empty list gives none. A script should group by
    // the card name and not expect each name to turn up.
    if (json) {
        printJSON(out, "greeting", {{"text", cards.greeting}});
        for (const Line& line : cards.totals) printJSON(out, "total", lineObject(line));
        const Scanning& scanning = cards.scanning;
        QJsonArray lanes;
        for (const Lane& lane : scanning.lanes)
            lanes.append(QJsonObject{{"id", lane.id},
                                     {"title", lane.title},
                                     {"count", lane.count},
                                     {"detail", lane.detail},
                                     {"fraction", lane.fraction},
                                     {"done", lane.done}});
        // The lanes and buttons are nested here, so the whole scanning card stays one object. The
        // subtitle key is left out when there is no subtitle, not written as null.
        QJsonObject scan{{"eyebrow", scanning.eyebrow}, {"headline", scanning.headline}, {"lanes", lanes},
                         {"running", scanning.running}, {"paused", scanning.paused},
                         {"buttons", lineArray(scanning.buttons)}};
        if (scanning.subtitle) scan.insert("subtitle", *scanning.subtitle);
        printJSON(out, "scanning", scan);
        for (const Line& line : cards.needsYou) printJSON(out, "needsYou", lineObject(line));
        for (const Line& line : cards.sources) printJSON(out, "source", lineObject(line));
        for (const Line& line : cards.actions) printJSON(out, "action", lineObject(line));
        if (cards.lastScan) printJSON(out, "lastScan", lineObject(*cards.lastScan));
        printJSON(out, "firstRun", {{"firstRun", cards.firstRun}});
        if (path) {
            // The steps go into one array inside a single path object, and its shown field tells a
            // path still on screen from one rebuilt after it was finished. A step without a status
            // has no such key.
            QJsonArray steps;
            for (const Path::Step& step : path->steps) {
                QJsonObject object{{"number", step.number}, {"id", step.id},         {"title", step.title},
                                   {"detail", step.detail}, {"state", toText(step.state)}, {"buttons", lineArray(step.buttons)}};
                if (step.status) object.insert("status", *step.status);
                steps.append(object);
            }
            printJSON(out, "path", {{"title", path->title}, {"shown", shown}, {"steps", steps}});
        }
        // Leaves before the text form, so JSON output holds nothing but objects.
        return host.noticeCode();
    }

    out << cards.greeting << "\n";
    // The totals share one line, parted by middle dots; with no totals that line is still printed,
    // empty.
    QStringList totals;
    for (const Line& line : cards.totals) totals << line.text;
    out << totals.join(QStringLiteral(" · ")) << "\n";

    const Scanning& scanning = cards.scanning;
    // The subtitle and the buttons are added only when present, so the line has no dangling dash
    // or trailing space: "scanning: EYEBROW — HEADLINE [Pause]".
    out << "scanning: " << scanning.eyebrow << " — " << scanning.headline;
    if (scanning.subtitle) out << " — " << *scanning.subtitle;
    if (!scanning.buttons.isEmpty()) out << " " << buttonLabels(scanning.buttons).join(u' ');
    out << "\n";
    for (const Lane& lane : scanning.lanes) out << "  " << lane.title << " " << lane.count << " — " << lane.detail << "\n";

    // An empty section still prints its heading, as "sources: none", so the reader can tell
    // nothing to show from a section that was skipped.
    const auto section = [&](const char* title, const QList<Line>& lines) {
        out << title << ":" << (lines.isEmpty() ? " none" : "") << "\n";
        for (const Line& line : lines) out << "  " << lineText(line) << "\n";
    };
    section("needs you", cards.needsYou);
    section("sources", cards.sources);
    section("actions", cards.actions);
    if (cards.lastScan) out << lineText(*cards.lastScan) << "\n";

    if (path) {
        out << path->title << (shown ? "" : " (finished)") << "\n";
        // A step reads like "  2. Title (state) — status [Button]", with the status and the
        // buttons only where the step has them.
        for (const Path::Step& step : path->steps) {
            out << "  " << step.number << ". " << step.title << " (" << toText(step.state) << ")";
            if (step.status) out << " — " << *step.status;
            if (!step.buttons.isEmpty()) out << " " << buttonLabels(step.buttons).join(u' ');
            out << "\n";
        }
    }
    return host.noticeCode();
}

const ToolCommand::Register registered{
    {QStringLiteral("home"), QStringLiteral("home [--json]"),
     QStringLiteral("print what the Home screen says: greeting, totals, scanning card, needs-you, sources and actions "
                    "lines, last scan and the first-run path"),
     home}};

}  // namespace
}  // namespace sonark::tool
