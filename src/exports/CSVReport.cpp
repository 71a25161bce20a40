/*
 * Builds a CSV table of finds, one row per clip, and writes it to a file. Each clip becomes a row
 * holding its finished cells and separate sort keys; the rows are sorted, escaped and joined into
 * text. The table and the list of finds come from the same sorting, so their orders agree for the
 * same inputs. Nothing here drops clips by answer: filter() only describes the choice, and the
 * groups passed in decide which rows appear.
 */
#include "exports/CSVReport.h"

#include "core/Confidence.h"
#include "core/Failure.h"
#include "core/Naming.h"
#include "core/SongTitle.h"
#include "core/Text.h"
#include "exports/ExportNames.h"
#include "foundation/Journal.h"
#include "results/DisplayTexts.h"

#include <QDateTime>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

// tempoText also splits the played text on this, so it has to match the separator used there.
const QString kDot = QStringLiteral(" \u00B7 ");

// Empty pieces are skipped, so "/a/b/" gives "b", and "/" or an empty path gives an empty string.
QString lastComponent(const QString& path) {
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

QString answerText(ClipState state) {
    switch (state) {
    case ClipState::confirmed: return QStringLiteral("Yes");
    case ClipState::rejected: return QStringLiteral("Not it");
    case ClipState::open: break;
    }
    return QStringLiteral("To review");
}

// A person's find that no window heard has no place in the track and no tempo.
bool madeByHandUnheard(const Clip& clip) { return clip.byPerson && clip.windows == 0; }

// Takes seconds since the epoch and rounds them to milliseconds. The result is in the machine's
// own time zone, so the same clip can show another hour elsewhere.
QString filmedText(double filmed) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qRound64(filmed * 1000.0), Qt::LocalTime);
    return local.toString(u"yyyy-MM-dd HH:mm");
}

// The cells hold what is printed, the other fields what is compared. Release, artist and title are
// lowercased for the comparison only.
struct Row {
    Clip clip;
    QStringList cells;
    // Stays -1 without a release or without a number that can be parsed, which puts the row after
    // those numbered 0 or more.
    qint64 catNo = -1;
    QString releaseName;
    QString artist;
    QString title;
    double filmed = 0;
    QString place;
};

// Higher catalogue numbers come first: 12, 7, then -1. Within one number the order is release,
// artist, title, filming time from early to late, and place. It must return false for equal rows,
// as the sort requires a strict order.
bool rowBefore(const Row& a, const Row& b) {
    if (a.catNo != b.catNo) return a.catNo > b.catNo;
    if (const int c = text::comparePlain(a.releaseName, b.releaseName)) return c < 0;
    if (const int c = text::comparePlain(a.artist, b.artist)) return c < 0;
    if (const int c = text::comparePlain(a.title, b.title)) return c < 0;
    if (a.filmed != b.filmed) return a.filmed < b.filmed;
    return text::comparePlain(a.place, b.place) < 0;
}

Row rowOf(const SongGroup& song, const Clip& clip, const CSVReport::Inputs& inputs) {
    const auto release = inputs.releaseOfTrack.constFind(clip.trackID);
    const bool hasRelease = release != inputs.releaseOfTrack.cend();
    const auto notes = inputs.findNotes.constFind(clip.id());
    const bool hasNotes = notes != inputs.findNotes.cend();
    const bool unheard = madeByHandUnheard(clip);

    Row row;
    row.clip = clip;
    row.place = CSVReport::placeText(clip);
    // The cells follow the order of headers() one for one, and nothing checks this: a column
    // added, moved or removed here needs the same change there. Missing release, note or original
    // artist leaves an empty cell, so later columns do not shift. An empty list of copies is
    // printed as 1.
    row.cells = {
        hasRelease ? Naming::bareTitle(release->name, release->artist) : QString(),
        hasRelease ? release->catNo.value_or(QString()) : QString(),
        song.artist,
        song.title,
        clip.typed ? QStringLiteral("Yes") : QStringLiteral("No"),
        tidySpaces(Naming::bareTitle(clip.title, clip.artist)),
        song.originalArtist.value_or(QString()),
        answerText(clip.state),
        confidenceName(confidenceOf(clip)),
        CSVReport::nightText(clip, inputs.sourceNames),
        filmedText(clip.filmed),
        clockTime(clip.clipStart),
        unheard ? QString() : clockTime(clip.trackOffset),
        CSVReport::alsoHeardText(clip),
        clockTime(clip.duration),
        unheard ? QString() : CSVReport::tempoText(clip),
        hasNotes ? notes->note : QString(),
        hasNotes ? notes->tags.join(QStringLiteral("; ")) : QString(),
        clip.fileName,
        row.place,
        QString::number(clip.bestWindows()),
        QString::number(std::max<qsizetype>(clip.copies.size(), 1)),
    };
    if (hasRelease) {
        if (release->catNo) row.catNo = text::parseDecimal(*release->catNo).value_or(-1);
        row.releaseName = text::lowercased(release->name);
    }
    row.artist = text::lowercased(song.artist);
    row.title = text::lowercased(song.title);
    row.filmed = clip.filmed;
    return row;
}

