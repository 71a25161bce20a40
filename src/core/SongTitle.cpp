#include "core/SongTitle.h"

#include "core/Naming.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "core/TextRuns.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <QSet>

namespace sonark {

namespace {

const QSet<QString>& suffixVersionWords() {
    static const QSet<QString> words = {
        QStringLiteral("extended"), QStringLiteral("radio"),     QStringLiteral("edit"),
        QStringLiteral("mix"),      QStringLiteral("original"),  QStringLiteral("club"),
        QStringLiteral("dub"),      QStringLiteral("instrumental"), QStringLiteral("night"),
        QStringLiteral("day"),      QStringLiteral("version"),   QStringLiteral("ver"),
        QStringLiteral("master"),   QStringLiteral("mastered"),  QStringLiteral("premaster"),
        QStringLiteral("pre"),      QStringLiteral("final"),     QStringLiteral("short"),
        QStringLiteral("long"),     QStringLiteral("full"),      QStringLiteral("wav"),
        QStringLiteral("mp3"),      QStringLiteral("clean"),     QStringLiteral("explicit"),
        QStringLiteral("remaster"), QStringLiteral("remastered"), QStringLiteral("fix"),
        QStringLiteral("fixed"),    QStringLiteral("teaser"),    QStringLiteral("snippet"),
        QStringLiteral("intro"),    QStringLiteral("outro"),     QStringLiteral("bit"),
        QStringLiteral("bpm"),      QStringLiteral("kick"),      QStringLiteral("db"),
        QStringLiteral("new"),
    };
    return words;
}

bool isWhite(QChar c) { return text::isWhiteSpace(c.unicode()); }  // every white space is in the BMP

// A character of a word: its scalar is Alphabetic or has a numeric type.
bool isWordCharacter(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Only digits, digits and «bit», «bpm» or «db», or «v» and digits: a number
// or a version number, which says nothing about a version by itself.
bool isNumberWord(const QString& w) {
    const auto* p = reinterpret_cast<const UChar*>(w.utf16());
    const int32_t n = int32_t(w.size());
    int32_t i = 0;
    const bool vee = n > 0 && w[0] == u'v';
    if (vee) i = 1;
    const int32_t digitsFrom = i;
    while (i < n) {
        const int32_t at = i;
        UChar32 c;
        U16_NEXT(p, i, n, c);
        if (!u_isdigit(c)) {
            i = at;
            break;
        }
    }
    if (i == digitsFrom) return false;
    if (i == n) return true;
    if (vee) return false;
    const QStringView rest = QStringView(w).mid(i);
    return rest == u"bit" || rest == u"bpm" || rest == u"db";
}

// The last character that is not white space is a closing bracket: the only
// way the trailing-bracket pattern can match, checked before running it.
bool mayEndInBracket(const QString& s) {
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        if (isWhite(s[i])) continue;
        return s[i] == u')' || s[i] == u']';
    }
    return false;
}

// Each run of white space replaced by what `replace` makes of it, given the
// run and the offset just after it.
template <typename Replace>
QString rewriteWhiteRuns(const QString& s, Replace&& replace) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        if (!isWhite(s[i])) {
            out.append(s[i++]);
            continue;
        }
        qsizetype end = i;
        while (end < s.size() && isWhite(s[end])) ++end;
        out.append(replace(QStringView(s).mid(i, end - i), end));
        i = end;
    }
    return out;
}

// Nothing for tidySpaces to do: no white space next to a round bracket or
// beside other white space, none at the ends. Most names are like that.
bool isTidy(const QString& s) {
    if (s.isEmpty()) return true;
    if (text::isTrimSpace(s.front().unicode()) || text::isTrimSpace(s.back().unicode())) return false;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (!isWhite(s[i]) && !isWhite(s[i - 1])) continue;
        if (isWhite(s[i]) && (isWhite(s[i - 1]) || s[i - 1] == u'(')) return false;
        if (isWhite(s[i - 1]) && s[i] == u')') return false;
    }
    return true;
}

}  // namespace

QString tidySpaces(const QString& s) {
    if (isTidy(s)) return s;
    QString out;
    out.reserve(s.size());
    // "\(\s+" becomes "(".
    for (qsizetype i = 0; i < s.size(); ++i) {
        out.append(s[i]);
        if (s[i] == u'(')
            while (i + 1 < s.size() && isWhite(s[i + 1])) ++i;
    }
    // "\s+\)" becomes ")", then "\s{2,}" becomes one space.
    const QString closed = rewriteWhiteRuns(out, [&](QStringView run, qsizetype after) {
        return after < out.size() && out[after] == u')' ? QStringView() : run;
    });
    const QString single = rewriteWhiteRuns(closed, [](QStringView run, qsizetype) {
        return run.size() >= 2 ? QStringView(u" ") : run;
    });
    return text::trimmed(single);
}

bool isVersionWords(const QString& s) {
    const QSet<QString>& known = suffixVersionWords();
    bool any = false;
    for (const QString& word : runsOf(text::lowercased(s), isWordCharacter)) {
        if (isNumberWord(word)) continue;
        if (!known.contains(word)) return false;
        any = true;
    }
    return any;
}

QString stripVersionSuffixes(const QString& title) {
    static const Regex bracketSuffix(uR"(\s*[\(\[]([^\)\]]*)[\)\]]\s*$)");
    static const Regex dashSuffix(uR"(\s+[-–]\s+[^-–]+$)");
    const QString tidied = tidySpaces(title);
    QString s = tidied;
    for (int pass = 0; pass < 4; ++pass) {
        const QString before = s;
        if (mayEndInBracket(s))
            if (const auto m = bracketSuffix.firstMatch(s))
                if (isVersionWords(text::trimmedOf(m->text(s), u" ()[]"))) s = s.left(m->start);
        if (s.contains(u'-') || s.contains(u'–'))
            if (const auto m = dashSuffix.firstMatch(s))
                if (isVersionWords(text::trimmedOf(m->text(s), u" -–"))) s = s.left(m->start);
        s = text::trimmed(s);
        if (s == before) break;
    }
    return s.isEmpty() ? tidied : s;
}

namespace Grouping {

QString Names::songTitle(const QString& title, const QString& artist) {
    QString key;
    key.reserve(title.size() + 1 + artist.size());
    key.append(title).append(QChar(0x0001)).append(artist);
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = map_.constFind(key);
        if (found != map_.cend()) return found.value();
    }
    const QString t = stripVersionSuffixes(Naming::bareTitle(title, artist));
    computed_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(lock_);
    if (map_.size() > cap) map_ = QHash<QString, QString>();
    map_.insert(key, t);
    return t;
}

qsizetype Names::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return map_.size();
}

Names& names() {
    static Names* const made = new Names;
    return *made;
}

QString songTitle(const QString& title, const QString& artist) { return names().songTitle(title, artist); }

}  // namespace Grouping

}  // namespace sonark
