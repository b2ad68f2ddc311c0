#include "ui/TrackListModel.h"

#include <QSet>

namespace quenlo {
namespace {

QList<QUrl> urlsOf(const QList<MusicTrack>& tracks) {
    QList<QUrl> urls;
    urls.reserve(tracks.size());
    for (const MusicTrack& track : tracks) urls.append(track.url());
    return urls;
}

}  // namespace

void TrackListModel::setPlayer(MusicPlayer* player) {
    if (m_player == player) return;
    if (m_player) disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (m_player) connect(m_player, &MusicPlayer::tracksChanged, this, &TrackListModel::takeTracks);
    takeTracks();
    emit playerChanged();
}

void TrackListModel::takeTracks() {
    const QList<MusicTrack> tracks = m_player ? m_player->tracks() : QList<MusicTrack>();
    const int oldCount = count();
    const QList<QUrl> newUrls = urlsOf(tracks);
    removeMissing(QSet<QUrl>(newUrls.cbegin(), newUrls.cend()));
    if (!insertNew(tracks)) {
        // The kept files changed their order: nothing to keep, start over.
        beginResetModel();
        m_tracks = tracks;
        endResetModel();
    } else if (!m_tracks.isEmpty()) {
        // Kept rows may carry new tags.
        m_tracks = tracks;
        emit dataChanged(index(0), index(count() - 1));
    }
    if (count() != oldCount) emit countChanged();
}

void TrackListModel::removeMissing(const QSet<QUrl>& kept) {
    for (int row = count() - 1; row >= 0;) {
        if (kept.contains(m_tracks[row].url())) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !kept.contains(m_tracks[first - 1].url())) --first;
        beginRemoveRows({}, first, row);
        m_tracks.remove(first, row - first + 1);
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
    if (keptInNewOrder != oldUrls) return false;

    for (int row = 0; row < tracks.size();) {
        if (old.contains(tracks[row].url())) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < tracks.size() && !old.contains(tracks[last + 1].url())) ++last;
        beginInsertRows({}, row, last);
        for (int at = row; at <= last; ++at) m_tracks.insert(at, tracks[at]);
        endInsertRows();
        row = last + 1;
    }
    return true;
}

int TrackListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const MusicTrack& track = m_tracks[index.row()];
    switch (role) {
        case UrlRole: return track.url();
        case Qt::DisplayRole:
        case TitleRole: return track.title();
        case DetailsRole: return track.details();
        case DisplayTitleRole: return track.displayTitle();
        case FileTypeRole: return track.fileType();
        case FilePathRole: return track.filePath();
        default: return {};
    }
}

QHash<int, QByteArray> TrackListModel::roleNames() const {
    return {{UrlRole, "url"},           {TitleRole, "title"},       {DetailsRole, "details"},
            {DisplayTitleRole, "displayTitle"}, {FileTypeRole, "fileType"}, {FilePathRole, "filePath"}};
}

}  // namespace quenlo
