#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sonark::CatalogImporter {

// Why a file of a tracks folder is not a track. The first five come from the
// plan's rules on names and folders; the last four only from reading the file.
// Stored by its text (the case's own name).
enum class Why { folder, stem, notMasters, short_, copy, sameAudio, tooShort, notHere, unreadable };

QString toText(Why why);
// Exact, case-sensitive; any other text gives none.
std::optional<Why> whyFromText(const QString& text);
// Every reason, in declaration order.
QList<Why> allWhys();
// short, sameAudio, tooShort and unreadable: found by reading the file.
bool isReadingReason(Why why);

// The length in seconds under which the import counts a track file as short.
// Process-wide; only the screenshot tour lowers it (to 10).
double shortSeconds();
void setShortSeconds(double seconds);

// One file of a tracks folder that is not a track, and why.
struct LeftOut {
    QString relPath;  // below the tracks folder, components joined by "/"
    Why why = Why::folder;
    QString detail;   // the folder's name for `folder`; the explanation for notHere / unreadable
    qint64 size = 0;
    double mtime = 0;

    // The sentence shown for this file.
    QString reason() const;
    // Whether Add Anyway may take it (folder, stem, notMasters, short, unreadable).
    bool addable() const;

    QJsonObject toJson() const;
    // All five keys must be there with the right types and a known "why".
    static std::optional<LeftOut> fromJson(const QJsonObject& object);

    bool operator==(const LeftOut&) const = default;
};

// The left-out files of one kind, as the sheet shows them.
struct LeftOutGroup {
    // In screen order; also the tie-break of the summary line.
    enum class Kind { folder = 0, stem = 1, notMasters = 2, short_ = 3, copies = 4, notHere = 5, unreadable = 6 };

    Kind kind = Kind::folder;
    QList<LeftOut> files;

    bool operator==(const LeftOutGroup&) const = default;
};

// 0 to 6; anything else gives none.
std::optional<LeftOutGroup::Kind> groupKindFromRaw(int raw);
LeftOutGroup::Kind groupKind(Why why);
QString title(LeftOutGroup::Kind kind);
QString explanation(LeftOutGroup::Kind kind);
// The count phrase, n with the locale's digit grouping ("7 named like stems").
QString phrase(LeftOutGroup::Kind kind, qint64 n);

// The non-empty groups in kind order, each group's files in the file manager's
// order of their paths.
QList<LeftOutGroup> groups(const QList<LeftOut>& files);
// "12 left out: 7 named like stems, 3 short, 2 more"; none for an empty list.
std::optional<QString> leftOutLine(const QList<LeftOut>& files);

// Sorts records by relPath in the file manager's order (digits by value, case ignored).
void sortByPath(QList<LeftOut>& files);

}  // namespace sonark::CatalogImporter
