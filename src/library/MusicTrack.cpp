/*
 * Builds the four stored fields of a track and derives the joined, type and hash values from them.
 * Only the constructor that takes just a url touches the file, through readTrackTags. The other
 * functions work from memory, so they keep giving the same answers if the file later changes or
 * disappears.
 */
#include "library/MusicTrack.h"

#include <QHash>
#include <QStringList>

#include "library/FilePaths.h"
#include "library/TagLookup.h"

namespace quenlo {

namespace {

const QString kSeparator = QStringLiteral(" \u2022 ");

QString joinPresent(std::initializer_list<const std::optional<QString>*> parts) {
    QStringList present;
    for (const std::optional<QString>* part : parts) {
        // Presence alone decides. With no artist and album "Blue" the result is "Blue" with no
        // separator, while a present but empty text still gets one.
        if (*part) present.append(**part);
    }
    return present.join(kSeparator);
}

}  // namespace

MusicTrack::MusicTrack(const QUrl& url) : m_url(url) {
    TrackTags tags = readTrackTags(pathBytes(url));
    m_title = tags.title ? std::move(*tags.title) : fileNameText(url);
    m_artist = std::move(tags.artist);
    m_album = std::move(tags.album);
}

MusicTrack::MusicTrack(QUrl url, QString title, std::optional<QString> artist, std::optional<QString> album)
    : m_url(std::move(url)),
      m_title(std::move(title)),
      m_artist(std::move(artist)),
      m_album(std::move(album)) {}

QString MusicTrack::details() const {
    return joinPresent({&m_artist, &m_album});
}

QString MusicTrack::displayTitle() const {
    // joinPresent takes pointers to optionals, so the title is wrapped in a local that outlives
    // the call.
    const std::optional<QString> title = m_title;
    return joinPresent({&title, &m_artist, &m_album});
}

QString MusicTrack::fileType() const {
    const QString name = fileNameText(m_url);
    // The last dot counts: "a.b.mp3" gives "MP3", and a name ending in a dot gives an empty text.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return QString();
    // QString case mapping is Unicode's own, independent of the user's locale.
    return name.mid(dot + 1).toUpper();
}

QString MusicTrack::filePath() const {
    return pathText(m_url);
}

size_t qHash(const MusicTrack& track, size_t seed) noexcept {
    const auto hashOptional = [](const std::optional<QString>& text, size_t s) {
        // A separate tag for absence keeps an absent field apart from every text, the empty one too.
        return text ? qHashMulti(s, true, *text) : qHashMulti(s, false);
    };
    // Each step feeds the next seed, so swapping artist and album changes the input.
    seed = qHashMulti(seed, track.url(), track.title());
    seed = hashOptional(track.artist(), seed);
    seed = hashOptional(track.album(), seed);
    return seed;
}

}  // namespace quenlo