std::vector<Row> sortedRows(const CSVReport::Inputs& inputs) {
    std::vector<Row> rows;
    rows.reserve(size_t(CSVReport::rowCount(inputs)));
    for (const SongGroup& song : inputs.groups)
        for (const Clip& clip : song.clips) rows.push_back(rowOf(song, clip, inputs));
    // Stable, so rows that compare equal keep the order of the groups and of the clips in them.
    std::stable_sort(rows.begin(), rows.end(), rowBefore);
    return rows;
}

// Returns the line without its ending; text() adds that.
QString line(const QStringList& cells) {
    QStringList escaped;
    escaped.reserve(cells.size());
    for (const QString& cell : cells) escaped.append(CSVReport::escape(cell));
    return escaped.join(u',');
}

}  // namespace

// includeFromLabel searches this list, so a choice left out here would not be recognised by its
// label.
QList<CSVReport::Include> CSVReport::allIncludes() { return {Include::yesOnly, Include::found, Include::all}; }

// includeFromLabel compares with these texts exactly, so they must differ from each other, and
// rewording one changes what is recognised.
QString CSVReport::label(Include include) {
    switch (include) {
    case Include::yesOnly: return QStringLiteral("Yes only");
    case Include::found: return QStringLiteral("Everything found except Not it");
    case Include::all: break;
    }
    return QStringLiteral("Everything with answers");
}

QString CSVReport::shortWord(Include include) {
    switch (include) {
    case Include::yesOnly: return QStringLiteral("Yes only");
    case Include::found: return QStringLiteral("Found");
    case Include::all: break;
    }
    return QStringLiteral("All answers");
}

std::optional<CSVReport::Include> CSVReport::includeFromLabel(const QString& text) {
    for (Include include : allIncludes())
        if (label(include) == text) return include;
    return std::nullopt;
}

ClipFilter CSVReport::filter(Include include) {
    ClipFilter chosen;
    switch (include) {
    case Include::yesOnly: chosen.answer = ClipFilter::Answer::confirmed; break;
    case Include::found: chosen.answer = ClipFilter::Answer::notRejected; break;
    case Include::all: chosen.answer = ClipFilter::Answer::all; break;
    }
    return chosen;
}

const QStringList& CSVReport::headers() {
    static const QStringList names = {
        QStringLiteral("Release"),     QStringLiteral("Cat. no."),       QStringLiteral("Artist"),
        QStringLiteral("Track"),       QStringLiteral("Typed"),          QStringLiteral("Version"),
        QStringLiteral("Original artist"), QStringLiteral("Answer"),     QStringLiteral("Confidence"),
        QStringLiteral("Night"),       QStringLiteral("Filmed"),         QStringLiteral("Comes in at"),
        QStringLiteral("Track position"), QStringLiteral("Also heard at"), QStringLiteral("Clip length"),
        QStringLiteral("Tempo"),       QStringLiteral("Note"),           QStringLiteral("Tags"),
        QStringLiteral("File"),        QStringLiteral("Path"),           QStringLiteral("Windows"),
        QStringLiteral("Copies"),
    };
    return names;
}

// Scope "Summer" with the choice `found` gives "Sonark - Summer - Found - ", the day and ".csv",
// provided safeName leaves the scope as it is. Without a choice that part and its dash are left
// out.
QString CSVReport::fileName(const QString& scopeName, std::optional<Include> include, double date) {
    QStringList parts{QStringLiteral("Sonark"), ClipExporter::safeName(scopeName, QStringLiteral("Untitled"), 80)};
    if (include) parts.append(shortWord(*include));
    parts.append(ClipExporter::dayString(date));
    return parts.join(QStringLiteral(" - ")) + QStringLiteral(".csv");
}

qsizetype CSVReport::rowCount(const Inputs& inputs) {
    qsizetype rows = 0;
    for (const SongGroup& song : inputs.groups) rows += song.clips.size();
    return rows;
}

QList<Clip> CSVReport::rowFinds(const Inputs& inputs) {
    QList<Clip> finds;
    // The rows are a temporary of this call, so their clips can be moved out instead of copied.
    for (Row& row : sortedRows(inputs)) finds.append(std::move(row.clip));
    return finds;
}

// The last line ends with CRLF as well. Without clips the result is the header line alone.
QString CSVReport::text(const Inputs& inputs) {
    const std::vector<Row> rows = sortedRows(inputs);
    static const QString crlf = QStringLiteral("\r\n");
    QString out = line(headers()) + crlf;
    for (const Row& row : rows) out += line(row.cells) + crlf;
    return out;
}

