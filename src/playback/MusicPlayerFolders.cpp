// The folder operations of MusicPlayer: scanning, reloading, choosing, recording and restoring.
#include <sys/stat.h>

#include <QFile>

#include "library/Bookmark.h"
#include "library/FilePaths.h"
#include "library/FolderListing.h"
#include "library/FolderPanel.h"
#include "library/TrackChoice.h"
#include "playback/MusicPlayer.h"
#include "playback/SettingsKeys.h"

namespace quenlo {

namespace {

// True for an item of any kind, as long as something is there.
bool itemExists(const QByteArray& path) {
    struct stat info {};
    return !path.isEmpty() && stat(path.constData(), &info) == 0;
}

FolderPanelRequest folderPanelRequest(const QUrl& currentFolder, bool includeSubfolders) {
    FolderPanelRequest request;
    request.title = QStringLiteral("Choose your music folder");
    request.message = QStringLiteral("Quenlo plays MP3, WAV and other common audio files in this folder.");
    request.prompt = QStringLiteral("Open Folder");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = false;
    request.startFolder = currentFolder;
    request.checkboxTitle = QStringLiteral("Include subfolders");
    request.checkboxOn = includeSubfolders;
    return request;
}

}  // namespace

void MusicPlayer::openFolder(const QUrl& url, bool remember) {
    const QUrl folder = url;  // `url` may be our own folderURL, which is replaced below
    FolderListing listing = listAudioFiles(folder, m_includeSubfolders);
    if (listing.error) {
        setErrorMessage(QStringLiteral("Could not read that folder: ") + *listing.error);
        return;
    }

    stop();
    m_audioFile.reset();
    QList<MusicTrack> tracks = makeTracks(listing.files);

    setTracks(std::move(tracks));
    setFolderURL(folder);
    setCurrentIndex(std::nullopt);
    setCurrentTime(0);
    setDuration(0);

    if (remember) recordFolder(folder);

    // Both are read before the load, which overwrites them.
    const std::optional<QString> lastTrack = m_defaults->stringValue(settingsKeys::lastTrack);
    const std::optional<QString> lastTrackPath = m_defaults->stringValue(settingsKeys::lastTrackPath);
    if (!m_tracks.isEmpty()) {
        loadTrack(chooseTrackIndex(m_tracks, lastTrack, lastTrackPath), false);
    } else {
        // Nothing is loaded any more: the desktop must not go on showing the previous folder's track.
        updateNowPlaying();
    }
}

void MusicPlayer::reloadFolder() {
    if (m_folderURL.isEmpty()) return;
    const std::optional<MusicTrack> noted = currentTrack();
    const bool wasPlaying = m_isPlaying;

    openFolder(m_folderURL, false);

    if (!noted) return;
    for (qsizetype i = 0; i < m_tracks.size(); ++i) {
        if (m_tracks[i].url() == noted->url()) {
            loadTrack(i, wasPlaying);
            return;
        }
    }
}

void MusicPlayer::chooseFolder() {
    if (!m_services.folderPanel) return;
    const FolderPanelResult result =
        m_services.folderPanel->run(folderPanelRequest(m_folderURL, m_includeSubfolders));
    if (result.response != FolderPanelResult::kConfirmed || result.url.isEmpty()) return;

    setIncludeSubfolders(result.checkboxOn);
    m_defaults->setBool(settingsKeys::includeSubfolders, m_includeSubfolders);
    openFolder(result.url, true);
}

void MusicPlayer::recordFolder(const QUrl& url) {
    m_defaults->setString(settingsKeys::folderPath, pathText(url));
    // Without a new bookmark the older one stays and is still tried first at the next start.
    if (const std::optional<QByteArray> bookmark = makeBookmarkFromBytes(pathBytes(url))) {
        m_defaults->setData(settingsKeys::folderBookmark, *bookmark);
    }
}

void MusicPlayer::restoreLastFolder() {
    std::optional<QUrl> location;
    if (const std::optional<QByteArray> bookmark = m_defaults->dataValue(settingsKeys::folderBookmark)) {
        if (const std::optional<QByteArray> path = resolveBookmarkBytes(*bookmark)) {
            location = fileUrlFromPathBytes(*path);
        }
    }
    if (!location) {
        const std::optional<QString> path = m_defaults->stringValue(settingsKeys::folderPath);
        if (path && !path->isEmpty()) location = fileUrlFromPathBytes(QFile::encodeName(*path));
    }
    if (location && itemExists(pathBytes(*location))) openFolder(*location, true);
}

}  // namespace quenlo
