#pragma once

// The song list as one flat list: an artist's header row, then one row per
// song of that artist. A row is known by its artist's id and its song's id.
// A new list is applied as a difference of the old and new rows (removes,
// inserts, and a change of the rows' data), so an answer that drops one song
// keeps the view's scroll and selection; only a reorder of rows that stay
// resets. The difference is taken artist by artist: an artist whose song list
// is the one shown before costs one comparison. Row texts and bars are made when first
// asked for and kept per song id until the song lists change.
#include "screens/finds/logic/SongRows.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <map>
#include <optional>
#include <vector>

namespace sonark {

class SongListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        HeaderRole = Qt::UserRole + 1,  // bool: an artist's header
        IdRole,                         // the song's id, or the artist's
        CountRole,                      // header: "1,204 videos"
    };

    // What the rows are made from.
    struct Source {
        QList<ArtistGroup> groups;
        QHash<QString, TrackRow> trackIndex;
        // The levels of each track; held by the caller while the list lives.
        const std::map<QString, QList<float>>* waveforms = nullptr;
        // Changes whenever what the row texts are made from changed (the
        // song lists made again, new waveforms, a new catalog): kept row
        // texts are made afresh then.
        qint64 textsGen = 0;
    };

    explicit SongListModel(QObject* parent = nullptr);

    // Applies a new list (see above); true when rows came or went.
    bool apply(Source source);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool isHeader(int row) const;
    // The song of a row; null for a header or a row out of range.
    const SongGroup* song(int row) const;
    const ArtistGroup* artist(int row) const;
    // The row's texts, made on first ask.
    const SongRow& songRow(int row) const;
    // The row of a song (ids are unique in a list); a walk over the rows
    // outwards from the row last found, cheaper than a table of every id
    // made again at each answer: an answer moves a song by a row or two.
    // `near` starts the walk at a row the caller knows instead.
    std::optional<int> rowOfSong(const QString& id, std::optional<int> near = std::nullopt) const;
    // Where a row starts in the whole list, for rows of the given heights.
    qint64 offsetOf(int row, int headerHeight, int songHeight) const;
    // How many songs are listed.
    int songCount() const { return songCount_; }

    // Resets so far (tests and the bench).
    int resets() const { return resets_; }

private:
    struct Entry {
        qsizetype group = 0;
        qsizetype song = -1;  // -1: the artist's header
    };
    // Which old rows go and which new rows come; false when the rows that
    // stay change their order (or an id repeats), which takes a reset.
    struct Diff {
        std::vector<char> gone;  // per old row
        std::vector<char> come;  // per new row
    };
    static std::optional<Diff> diff(const QList<ArtistGroup>& before, const QList<ArtistGroup>& after);
    static std::vector<Entry> entriesOf(const QList<ArtistGroup>& groups);
    void countSongs();

    Source source_;
    std::vector<Entry> entries_;
    int songCount_ = 0;
    int resets_ = 0;
    mutable QHash<QString, SongRow> rows_;
    mutable qsizetype rowHint_ = 0;
};

}  // namespace sonark