void CSVReport::write(const Inputs& inputs, const QString& path) {
    // The UTF-8 byte order mark lets spreadsheets such as Excel recognise the encoding; without
    // it, accented names may be shown wrongly.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += text(inputs).toUtf8();
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before
    // that leaves an existing report as it was. A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Failure(reason.toStdString(), "export.csv");
    }
    // Reached only after the commit, so a failed export leaves no entry here.
    journal(QStringLiteral("export.csv"), {{QStringLiteral("rows"), rowCount(inputs)}});
}

// Plain fields come back unchanged. A field with a separator, quote, line break or outer space is
// wrapped in quotes with inner quotes doubled: say "hi", now becomes "say ""hi"", now".
QString CSVReport::escape(const QString& field) {
    if (field.isEmpty()) return field;
    // ";" too: spreadsheets in many locales split on it.
    const bool quoted = field.contains(u',') || field.contains(u';') || field.contains(u'"') || field.contains(u'\n') ||
                        field.contains(u'\r') || field.front() == u' ' || field.back() == u' ';
    // Only the first character matters here, and the early return for empty fields guarantees
    // there is one. Spreadsheets can take a cell that starts with =, +, - or @ for a formula.
    const QChar first = field.front();
    const bool neutralised = first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
                             first == u'\r';
    if (!quoted && !neutralised) return field;
    // The apostrophe makes the content count as text, and such a field is quoted even when it has
    // no separator: =1+1 becomes "'=1+1".
    QString inner = neutralised ? u'\'' + field : field;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// A Dropbox link shows only the last part of its source path, while the other kinds with a path
// show it whole. The result is also the last sort key.
QString CSVReport::placeText(const Clip& clip) {
    switch (clip.sourceKind) {
    case SourceRow::Kind::photos: return QStringLiteral("Photos library");
    case SourceRow::Kind::dropbox: return QStringLiteral("Dropbox: ") + appendPath(clip.sourcePath, clip.relPath);
    case SourceRow::Kind::dropboxLink:
        return QStringLiteral("Dropbox link: ") + appendPath(lastComponent(clip.sourcePath), clip.relPath);
    case SourceRow::Kind::videoFolder:
    case SourceRow::Kind::trackFolder: break;
    }
    return appendPath(clip.sourcePath, clip.relPath);
}

// Takes the source's given name, or the last part of its path if it has none, and adds only the
// first folder below it. For a source "Club", "2023/May/a.mov" gives "Club / 2023", while "a.mov"
// gives just "Club", since the last piece is the file itself.
QString CSVReport::nightText(const Clip& clip, const QHash<QString, QString>& sourceNames) {
    if (clip.sourceKind == SourceRow::Kind::photos) return QStringLiteral("Photos library");
    const auto named = sourceNames.constFind(clip.sourceID);
    const QString source = named != sourceNames.cend() ? *named : lastComponent(clip.sourcePath);
    QStringList folders = clip.relPath.split(u'/', Qt::SkipEmptyParts);
    if (!folders.isEmpty()) folders.removeLast();
    if (folders.isEmpty()) return source;
    return source + QStringLiteral(" / ") + folders.first();
}

// With two or more times the "; " between them makes escape() quote the cell.
QString CSVReport::alsoHeardText(const Clip& clip) {
    QStringList times;
    times.reserve(clip.alsoHeard.size());
    for (const Moment& moment : clip.alsoHeard) times.append(clockTime(moment.clipStart));
    return times.join(QStringLiteral("; "));
}

QString CSVReport::tempoText(const Clip& clip) {
    // Returns at once, so a looped clip without a rate gets no speed and no held count.
    if (clip.looped && clip.playedRate == 0) return QStringLiteral("Looped");
    QString speed = QStringLiteral("As released");
    const double change = std::fabs(clip.playedRate - 1);
    // Changes of up to about half a percent count as released speed: 1.004 reads "As released",
    // 1.03 "3.0% faster" and 0.97 "3.0% slower". A rate of 0 on a clip that is not looped also
    // stays "As released", as the first test keeps it out.
    if (clip.playedRate > 0 && change > 0.005) {
        speed = QString::asprintf("%.1f%% ", change * 100) +
                (clip.playedRate > 1 ? QStringLiteral("faster") : QStringLiteral("slower"));
        // The first piece is the signed percentage, said above in words.
        QStringList pieces = playedTextOf(clip).value_or(QString()).split(kDot);
        // Splitting gives at least one piece even for an empty text, so there is one to remove.
        pieces.removeFirst();
        if (!pieces.isEmpty()) speed += kDot + pieces.join(kDot);
    }
    // Added to either speed text, so 3 held windows at normal speed read "As released · held 3
    // more".
    if (clip.heldWindows >= 1) speed += kDot + QStringLiteral("held ") + QString::number(clip.heldWindows) + QStringLiteral(" more");
    return speed;
}

}  // namespace sonark
