/*
 * Makes a reduced copy of a crash report by building new JSON objects from lists of allowed keys,
 * so a key nobody listed drops out by itself. redactedReport splits the bytes, checks the header
 * and then rebuilds the body section by section. Lists go through mapped with one function per
 * element, and redactThread hands its own frames on to redactFrame. Paths and free text that must
 * be changed are not on the key lists; they are inserted separately after redactPath or redact.
 */
#include "diagnostics/ReportRedaction.h"

#include "diagnostics/JsonFields.h"
#include "diagnostics/Redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace sonark {

namespace reportKeys {

// For each list in this namespace: a listed key passes with its whole value unchanged, nested
// objects included. A key whose value needs redaction must stay off the list and get its own step.
const QStringList& header() {
    static const QStringList keys{"app_name", "timestamp",  "app_version", "slice_uuid", "build_version", "platform",
                                  "bundleID", "bug_type",   "os_version",  "name",       "incident_id"};
    return keys;
}
// procPath, exception, termination, threads and the other sections that redactedReport rebuilds
// are not listed here.
const QStringList& body() {
    static const QStringList keys{"version",  "bug_type",   "modelCode",  "osVersion",      "captureTime", "incident",
                                  "pid",      "translated", "cpuType",    "procRole",       "procLaunch",  "procName",
                                  "bundleInfo", "parentProc", "faultingThread", "sharedCache"};
    return keys;
}
const QStringList& exception() {
    static const QStringList keys{"type", "signal", "subtype", "codes", "rawCodes"};
    return keys;
}
const QStringList& termination() {
    static const QStringList keys{"flags", "code", "namespace", "byProc"};
    return keys;
}
const QStringList& image() {
    static const QStringList keys{"source", "arch",         "base",
                                  "size",   "uuid",         "name",
                                  "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion"};
    return keys;
}
// The queue and name are added by redactThread, which replaces only strings; if they were listed
// here, a value of another type would come through unchanged.
const QStringList& thread() {
    static const QStringList keys{"id", "triggered"};
    return keys;
}
const QStringList& frame() {
    static const QStringList keys{"imageOffset", "imageIndex", "symbol", "symbolLocation", "sourceLine", "inline"};
    return keys;
}

}  // namespace reportKeys

