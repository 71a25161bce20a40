/*
 * Builds user-facing English from counts and byte sizes. The two confirmation questions gather
 * phrases, each numbered by counted(), and join them with listInWords(); a sentence on what stays
 * untouched follows, then a warning if a count failed. Pieces that continue a message carry their
 * own leading space, so they can be appended or left out without touching the rest. The two size
 * formatters work apart from that: one ignores the locale, the other follows it.
 */
#include "foundation/Wording.h"

#include <QLocale>

#include <cmath>
#include <iterator>

namespace sonark {

QString listInWords(const QStringList& words) {
    if (words.isEmpty()) return {};
    if (words.size() == 1) return words.first();
    // With two words the joined part is a single word, so no comma appears: "a and b".
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + words.last();
}

namespace Wording {

namespace {
const QString mastersStay = QStringLiteral(" The masters stay where they are.");
const QString couldNotCount =
    QStringLiteral(" Sonark could not count everything it would take out, so the numbers may be too low.");

QString quoted(const QString& name) { return QChar(0x201C) + name + QChar(0x201D); }
}  // namespace

// Only exactly 1 is singular, so 0 and negative numbers take the plural ("0 tracks").
QString counted(qint64 n, const QString& noun, const std::optional<QString>& plural, const QLocale& locale) {
    QString text = locale.toString(n) + u' ';
    if (n == 1) return text + noun;
    return plural ? text + *plural : text + noun + u's';
}

// The track phrase is there even for 0 tracks; the other two drop out at zero. takesOut(2, 1, 3,
// false) gives "Sonark takes out the 3 tracks, the 2 videos they were found in and your 1 answer
// on them."
QString takesOut(qint64 videos, qint64 answers, qint64 tracks, bool its) {
    QStringList phrases{(its ? QStringLiteral("its ") : QStringLiteral("the ")) + counted(tracks, QStringLiteral("track"))};
    // "it was" or "they were" follows the number of tracks, not of videos.
    if (videos > 0)
        phrases << QStringLiteral("the ") + counted(videos, QStringLiteral("video")) +
                       (tracks == 1 ? QStringLiteral(" it was") : QStringLiteral(" they were")) +
                       QStringLiteral(" found in");
    if (answers > 0) phrases << QStringLiteral("your ") + counted(answers, QStringLiteral("answer")) + QStringLiteral(" on them");
    return QStringLiteral("Sonark takes out ") + listInWords(phrases) + u'.';
}

Ask removeTracks(qint64 videos, qint64 answers, qint64 tracks, bool readFailed) {
    return {QStringLiteral("Remove ") + counted(tracks, QStringLiteral("track")) + QStringLiteral(" from the catalog?"),
            takesOut(videos, answers, tracks, false) + mastersStay + (readFailed ? couldNotCount : QString()),
            QStringLiteral("Remove")};
}

Ask removeSource(const SourceRow& source, const RemovalCounts& counts) {
    using K = SourceRow::Kind;
    // Counts that failed to load are not shown as if they were complete.
    const QString warning = counts.readFailed ? couldNotCount : QString();
    // A track folder takes its tracks out of the catalog, so it shares the sentence of
    // removeTracks(), with "its" for "the". The finds are worded as videos here and as clips
    // below.
    if (source.kind == K::trackFolder) {
        return {QStringLiteral("Remove ") + quoted(source.name) + QStringLiteral(" from the catalog?"),
                takesOut(counts.finds, counts.answers, counts.tracks, true) + mastersStay + warning,
                QStringLiteral("Remove")};
    }
    // The Photos library goes by a fixed name; source.name is not shown for it.
    const QString shown = source.kind == K::photos ? QStringLiteral("the Photos library") : quoted(source.name);
    QStringList phrases;
    if (counts.fingerprinted >= 1)
        phrases << QStringLiteral("the fingerprints of ") + counted(counts.fingerprinted, QStringLiteral("video"));
    if (counts.finds > 0)
        phrases << QStringLiteral("the ") + counted(counts.finds, QStringLiteral("clip")) + QStringLiteral(" found in them");
    if (counts.answers > 0)
        phrases << QStringLiteral("your ") + counted(counts.answers, QStringLiteral("answer")) +
                       QStringLiteral(" (Yes and Not it)");
    // With nothing fingerprinted, found or answered there is no phrase to join, so the message
    // falls back to the number of listed videos, which may be 0.
    QString message = phrases.isEmpty()
                          ? QStringLiteral("Sonark forgets the ") + counted(counts.videos, QStringLiteral("video")) +
                                QStringLiteral(" it listed there.")
                          : QStringLiteral("Sonark forgets ") + listInWords(phrases) + u'.';
    if (counts.keptElsewhere > 0)
        message += u' ' + counted(counts.keptElsewhere, QStringLiteral("video")) +
                   QStringLiteral(" also kept in another folder ") +
                   (counts.keptElsewhere == 1 ? QStringLiteral("stays") : QStringLiteral("stay")) +
                   QStringLiteral(" found there.");
    switch (source.kind) {
    case K::photos:
        message += QStringLiteral(" Your Photos library is not touched; adding it again reads every video again.");
        break;
    case K::dropboxLink:
        message += QStringLiteral(
            " Nothing in the sender's Dropbox changes; pasting the link again reads every video again.");
        break;
    // Every other kind is worded as a folder, so a new kind needs its own case if that does not
    // fit it.
    default:
        message += QStringLiteral(" The files stay where they are; adding the folder again reads every video again.");
        break;
    }
    return {QStringLiteral("Remove ") + shown + QStringLiteral(" from Sonark?"), message + warning,
            QStringLiteral("Remove")};
}

}  // namespace Wording
}  // namespace sonark

