/*
 * Scrubs journal lines by allow lists: what no rule recognises is hidden. A line is split at
 * single spaces, each token is judged alone by its place, its key and its characters, and the
 * results are joined again in order. The word keys and screen names widen what a value may be;
 * numbers, yes and no pass under any key except "screen".
 */
#include "diagnostics/JournalScrub.h"

#include "core/Text.h"
#include "diagnostics/Redaction.h"

#include <QStringView>

#include <algorithm>

namespace sonark {

namespace {

constexpr QStringView plainCharacters = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.:+-,%\u2026";
constexpr QStringView numberCharacters = u"0123456789.:+-,%\u2026";
// Trimmed from a word's ends before its extension is looked at.
constexpr QStringView scrubEdgePunctuation = u"\u2026,;:)]}\"'";
constexpr int scrubbedLineLimit = 400;

// Every character of the set is in the Basic Multilingual Plane, so a
// surrogate (half of any other character) is never in it.
bool onlyOf(const QString& word, QStringView set) {
    // An empty word passes. That keeps the empty tokens between two spaces, and with them the
    // spacing, and leaves "why=" as it is.
    for (const QChar c : word)
        if (!set.contains(c)) return false;
    return true;
}

QString scrubbedValue(const QString& keyWithEquals) { return keyWithEquals + QChar(0x2026); }

}  // namespace

const QSet<QString>& wordKeys() {
    static const QSet<QString> keys{
        "why",     "kind",     "strategy", "result", "action",  "version", "build",   "until",     "status",
        "state",   "stage",    "os",       "lastEnd", "prevExit", "from",   "channel", "failed",    "error",
        "cursor",  "answer",   "photos",   "exception", "signal", "what",    "how",
    };
    return keys;
}

const QStringList& screenNames() {
    static const QStringList names{
        "home",    "releases", "found", "catalog", "footage", "dropbox", "folders", "photos",   "links",
        "skipped", "scan",     "release", "new",   "toReview", "exports", "crew",   "settings",
    };
    return names;
}

bool isPlainWord(const QString& word) {
    if (!onlyOf(word, plainCharacters)) return false;
    // Commas and the ellipsis are plain characters, so they must come off first: "mix.wav," would
    // otherwise have the unknown extension "wav,".
    const QString trimmed = text::trimmedOf(word, scrubEdgePunctuation);
    const qsizetype dot = trimmed.lastIndexOf(u'.');
    if (dot <= 0) return true;
    return !mediaFileExtensions().contains(trimmed.mid(dot + 1).toLower());
}

bool isYesNoOrNumber(const QString& word) {
    return word == u"yes" || word == u"no" || onlyOf(word, numberCharacters);
}

QString scrubJournalToken(int index, const QString& token) {
    const qsizetype eq = token.indexOf(u'=');
    // A token that starts with "=" has no key and lands here too; as "=" is not a plain character,
    // it is hidden.
    if (eq <= 0)
        return isPlainWord(token) && (index < 2 || isYesNoOrNumber(token)) ? token : QString(QChar(0x2026));
    const QString key = token.left(eq);
    const QString value = token.mid(eq + 1);
    // Only listed names pass, so even a number is hidden: "screen=12" becomes "screen=…".
    if (key == u"screen") return screenNames().contains(value) ? token : scrubbedValue(QStringLiteral("screen="));
    // "why=watcher" stays because its key is listed, "title=Sunrise" becomes "title=…", and
    // "title=12" stays as a number.
    const bool kept = isPlainWord(value) && (isYesNoOrNumber(value) || wordKeys().contains(key));
    return kept ? token : scrubbedValue(token.left(eq + 1));
}

QString scrubJournalLine(const QString& line) {
    const QStringList tokens = line.split(u' ');
    QStringList out;
    out.reserve(tokens.size());
    // Only whether a token is among the first two counts: cap the index there.
    for (qsizetype i = 0; i < tokens.size(); ++i) out.append(scrubJournalToken(int(std::min<qsizetype>(i, 2)), tokens[i]));
    const QString joined = out.join(u' ');
    if (text::characterCount(joined) <= scrubbedLineLimit) return joined;
    return text::leftCharacters(joined, scrubbedLineLimit) + QChar(0x2026);
}

}  // namespace sonark
