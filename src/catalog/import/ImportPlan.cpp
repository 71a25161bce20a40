/*
 * Sorts the audio files found in a tracks folder into those to import and those to leave out, the
 * latter with a reason. plan() works in passes: a count of stem-like names per folder, then the
 * rules on folders and names, then the Masters and copy rules group by group, and last a sort by
 * path. A pass needs the finished result of the one before it. The memo tables for project
 * folders, copies and digests live for one call of plan(), so the next call looks at the disk
 * afresh.
 */
#include "catalog/import/ImportPlan.h"

#include "core/Regex.h"
#include "core/Text.h"
#include "foundation/Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>
#include <map>

namespace sonark::CatalogImporter {

namespace {

// Folder names that mark stems, samples and project material, compared after
// lower-casing and joining the name's runs of letters with single spaces.
const QSet<QString>& folderWords() {
    static const QSet<QString> words = {
        QStringLiteral("stem"),        QStringLiteral("stems"),         QStringLiteral("sample"),        QStringLiteral("samples"),       QStringLiteral("multitrack"),
        QStringLiteral("multitracks"), QStringLiteral("multi track"),   QStringLiteral("multi tracks"),  QStringLiteral("project"),       QStringLiteral("projects"),
        QStringLiteral("project files"), QStringLiteral("consolidate"), QStringLiteral("recorded"),      QStringLiteral("processed"),     QStringLiteral("imported"),
        QStringLiteral("reverse"),     QStringLiteral("audio files"),   QStringLiteral("bounced files"), QStringLiteral("freeze files"),  QStringLiteral("backup"),
        QStringLiteral("backups"),     QStringLiteral("old"),           QStringLiteral("archive"),       QStringLiteral("loop"),          QStringLiteral("loops"),
        QStringLiteral("one shot"),    QStringLiteral("one shots"),     QStringLiteral("oneshot"),       QStringLiteral("oneshots"),
    };
    return words;
}

// File extensions of DAW projects.
const QSet<QString>& projectExtensions() {
    static const QSet<QString> extensions = {QStringLiteral("als"), QStringLiteral("logicx"), QStringLiteral("flp"), QStringLiteral("cpr"), QStringLiteral("ptx"),
                                             QStringLiteral("ptf"), QStringLiteral("rpp"),    QStringLiteral("song"), QStringLiteral("bwproject")};
    return extensions;
}

// Words that name the part of a mix a stem holds ("instrments" as it is met in
// the wild, beside "instruments").
const QSet<QString>& partWords() {
    static const QSet<QString> words = {
        QStringLiteral("vocal"),  QStringLiteral("vocals"),  QStringLiteral("vox"),     QStringLiteral("vx"),          QStringLiteral("bass"),        QStringLiteral("basses"),
        QStringLiteral("drum"),   QStringLiteral("drums"),   QStringLiteral("kick"),    QStringLiteral("kicks"),       QStringLiteral("clap"),        QStringLiteral("snare"),
        QStringLiteral("hat"),    QStringLiteral("hats"),    QStringLiteral("pad"),     QStringLiteral("pads"),        QStringLiteral("fx"),          QStringLiteral("sfx"),
        QStringLiteral("synth"),  QStringLiteral("synths"),  QStringLiteral("perc"),    QStringLiteral("percussion"),  QStringLiteral("keyboard"),    QStringLiteral("keys"),
        QStringLiteral("backing"), QStringLiteral("backing_vocals"), QStringLiteral("music"), QStringLiteral("atmos"), QStringLiteral("atmosphere"),  QStringLiteral("horn"),
        QStringLiteral("horns"),  QStringLiteral("violin"),  QStringLiteral("strings"), QStringLiteral("brass"),       QStringLiteral("woodwinds"),   QStringLiteral("gtr"),
        QStringLiteral("guitar"), QStringLiteral("clicks"),  QStringLiteral("roll"),    QStringLiteral("sounds"),      QStringLiteral("group"),       QStringLiteral("instruments"),
        QStringLiteral("instrments"), QStringLiteral("lead"), QStringLiteral("chords"), QStringLiteral("piano"),       QStringLiteral("acid"),        QStringLiteral("sub"),
        QStringLiteral("top"),    QStringLiteral("loop"),    QStringLiteral("stem"),    QStringLiteral("and"),         QStringLiteral("&"),           QStringLiteral("+"),
    };
    return words;
}

// The look-arounds demand that no letter from a to z touches the word, so "Track_Stems" and "Stems
// 2" match but "System" does not.
const Regex& stemsPattern() {
    static const Regex pattern(u"(?<![a-z])(stems?|multi[ \\-]?tracks?)(?![a-z])", Regex::caseInsensitive);
    return pattern;
}

// The name must hold nothing but the word and spaces around it: "master" matches, "Masters 2024"
// does not.
const Regex& mastersPattern() {
    static const Regex pattern(u"^\\s*masters?\\s*$", Regex::caseInsensitive);
    return pattern;
}

const Regex& bracketPattern() {
    static const Regex pattern(u"[\\(\\[][^\\)\\]]*[\\)\\]]");
    return pattern;
}

// Hands over each code point with a view of the one or two UTF-16 units it came from, so a letter
// stored as a surrogate pair is classed as a whole. A surrogate without its partner is passed on
// as it is.
template <class F>
void eachCodePoint(const QString& s, F&& f) {
    for (qsizetype i = 0; i < s.size();) {
        char32_t c = s[i].unicode();
        qsizetype n = 1;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            n = 2;
        }
        f(c, QStringView(s).mid(i, n));
        i += n;
    }
}

// An optional "+" and ASCII digits that fit a signed 64-bit integer.
bool isWholeNumber(const QString& word) {
    qsizetype i = word.startsWith(u'+') ? 1 : 0;
    // A lone "+" has no digits and must stay a word, because partWords() lists it.
    if (i == word.size()) return false;
    quint64 value = 0;
    for (; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
        if (value > quint64(std::numeric_limits<qint64>::max())) return false;
    }
    return true;
}

QString fileName(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The name without its last extension ("a.b.wav" gives "a.b"; ".x" stays).
QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A dot at the very start does not begin an extension: ".als" gives "", so a file of that name
// does not mark a project folder.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// The relPath without its last component; "" for a file at the root.
QString folderKey(const QString& relPath) {
    const qsizetype slash = relPath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relPath.left(slash);
}

bool isMastersName(const QString& name) { return mastersPattern().matchesWhole(name); }

}  // namespace

// Blanks out bracketed text, drops whole numbers, then wants one to three words that are all in
// partWords(). "02 Kick (wet)" gives "02" and "kick", then only "kick", and passes; "Kick Song"
// fails on "song".
bool isStemPartName(const QString& name) {
    const QString lowered = bracketPattern().replaceAll(text::lowercased(name), QStringLiteral(" "));
    QStringList words;
    QString word;
    eachCodePoint(lowered, [&](char32_t c, QStringView unit) {
        // These three signs count as parts of a word so that "backing_vocals", "&" and "+" can be
        // found in partWords(). It also makes "kick_01" a single word, which is not in the set.
        if (text::isAlphanumeric(c) || c == U'&' || c == U'_' || c == U'+') {
            word.append(unit);
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    });
    if (!word.isEmpty()) words << word;
    words.removeIf(isWholeNumber);
    // all_of() is true for an empty list, so a name made only of numbers has to be turned away
    // before it.
    if (words.isEmpty() || words.size() > 3) return false;
    return std::all_of(words.begin(), words.end(), [](const QString& w) { return partWords().contains(w); });
}

// The name is tested first, so the disk is read only for folders whose last run of letters fits.
// Digits separate runs and are dropped: "Song Project 2" gives "song" and "project" and goes on to
// the listing.
bool isProjectFolder(const QString& folder) {
    QStringList letterWords;
    QString word;
    eachCodePoint(text::lowercased(fileName(folder)), [&](char32_t c, QStringView unit) {
        if (text::isLetterOrMark(c)) {
            word.append(unit);
        } else if (!word.isEmpty()) {
            letterWords << word;
            word.clear();
        }
    });
    if (!word.isEmpty()) letterWords << word;
    if (letterWords.isEmpty() || (letterWords.last() != u"project" && letterWords.last() != u"projects"))
        return false;
    // AllEntries lists directories too, which matters for .logicx projects saved as packages. A
    // folder that cannot be listed gives an empty list and so false.
    const QStringList items =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(items.begin(), items.end(), [](const QString& item) {
        return item == u"Ableton Project Info" || projectExtensions().contains(extensionOf(item).toLower());
    });
}

// Goes down from the root and stops at the first match, so the outermost such folder is the one
// reported. The root's own name is not tested: a root called "Stems" does not leave its files out.
std::optional<QString> leftOutFolder(const QStringList& folderNames, const QString& root,
                                     QHash<QString, bool>& projectFolders) {
    QString path = root;
    for (const QString& name : folderNames) {
        path += (path.endsWith(u'/') ? QString() : QStringLiteral("/")) + name;
        bool hasDigit = false;
        QStringList runs;
        QString run;
        eachCodePoint(text::lowercased(name), [&](char32_t c, QStringView unit) {
            if (QChar::isDigit(c)) hasDigit = true;
            if (text::isLetterOrMark(c)) {
                run.append(unit);
            } else if (!run.isEmpty()) {
                runs << run;
                run.clear();
            }
        });
        if (!run.isEmpty()) runs << run;
        // A digit exempts a name from the word list: "Old" is left out here, "Old 2019" is not.
        // "One-Shots" is joined to "one shots" and found. "Stems 2" passes this line but is caught
        // by the pattern below.
        if (!hasDigit && folderWords().contains(runs.join(u' '))) return name;
        if (stemsPattern().contains(name)) return name;
        // This test can read the disk, so it comes after the two that need only the name. Files
        // that share a folder reuse the stored answer, a negative one included.
        auto known = projectFolders.constFind(path);
        if (known == projectFolders.constEnd()) known = projectFolders.insert(path, isProjectFolder(path));
        if (*known) return name;
    }
    return std::nullopt;
}

// Hashes through the open device in pieces, so a large file need not fit in memory. plan() takes a
// missing digest as no proof of a copy, so an unreadable file is not left out as one.
std::optional<QByteArray> contentDigest(const QString& path) {
    QFile file;
    if (!files::open(file, path, QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    return hash.result();
}

Plan plan(const QList<WalkedFile>& walked, const QString& root, bool mastersOnly, const QSet<QString>& anyway) {
    Plan result;

    // Census of stem part names per folder.
    QHash<QString, int> stemNames;
    QSet<QString> ordinaryNames;
    // The whole walk is counted before a file is judged, because the stem rule depends on
    // neighbours that may come later. Files that cannot be read now are not counted; files added
    // anyway are.
    for (const WalkedFile& file : walked) {
        if (file.skipReason) continue;
        const QString key = folderKey(file.relPath);
        if (isStemPartName(withoutExtension(fileName(file.relPath))))
            stemNames[key] += 1;
        else
            ordinaryNames.insert(key);
    }

    // Rules on names and folders; what passes is taken into the group of its
    // first path component.
    QHash<QString, bool> projectFolders;
    // The ordered map makes the order of groups depend on their names, and with it which of two
    // copies in different groups is kept.
    std::map<QString, QList<WalkedFile>, decltype(&text::plainLess)> taken(&text::plainLess);
    const auto leaveOut = [&](const WalkedFile& file, Why why, const QString& detail = {}) {
        result.skipped.append(LeftOut{file.relPath, why, detail, file.size, file.mtime});
    };
    for (const WalkedFile& file : walked) {
        if (file.skipReason) {
            leaveOut(file, Why::notHere, *file.skipReason);
            continue;
        }
        QStringList parts = file.relPath.split(u'/');
        // Files directly in the root share the group "". They lie in no folder, so the Masters
        // rule below does not drop them.
        const QString group = parts.size() > 1 ? parts.first() : QString();
        // Being added anyway lifts the folder, stem and Masters rules, but neither the walk's skip
        // reason above nor the copy check below.
        if (!anyway.contains(file.relPath)) {
            const QString name = parts.takeLast();
            if (const std::optional<QString> folder = leftOutFolder(parts, root, projectFolders)) {
                leaveOut(file, Why::folder, *folder);
                continue;
            }
            if (isStemPartName(withoutExtension(name))) {
                const QString key = folderKey(file.relPath);
                // A stem-like name can pass as a track at most one folder deep, directly in a
                // Masters folder, or beside a file with an ordinary name. A lone
                // "Rel/Mix/Bass.wav" meets none of these and is left out; "Rel/Bass.wav" stays
                // unless its folder has three or more such names.
                const bool plain =
                    parts.size() <= 1 || isMastersName(parts.last()) || ordinaryNames.contains(key);
                if (stemNames.value(key) >= 3 || !plain) {
                    leaveOut(file, Why::stem);
                    continue;
                }
            }
        }
        taken[group].append(file);
    }

    // Masters only, then copies. Groups in the order of their names; within a
    // group the file nearest its top first, so the copy memo keeps that one.
    QHash<QString, QStringList> copyMemo;  // name|size -> paths taken under that key
    // Keeps digests by path for this plan, failures included. They are asked for only when a name
    // and size match an earlier file, so other files are not read whole.
    QHash<QString, std::optional<QByteArray>> digests;
    const auto digestOf = [&](const QString& path) -> const std::optional<QByteArray>& {
        auto it = digests.constFind(path);
        if (it == digests.constEnd()) it = digests.insert(path, contentDigest(path));
        return *it;
    };
    for (auto& [group, files] : taken) {
        // Nearness is the character count of the path: "Rel/a.wav" (9) comes before "Rel/Old
        // Mix/a.wav" (17), so it is the copy that is kept. Equal lengths keep the walk's order.
        std::stable_sort(files.begin(), files.end(), [](const WalkedFile& a, const WalkedFile& b) {
            return text::characterCount(a.relPath) < text::characterCount(b.relPath);
        });
        const auto inMasters = [](const WalkedFile& file) {
            QStringList parts = file.relPath.split(u'/');
            parts.removeLast();
            return std::any_of(parts.begin(), parts.end(), isMastersName);
        };
        // Only files that passed the earlier rules are in the group, so a Masters folder whose
        // files were all left out does not cause the rest of the release to be dropped.
        const bool hasMasters = std::any_of(files.begin(), files.end(), inMasters);
        for (const WalkedFile& file : files) {
            const bool addAnyway = anyway.contains(file.relPath);
            if (!addAnyway && mastersOnly && hasMasters && !inMasters(file)) {
                leaveOut(file, Why::notMasters);
                continue;
            }
            // Same name and size is only a hint: two different masters may
            // share both, so a copy is confirmed by its whole content.
            const QString key = text::lowercased(fileName(file.url)) + u'|' + QString::number(file.size);
            QStringList& earlier = copyMemo[key];
            const bool copy = std::any_of(earlier.begin(), earlier.end(), [&](const QString& other) {
                const std::optional<QByteArray>& mine = digestOf(file.url);
                return mine && mine == digestOf(other);
            });
            if (copy) {
                leaveOut(file, Why::copy);
                continue;
            }
            // Only taken files are remembered, so one left out by the Masters rule cannot turn a
            // later file into a copy.
            earlier.append(file.url);
            result.files.append(Candidate{file.url, file.relPath, file.size, file.mtime, addAnyway});
        }
    }

    std::stable_sort(result.files.begin(), result.files.end(), [](const Candidate& a, const Candidate& b) {
        return text::compareFileManagerOrder(a.relPath, b.relPath) < 0;
    });
    QSet<QString> paths;
    for (const Candidate& file : result.files) paths.insert(file.relPath);
    // Set even when no file was taken, since an absent value stands for a plan made from chosen
    // files only.
    result.walked = std::move(paths);
    return result;
}

}  // namespace sonark::CatalogImporter