namespace reportredaction {

const QString fatalErrorPhrase = QStringLiteral("Fatal error: ");

std::optional<QJsonObject> parsedObject(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Gives one element for each input element in the same order, an empty object for one that is not
// an object. Indexes into the list, such as a frame's imageIndex into the images, therefore stay
// right.
QJsonArray mapped(const QJsonArray& list, QJsonObject (*each)(const QJsonObject&)) {
    QJsonArray out;
    for (const QJsonValue& item : list) out.append(each(item.toObject()));
    return out;
}

QJsonObject redactImage(const QJsonObject& image) {
    QJsonObject kept = keepKeys(image, reportKeys::image());
    if (const QJsonValue path = image.value(QStringLiteral("path")); path.isString())
        kept.insert(QStringLiteral("path"), redactPath(path.toString()));
    return kept;
}

// The first line of "asi" with the fatal error phrase, as the only line of
// its own key; none when no line has it.
std::optional<QJsonObject> redactAsi(const QJsonObject& asi) {
    // All values must read as text lists before any is used: one that does not makes the whole
    // result none, even if another key holds the phrase.
    for (auto it = asi.begin(); it != asi.end(); ++it) {
        const std::optional<QStringList> lines = jsonFields::textListField(it.value());
        if (!lines) return std::nullopt;
    }
    for (auto it = asi.begin(); it != asi.end(); ++it) {
        const QStringList lines = jsonFields::textListField(it.value()).value_or(QStringList());
        for (const QString& line : lines) {
            const qsizetype at = line.indexOf(fatalErrorPhrase);
            if (at < 0) continue;
            // What stands before the phrase is dropped, and so is all after the next line feed:
            // from "a.swift:12: Fatal error: Index out of range\nmore" only "Index out of range"
            // goes to redact. Its limit of 100 does not count the phrase put back in front.
            const QString rest = line.mid(at + fatalErrorPhrase.size()).section(u'\n', 0, 0);
            return QJsonObject{{it.key(), QJsonArray{fatalErrorPhrase + redact(rest, 100)}}};
        }
    }
    return std::nullopt;
}

// The bounds test must come before the look at the next piece. "/home/u/Sonark/share/x.so" does
// not match, so redactPath shortens it to "…/x.so".
bool isProgramFolderAt(const QStringList& pieces, qsizetype i) {
    return pieces[i] == u"Sonark" && i + 1 < pieces.size() && (pieces[i + 1] == u"bin" || pieces[i + 1] == u"lib");
}

}  // namespace reportredaction

QJsonObject keepKeys(const QJsonObject& object, const QStringList& keys) {
    QJsonObject kept;
    // A key the object lacks stays absent instead of appearing as null.
    for (const QString& key : keys)
        if (const auto it = object.constFind(key); it != object.constEnd()) kept.insert(key, it.value());
    return kept;
}

QString redactPath(const QString& path) {
    // The closing slash matters: without it "/usrdata/x" would pass as a system path.
    static const QStringList systemPrefixes{"/usr/", "/lib/", "/lib64/", "/etc/"};
    for (const QString& prefix : systemPrefixes)
        if (path.startsWith(prefix)) return path;
    // Skipping empty parts lets doubled and trailing slashes do no harm: "/home/u/a/" gives "…/a".
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    const QString ellipsis = QStringLiteral("\u2026");
    // Reached for "" and "/"; last() below needs a list that is not empty.
    if (pieces.isEmpty()) return ellipsis;
    // The program's own folder ("Sonark" holding "bin" or "lib") says where
    // in the program a file lies; the folders above it are the user's.
    for (qsizetype i = 0; i < pieces.size(); ++i)
        if (reportredaction::isProgramFolderAt(pieces, i)) return ellipsis + u'/' + pieces.mid(i).join(u'/');
    return ellipsis + u'/' + pieces.last();
}

QJsonObject redactFrame(const QJsonObject& frame) {
    QJsonObject kept = keepKeys(frame, reportKeys::frame());
    if (const QJsonValue file = frame.value(QStringLiteral("sourceFile")); file.isString()) {
        // Trailing slashes go first, because the section after the last slash would otherwise be
        // empty: "/src/a/" gives "a". A lone "/" stays as it is.
        QString name = file.toString();
        while (name.size() > 1 && name.endsWith(u'/')) name.chop(1);
        if (name != u"/") name = name.section(u'/', -1);
        kept.insert(QStringLiteral("sourceFile"), name);
    }
    return kept;
}

QJsonObject redactThread(const QJsonObject& thread) {
    QJsonObject kept = keepKeys(thread, reportKeys::thread());
    for (const char* name : {"queue", "name"}) {
        const QString key = QString::fromLatin1(name);
        if (const QJsonValue text = thread.value(key); text.isString()) kept.insert(key, redact(text.toString(), 80));
    }
    const std::optional<QJsonArray> frames = jsonFields::objectListField(thread.value(QStringLiteral("frames")));
    kept.insert(QStringLiteral("frames"), frames ? reportredaction::mapped(*frames, redactFrame) : QJsonArray());
    return kept;
}

std::optional<QByteArray> redactedReport(const QByteArray& bytes, const QString& bundleID) {
    // Only the first line feed splits the report; the body may hold more of them.
    const qsizetype feed = bytes.indexOf('\n');
    if (feed < 0) return std::nullopt;
    const std::optional<QJsonObject> header = reportredaction::parsedObject(bytes.left(feed));
    if (!header || header->isEmpty()) return std::nullopt;
    const QJsonValue id = header->value(QStringLiteral("bundleID"));
    if (!id.isString() || id.toString() != bundleID) return std::nullopt;
    // The number is accepted both as JSON text and as a JSON number.
    const QJsonValue bugType = header->value(QStringLiteral("bug_type"));
    const bool crash =
        (bugType.isString() && bugType.toString() == u"309") || (bugType.isDouble() && bugType.toDouble() == 309);
    if (!crash) return std::nullopt;
    const std::optional<QJsonObject> body = reportredaction::parsedObject(bytes.mid(feed + 1));
    if (!body) return std::nullopt;

    const QJsonObject newHeader = keepKeys(*header, reportKeys::header());
    // Each section below is added only if it has the expected JSON type; one of another type is
    // left out, not copied.
    QJsonObject out = keepKeys(*body, reportKeys::body());
    if (const QJsonValue path = body->value(QStringLiteral("procPath")); path.isString())
        out.insert(QStringLiteral("procPath"), redactPath(path.toString()));
    if (const QJsonValue exception = body->value(QStringLiteral("exception")); exception.isObject())
        out.insert(QStringLiteral("exception"), keepKeys(exception.toObject(), reportKeys::exception()));
    if (const QJsonValue termination = body->value(QStringLiteral("termination")); termination.isObject()) {
        QJsonObject kept = keepKeys(termination.toObject(), reportKeys::termination());
        if (const QJsonValue indicator = termination.toObject().value(QStringLiteral("indicator")); indicator.isString())
            kept.insert(QStringLiteral("indicator"), redact(indicator.toString(), 60));
        out.insert(QStringLiteral("termination"), kept);
    }
    if (const auto threads = jsonFields::objectListField(body->value(QStringLiteral("threads"))))
        out.insert(QStringLiteral("threads"), reportredaction::mapped(*threads, redactThread));
    if (const auto frames = jsonFields::objectListField(body->value(QStringLiteral("lastExceptionBacktrace"))))
        out.insert(QStringLiteral("lastExceptionBacktrace"), reportredaction::mapped(*frames, redactFrame));
    if (const auto images = jsonFields::objectListField(body->value(QStringLiteral("usedImages"))))
        out.insert(QStringLiteral("usedImages"), reportredaction::mapped(*images, reportredaction::redactImage));
    if (const QJsonValue legacy = body->value(QStringLiteral("legacyInfo")); legacy.isObject()) {
        // toObject gives an empty object for a missing value, so the chain can be read before the
        // types are tested. Of the whole section only this queue survives.
        const QJsonValue triggered = legacy.toObject().value(QStringLiteral("threadTriggered"));
        const QJsonValue queue = triggered.toObject().value(QStringLiteral("queue"));
        if (triggered.isObject() && queue.isString())
            out.insert(QStringLiteral("legacyInfo"),
                       QJsonObject{{"threadTriggered", QJsonObject{{"queue", redact(queue.toString(), 80)}}}});
    }
    if (const QJsonValue asi = body->value(QStringLiteral("asi")); asi.isObject())
        if (const std::optional<QJsonObject> kept = reportredaction::redactAsi(asi.toObject()))
            out.insert(QStringLiteral("asi"), *kept);

    // QJsonObject keeps its keys sorted and leaves slashes unescaped.
    const QByteArray headerBytes = QJsonDocument(newHeader).toJson(QJsonDocument::Compact);
    // The header is compact and the body indented, so the first line feed of the copy is again the
    // split. The copy keeps bundleID and bug_type and can be read the same way as its source.
    const QByteArray bodyBytes = QJsonDocument(out).toJson(QJsonDocument::Indented);
    if (headerBytes.isEmpty() || bodyBytes.isEmpty() || headerBytes.contains('\n')) return std::nullopt;
    return headerBytes + '\n' + bodyBytes;
}

}  // namespace sonark
