#pragma once

#include <vector>

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QSet>

#include "library/MusicTrack.h"
#include "playback/MusicPlayer.h"

namespace quenlo {

// The player's track list as a list model for the song list. Rows are keyed by the file URL: when a
// new scan keeps a file, its row is kept (not removed and inserted again), so the list neither
// rebuilds its rows nor loses its scroll position.
class TrackListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quenlo::MusicPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        UrlRole = Qt::UserRole + 1,
        TitleRole,
        ArtistRole,
        AlbumRole,
        DetailsRole,
        DisplayTitleRole,
        FileTypeRole,
        FilePathRole
    };

    using QAbstractListModel::QAbstractListModel;

    MusicPlayer* player() const { return m_player; }
    void setPlayer(MusicPlayer* player);
    int count() const { return static_cast<int>(m_tracks.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void playerChanged();
    void countChanged();

private:
    void takeTracks();
    void removeMissing(const QSet<QUrl>& kept);
    bool insertNew(const QList<MusicTrack>& tracks);
    void replaceAll(const QList<MusicTrack>& tracks);

    QPointer<MusicPlayer> m_player;
    std::vector<MusicTrack> m_tracks;
};

}  // namespace quenlo