namespace sonark {

QString byteCountText(qint64 bytes) {
    const double b = bytes < 0 ? 0.0 : double(bytes);
    struct Unit {
        double size;
        const char* name;
    };
    // Largest first: the loop ends at the first unit the count reaches, and a count below 1,000
    // falls through to plain bytes.
    static constexpr Unit units[] = {{1e12, "TB"}, {1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};
    for (const Unit& unit : units) {
        if (b < unit.size) continue;
        const double v = b / unit.size;
        const QString name = QString::fromLatin1(unit.name);
        // std::round takes halves away from zero.
        if (v >= 10) return QString::number(qint64(std::round(v))) + u' ' + name;
        // 9.96 KB gives 100 tenths and so prints "10 KB", not "10.0 KB"; 1.5 KB gives 15 and
        // prints "1.5 KB".
        const qint64 tenths = qint64(std::round(v * 10));
        if (tenths % 10 == 0) return QString::number(tenths / 10) + u' ' + name;
        // Written from whole tenths so the decimal point never follows the locale.
        return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + u' ' + name;
    }
    // The noun is singular only for exactly one, as after every other count.
    if (bytes == 1) return QStringLiteral("1 byte");
    return QString::number(qint64(b)) + QStringLiteral(" bytes");
}

QString fileSizeText(qint64 bytes, const QLocale& locale) {
    if (bytes <= 0) return QStringLiteral("Zero KB");
    if (bytes < 1000) return Wording::counted(bytes, QStringLiteral("byte"), std::nullopt, locale);
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    double v = double(bytes) / 1000;
    std::size_t u = 0;
    for (;;) {
        const double scale = std::pow(10.0, units[u].decimals);
        // std::round takes halves away from zero.
        const double rounded = std::round(v * scale) / scale;
        // The test looks at the rounded value: 999,500 bytes round to 1000 KB, so the unrounded
        // 999.5 is divided on and prints as "1 MB". The bound on u keeps the index inside the
        // table.
        if (rounded >= 1000 && u + 1 < std::size(units)) {
            v /= 1000;
            ++u;
            continue;
        }
        // As few decimals as the rounded value needs: "2 GB", "1.5 GB", "1.23 GB".
        const qint64 scaled = qint64(std::round(v * scale));
        int decimals = units[u].decimals;
        // Each zero at the end of the scaled number takes a decimal away: 1.50 GB is 150, then 15,
        // leaving one; 2.00 GB is 200 and leaves none.
        for (qint64 rest = scaled; decimals > 0 && rest % 10 == 0; rest /= 10) --decimals;
        return locale.toString(rounded, 'f', decimals) + u' ' + QString::fromLatin1(units[u].name);
    }
}

}  // namespace sonark
