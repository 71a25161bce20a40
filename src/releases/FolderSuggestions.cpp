/*
 * Turns the tracks of one folder into suggestions, a split card and reasons for lone tracks.
 * suggestFolder tries the widest answer first: joining the folder's own release, then one new
 * release, and each of these ends the work. Otherwise suggestInside takes smaller releases out of
 * a pool, and what is left there feeds the split and the lone-track list. Results go into members
 * shared with suggestInside, so the steps depend on their order.
 */
#include "core/Naming.h"
#include "core/Regex.h"
#include "core/ReleaseOrder.h"
#include "foundation/Wording.h"
#include "releases/FolderName.h"
#include "releases/InsideFolder.h"
#include "releases/ReleaseSuggester.h"
#include "releases/Scoring.h"
#include "releases/SuggesterBlocks.h"

#include <QSet>

#include <algorithm>

namespace sonark::ReleaseSuggester {

namespace {

constexpr qsizetype cardReasonCount = 4;

// The size word of a release by its track count.
QString sizeWord(qsizetype tracks) {
    // One track gives "single", 2 to 6 give "EP", 7 or more give "album".
    if (tracks < 2) return QStringLiteral("single");
    if (tracks <= 6) return QStringLiteral("EP");
    return QStringLiteral("album");
}

}  // namespace

// Joins the non-zero kinds in a fixed order, whatever the order of the suggestions. Two singles
// and one tag release of five tracks give "2 singles, 1 EP by its tags"; no suggestions give an
// empty text.
QString kindsLine(const QList<ReleaseSuggestion>& suggestions) {
    using Shape = ReleaseSuggestion::Shape;
    qint64 singles = 0, remixes = 0, joined = 0;
    QStringList releaseWords;
    for (const ReleaseSuggestion& s : suggestions) {
        switch (s.shape) {
        case Shape::single: ++singles; break;
        case Shape::wholeFolder:
        case Shape::tags: releaseWords.append(sizeWord(s.trackIDs.size())); break;
        case Shape::remix: ++remixes; break;
        case Shape::join: ++joined; break;
        }
    }
    QStringList parts;
    if (singles > 0) parts.append(Wording::counted(singles, QStringLiteral("single")));
    if (!releaseWords.isEmpty()) {
        const qsizetype n = releaseWords.size();
        // One EP and one album have no common size word, so they read "2 releases by their tags".
        // A lone release always agrees with itself, so the other branch needs no singular.
        const bool oneWord = std::all_of(releaseWords.cbegin(), releaseWords.cend(),
                                         [&](const QString& w) { return w == releaseWords.front(); });
        if (oneWord)
            parts.append(QString::number(n) + u' ' + releaseWords.front() +
                         (n == 1 ? QStringLiteral(" by its tags") : QStringLiteral("s by their tags")));
        else
            parts.append(QString::number(n) + QStringLiteral(" releases by their tags"));
    }
    if (remixes > 0) parts.append(Wording::counted(remixes, QStringLiteral("remix"), QStringLiteral("remixes")));
    if (joined > 0) parts.append(QString::number(joined) + QStringLiteral(" to add to releases"));
    return parts.join(QStringLiteral(", "));
}

QString aloneReason(const QStringList& missing) {
    QStringList parts;
    // Compared as exact text with the score's missing list, so both wordings must stay the same.
    if (missing.contains(QStringLiteral("no album tag"))) parts.append(QStringLiteral("no album tag"));
    // The next two parts need no test: suggestInside has already taken out songs with several
    // tracks in the pool and songs whose release it found.
    parts.append(QStringLiteral("no other version"));
    parts.append(QStringLiteral("no release of it yet"));
    return QStringLiteral("On its own: ") + parts.join(QStringLiteral(", ")) + u'.';
}

void FolderWork::suggestFolder() {
    Q_ASSERT(!tracks.isEmpty());
    const QString& folderName = tracks.front().folderName;

    // Step 1: the folder's facts, how many are filed, and its own release.
    QList<ReleaseFacts> folderFacts = folderAll;
    // Without a ready list, the folder's facts are collected from all by folder key, filed tracks
    // included.
    if (folderFacts.isEmpty())
        for (const ReleaseFacts& f : all)
            if (f.folderKey == key) folderFacts.append(f);
    qsizetype filed = 0;
    QSet<QString> filedOn;
    for (const ReleaseFacts& f : folderFacts) {
        const auto decision = state->decisions.find(f.key);
        // A decision with an empty release id doesn't count as filed.
        if (decision == state->decisions.end() || decision->second.releaseID.isEmpty()) continue;
        ++filed;
        filedOn.insert(decision->second.releaseID);
    }
    const ReleaseRow* own = nullptr;
    QString ownID;
    // The folder has its own release only when its filed tracks share one release and that
    // release's row names this folder. Tracks filed on two releases leave own null. The pointer
    // leads into state->rows, which must not change while it is used.
    if (filedOn.size() == 1) {
        const auto row = state->rows.find(*filedOn.cbegin());
        if (row != state->rows.end() && row->second.folder == key) {
            own = &row->second;
            ownID = row->first;
        }
    }

    // Step 2: new tracks of a folder release go to it.
    if (own && (ReleaseFacts::readsAsRelease(folderName) ||
                compilationPattern().contains(Naming::releaseName(folderName)))) {
        // refused has already given these tracks their reason in unfiled, so returning here leaves
        // none unexplained.
        if (refused(tracks)) return;
        ReleaseSuggestion s = suggestionOf(tracks);
        s.kind = ReleaseSuggestion::Join{ownID};
        s.shape = ReleaseSuggestion::Shape::join;
        s.name = own->name;
        s.artist = own->artist;
        s.confidence = ReleaseSuggestion::Confidence::likely;
        s.reasons = {QStringLiteral("filed in its folder")};
        suggestions.append(std::move(s));
        return;
    }

    // Step 3: the whole folder as one new release.
    const Score whole = score(tracks, true, state->versions);
    const QString wholeHash = setHash(keys(tracks));
    // One strong reason or two weaker ones are enough, but a single doubt or filed track rules the
    // whole folder out. A dismissed folder is tested directly and not through refused, so it goes
    // on to the smaller releases below instead of ending with every track refused.
    if (filed == 0 && whole.doubts.isEmpty() && (!whole.reasons.isEmpty() || whole.moreReasons.size() >= 2) &&
        !state->dismissed.contains(wholeHash)) {
        const FolderName named = wholeFolderName(tracks, whole.reasons);
        ReleaseSuggestion s = suggestionOf(tracks);
        s.kind = ReleaseSuggestion::Release{};
        s.shape = ReleaseSuggestion::Shape::wholeFolder;
        s.name = named.name;
        s.artist = named.artist;
        s.catNo = ReleaseFacts::catalogNumber(folderName);
        // The folder's name wins over the tags, which are asked only when it gives no number.
        if (!s.catNo) s.catNo = tagCatalogNumber(tracks);
        if (const auto date = Naming::releaseInfo(folderName).date) s.date = double(date->toSecsSinceEpoch());
        // Weaker reasons alone give "likely", and so does a loose folder even with a strong
        // reason.
        s.confidence = !whole.reasons.isEmpty() && !ReleaseFacts::isLooseFolder(key)
                           ? ReleaseSuggestion::Confidence::sure
                           : ReleaseSuggestion::Confidence::likely;
        // Strong reasons come first: with three of them and two weaker ones, the card shows all
        // three and one weaker.
        s.reasons = (whole.reasons + whole.moreReasons).mid(0, cardReasonCount);
        suggestions.append(std::move(s));
        return;
    }

    // Step 4: smaller releases inside the folder.
    QList<ReleaseFacts> pool = tracks;
    // Marks where this folder's smaller suggestions begin, since the list may already hold others.
    const qsizetype before = suggestions.size();
    suggestInside(pool);

    // Step 5: the split.
    if ((filed > 0 || tracks.size() >= 2) && !own && folderFacts.size() >= 2) {
        // The score made above covers only tracks. Once some of the folder is filed, the reasons
        // against one release must come from the whole folder, so it is scored again without the
        // tracks found in aliasOf.
        Score splitScore = whole;
        if (filed > 0) {
            QList<ReleaseFacts> shown;
            for (const ReleaseFacts& f : folderFacts)
                if (aliasOf.find(f.id) == aliasOf.end()) shown.append(f);
            splitScore = score(shown, true, {});
        }
        QStringList why = splitScore.doubts;
        for (const QString& m : splitScore.missing)
            if (!why.contains(m)) why.append(m);
        // Keeps the split from being shown without a reason.
        if (why.isEmpty()) why.append(QStringLiteral("nothing says they are one release"));
        QSet<QString> artists;
        for (const ReleaseFacts& f : folderFacts) {
            const QString albumArtist = normalizedArtist(f.tags.albumArtist);
            // A real album artist stands in for the track artist, so tracks by two artists under
            // one album artist count as one.
            artists.insert(!albumArtist.isEmpty() && !isVariousArtists(albumArtist) ? albumArtist
                                                                                     : normalizedArtist(f.artist));
        }
        QStringList trackKeys;
        for (const ReleaseFacts& f : tracks) trackKeys.append(f.key);
        const QString hash = setHash(trackKeys);
        const QList<ReleaseSuggestion> made = suggestions.mid(before);
        // A dismissed split stays hidden only while there is nothing to propose; a smaller release
        // found inside brings it back.
        if (!(state->dismissed.contains(hash) && made.isEmpty())) {
            FolderSplit out;
            out.folderKey = key;
            out.name = folderName;
            out.tracks = folderFacts.size();
            out.artists = artists.size();
            out.why = why;
            for (const ReleaseSuggestion& s : made) out.suggestionIDs.append(s.id);
            // The pool now holds only what suggestInside left. Refused groups are no longer in it,
            // though they do have entries in the unfiled member.
            for (const ReleaseFacts& f : pool) out.unfiled.append(f.id);
            out.setHash = hash;
            out.kinds = kindsLine(made);
            split = std::move(out);
        }
    }

    // Step 6: lone tracks.
    const QString reason = aloneReason(whole.missing);
    QSet<QString> listed;
    // A track already listed keeps its earlier reason and isn't added twice.
    for (const auto& [id, why] : unfiled) listed.insert(id);
    for (const ReleaseFacts& f : pool)
        if (!listed.contains(f.id)) unfiled.append({f.id, reason});
}

}  // namespace sonark::ReleaseSuggester
