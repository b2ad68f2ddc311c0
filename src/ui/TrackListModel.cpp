/*
 * Mirrors the player's tracks in a vector of its own and turns each new list into the smallest row
 * changes it can. takeTracks() first removes the rows whose files are gone, then inserts the new
 * ones, then refreshes the data of all rows. That order matters: insertNew() expects every
 * remaining row to be in the new list. If the kept files changed their order, the model is reset
 * instead.
 */
#include "ui/TrackListModel.h"

#include <QSet>

namespace quenlo {
namespace {

template <typename Tracks>
QList<QUrl> urlsOf(const Tracks& tracks) {
    QList<QUrl> urls;
    urls.reserve(tracks.size());
    for (const MusicTrack& track : tracks) urls.append(track.url());
    return urls;
}

}  // namespace

void TrackListModel::setPlayer(MusicPlayer* player) {
    if (m_player == player) return;
    // Drops the connections from the old player to this model, so that its later changes no longer
    // reach the rows.
    if (m_player) disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (m_player) connect(m_player, &MusicPlayer::tracksChanged, this, &TrackListModel::takeTracks);
    // Takes the new player's list at once rather than at its next change; with a null player the
    // rows are emptied.
    takeTracks();
    emit playerChanged();
}

void TrackListModel::takeTracks() {
    static const QList<MusicTrack> kNoTracks;
    const QList<MusicTrack>& tracks = m_player ? m_player->tracks() : kNoTracks;
    const int oldCount = count();
    const QList<QUrl> newUrls = urlsOf(tracks);
    removeMissing(QSet<QUrl>(newUrls.cbegin(), newUrls.cend()));
    if (!insertNew(tracks)) {
        // The kept files changed their order: nothing to keep, start over.
        beginResetModel();
        replaceAll(tracks);
        endResetModel();
    } else if (!m_tracks.empty()) {
        // Kept rows may carry new tags.
        replaceAll(tracks);
        // index(count() - 1) needs at least one row, hence the check for an empty list.
        emit dataChanged(index(0), index(count() - 1));
    }
    if (count() != oldCount) emit countChanged();
}

// Walks from the end so that a removal does not shift the rows still to be checked, and removes
// neighbours as one run. With a, b, c, d and only a and d kept, it skips row 3, removes rows 1 to
// 2 and goes on at row 0.
void TrackListModel::removeMissing(const QSet<QUrl>& kept) {
    for (int row = count() - 1; row >= 0;) {
        if (kept.contains(m_tracks[static_cast<size_t>(row)].url())) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !kept.contains(m_tracks[static_cast<size_t>(first - 1)].url())) --first;
        beginRemoveRows({}, first, row);
        m_tracks.erase(m_tracks.begin() + first, m_tracks.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
}

bool TrackListModel::insertNew(const QList<MusicTrack>& tracks) {
    const QList<QUrl> oldUrls = urlsOf(m_tracks);
    const QSet<QUrl> old(oldUrls.cbegin(), oldUrls.cend());
    QList<QUrl> keptInNewOrder;
    for (const MusicTrack& track : tracks)
        if (old.contains(track.url())) keptInNewOrder.append(track.url());
    // Decided before any row is touched, so a false return leaves the model unchanged for the
    // reset. A kept URL that now occurs twice also makes the lists differ.
    if (keptInNewOrder != oldUrls) return false;

    // Up to `row` the model already equals the new list, so an index in one is valid in the other.
    // Going from a, d to a, x, y, d inserts rows 1 to 2 in one step.
    for (int row = 0; row < tracks.size();) {
        if (old.contains(tracks[row].url())) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < tracks.size() && !old.contains(tracks[last + 1].url())) ++last;
        beginInsertRows({}, row, last);
        m_tracks.insert(m_tracks.begin() + row, tracks.cbegin() + row, tracks.cbegin() + last + 1);
        endInsertRows();
        row = last + 1;
    }
    return true;
}

void TrackListModel::replaceAll(const QList<MusicTrack>& tracks) {
    m_tracks.assign(tracks.cbegin(), tracks.cend());
}

int TrackListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const MusicTrack& track = m_tracks[static_cast<size_t>(index.row())];
    switch (role) {
        case UrlRole:
            return track.url();
        case Qt::DisplayRole:
        case TitleRole:
            return track.title();
        case ArtistRole:
            return track.artist().value_or(QString());
        case AlbumRole:
            return track.album().value_or(QString());
        case DetailsRole:
            return track.details();
        case DisplayTitleRole:
            return track.displayTitle();
        case FileTypeRole:
            return track.fileType();
        case FilePathRole:
            return track.filePath();
        default:
            return {};
    }
}

QHash<int, QByteArray> TrackListModel::roleNames() const {
    return {{UrlRole, "url"},           {TitleRole, "title"},      {ArtistRole, "artist"},
            {AlbumRole, "album"},       {DetailsRole, "details"},  {DisplayTitleRole, "displayTitle"},
            {FileTypeRole, "fileType"}, {FilePathRole, "filePath"}};
}

}  // namespace quenlo
