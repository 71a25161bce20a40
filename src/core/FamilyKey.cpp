#include "core/FamilyKey.h"

#include "core/Regex.h"
#include "core/Text.h"

#include <algorithm>
#include <vector>

namespace sonark {

const Regex& versionWords() {
    // Alternatives are tried in the order written; every one is a whole word
    // (\b on both sides), so «mixtape», «2night» and «versions» stay.
    static const Regex words(
        uR"(\b(extended|radio|edit|mix|remix|master(ed)?\d*|premaster|pre master|final\d*|new sound|v\s*\d+|ver(sion)?\s*\d*|remaster|instrumental|vocals?|dub|club|original|short|long|full|limiter|wav|mp3|bounce|demo|fix(ed)?|teaser|ep|snippet|clip|cut|loop|intro|outro|preview|test|draft|alt|night|day|landr|ozone|izotope|balanced|medium|warm|loud|kick|more|less|hi|high|\d+)\b)",
        Regex::caseInsensitive);
    return words;
}

namespace {

// A part in parentheses or square brackets, not nested; either kind of
// bracket may close either kind.
const Regex& bracketed() {
    static const Regex r(uR"([\(\[][^\)\]]*[\)\]])");
    return r;
}

// An opening bracket never closed, and the rest of the text.
const Regex& unclosed() {
    static const Regex r(uR"([\(\[].*$)");
    return r;
}

// Runs of hyphens, en dashes and low lines touching a non-space character.
const Regex& joiners() {
    static const Regex r(uR"([-–_]+(?=\S)|(?<=\S)[-–_]+)");
    return r;
}

// What separates «Artist - Title - Version» pieces once joiners are gone.
const Regex& pieceSeparator() {
    static const Regex r(uR"(\s+-\s*|\s*-\s+|\s+–\s+)");
    return r;
}

const Regex& notKeyCharacter() {
    static const Regex r(uR"([^\w\s&'])");
    return r;
}

const Regex& spaces() {
    static const Regex r(uR"(\s+)");
    return r;
}

}  // namespace

QString makeFamilyKey(const QString& title) {
    const QString input = text::nfc(title);
    QString s = input;

    // «0107__Golden Harbour» names the song after the "__".
    const qsizetype cut = s.indexOf(u"__");
    if (cut >= 0) s = s.mid(cut + 2);

    s = bracketed().replaceAll(s, QStringLiteral(" "));
    s = unclosed().replaceAll(s, QStringLiteral(" "));
    const QString s4 = joiners().replaceAll(s, QStringLiteral(" "));

    const QChar mark(u'\u0001');
    const QString t = pieceSeparator().replaceAll(s4, QString(mark));
    QStringList pieces;
    for (const QString& raw : t.split(mark, Qt::SkipEmptyParts)) {
        const QString piece = text::trimmed(raw);
        if (!piece.isEmpty()) pieces.append(piece);
    }
    // «Artist - Title - Remix»: the title is the second piece.
    const QString base = pieces.size() >= 2 ? pieces[1] : pieces.size() == 1 ? pieces[0] : s4;

    QString k = text::lowercased(base);
    k = versionWords().replaceAll(k, QStringLiteral(" "));
    k = notKeyCharacter().replaceAll(k, QStringLiteral(" "));
    k = spaces().replaceAll(k, QStringLiteral(" "));
    k = text::trimmed(k);

    if (k.isEmpty()) return text::nfc(text::lowercased(input));
    return text::nfc(k);
}

QHash<QString, QString> foldFamilyKeys(const QSet<QString>& keys) {
    QStringList listed;
    listed.reserve(keys.size());
    for (const QString& k : keys) listed.append(k);
    return foldFamilyKeyList(listed);
}

QHash<QString, QString> foldFamilyKeyList(const QStringList& keys) {
    struct Key {
        QString text;
        qsizetype characters;
        qsizetype words;
        bool hasHash;
    };
    std::vector<Key> sorted;
    sorted.reserve(size_t(keys.size()));
    for (const QString& k : keys)
        sorted.push_back({k, text::characterCount(k), k.split(u' ', Qt::SkipEmptyParts).size(), k.contains(u'#')});
    std::sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) {
        if (a.characters != b.characters) return a.characters < b.characters;
        return text::comparePlain(a.text, b.text) < 0;
    });

    QHash<QString, QString> fold;
    fold.reserve(keys.size());
    QHash<QString, QString> squash;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const Key& l = sorted[i];
        fold.insert(l.text, l.text);

        QString q = l.text;
        q.remove(u' ');
        const auto earlier = squash.constFind(q);
        if (earlier != squash.constEnd()) {
            fold.insert(l.text, fold.value(*earlier));
            continue;
        }
        squash.insert(q, l.text);

        // Only keys already handled can be targets: a key that qualifies is
        // shorter than l, and its own fold is then final.
        for (size_t j = 0; j < i; ++j) {
            const Key& K = sorted[j];
            if (K.hasHash) continue;
            const bool prefix = K.words >= 2 && l.text.size() > K.text.size() && l.text.startsWith(K.text) &&
                                l.text[K.text.size()] == u' ';
            const bool suffix = K.characters >= 3 && l.words <= 3 && l.text.size() > K.text.size() &&
                                l.text.endsWith(K.text) && l.text[l.text.size() - K.text.size() - 1] == u' ';
            if (prefix || suffix) {
                fold.insert(l.text, fold.value(K.text));
                break;
            }
        }
    }
    return fold;
}

}  // namespace sonark
