#include "exports/ExportNames.h"

#include "exports/ClipNames.h"

#include "core/Text.h"
#include "foundation/Files.h"
#include "index/LocalFiles.h"

#include "core/Rows.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace sonark {

namespace {

bool isForbiddenInName(QStringView character) {
    if (character.size() != 1) return false;
    switch (character.front().unicode()) {
    case u'/': case u'\\': case u':': case u'?': case u'*':
    case u'"': case u'<': case u'>': case u'|': case 0:
        return true;
    default:
        return false;
    }
}

// Forbidden characters become spaces; the test is per user-perceived
// character, so a slash carrying a combining mark is left as it is.
QString withoutForbidden(const QString& text) {
    QString out;
    out.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start) end = text.size();
        const QStringView character = QStringView(text).mid(start, end - start);
        if (isForbiddenInName(character)) out += u' ';
        else out += character;
        start = end;
    }
    return out;
}

// Runs of two or more white-space characters become one space; a single tab
// or line break stays.
QString foldedWhiteSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    const auto codePoints = text.toUcs4();
    qsizetype i = 0;
    while (i < codePoints.size()) {
        const char32_t c = codePoints[i];
        if (!text::isWhiteSpace(c)) {
            out += QString::fromUcs4(&c, 1);
            ++i;
            continue;
        }
        qsizetype run = i;
        while (run < codePoints.size() && text::isWhiteSpace(codePoints[run])) ++run;
        if (run - i >= 2) out += u' ';
        else out += QString::fromUcs4(&c, 1);
        i = run;
    }
    return out;
}

QString trimmedSpacesAndStops(const QString& s) { return text::trimmedOf(s, u" ."); }

// Anything at the path counts, a link that leads nowhere included.
bool taken(const QString& path) { return files::exists(path) || QFileInfo(path).isSymLink(); }

}  // namespace

QString ClipExporter::safeName(const QString& text, const QString& fallback, qsizetype limit) {
    QString cleaned = withoutForbidden(text);
    // A slash (or NUL) carried inside a larger character, a combining mark
    // after it, still splits a path: it goes too.
    for (QChar& c : cleaned)
        if (c == u'/' || c == QChar(0)) c = u' ';
    QString name = trimmedSpacesAndStops(foldedWhiteSpace(cleaned));
    if (name.isEmpty()) name = fallback;
    name = trimmedSpacesAndStops(text::leftCharacters(name, std::max<qsizetype>(limit, 0)));
    // Every built name is one entry of its folder, whatever came in.
    return isOnePathComponent(name) ? name : fallback;
}

QString ClipExporter::dayString(double date) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qRound64(date * 1000.0), Qt::LocalTime);
    return local.date().toString(u"yyyy-MM-dd");
}

QString ClipExporter::uniqueURL(const QString& name, const QString& folder) {
    QString candidate = appendPath(folder, name);
    for (qint64 n = 2; taken(candidate); ++n) candidate = appendPath(folder, numberedName(name, n));
    return candidate;
}

}  // namespace sonark
