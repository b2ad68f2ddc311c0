#pragma once

#include <optional>

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace quenlo {

// One audio file of the open folder with the texts shown for it, read once from its tags.
// A plain immutable value: copies are independent and may cross threads.
class MusicTrack {
    Q_GADGET
    Q_PROPERTY(QUrl url READ url CONSTANT)
    Q_PROPERTY(QUrl id READ id CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // Views get the empty text for an absent artist or album.
    Q_PROPERTY(QString artist READ artistText CONSTANT)
    Q_PROPERTY(QString album READ albumText CONSTANT)
    Q_PROPERTY(QString details READ details CONSTANT)
    Q_PROPERTY(QString displayTitle READ displayTitle CONSTANT)
    Q_PROPERTY(QString fileType READ fileType CONSTANT)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)

public:
    MusicTrack() = default;
    // Reads the file's title, artist and album tags synchronously. Never fails: without a usable
    // title tag the title is the file name with its extension.
    explicit MusicTrack(const QUrl& url);
    MusicTrack(QUrl url, QString title, std::optional<QString> artist, std::optional<QString> album);

    const QUrl& url() const { return m_url; }
    const QUrl& id() const { return m_url; }
    const QString& title() const { return m_title; }
    const std::optional<QString>& artist() const { return m_artist; }
    const std::optional<QString>& album() const { return m_album; }

    // Artist and album, the present ones, joined with " • ".
    QString details() const;
    // Title followed by the present artist and album, joined with " • ".
    QString displayTitle() const;
    // The file name's extension in upper case, without regard to locale; empty without one.
    QString fileType() const;
    // The file-system path, for tooltips.
    QString filePath() const;

    // All four fields; the url compared as location text.
    bool operator==(const MusicTrack& other) const = default;

private:
    QString artistText() const { return m_artist.value_or(QString()); }
    QString albumText() const { return m_album.value_or(QString()); }

    QUrl m_url;
    QString m_title;
    std::optional<QString> m_artist;
    std::optional<QString> m_album;
};

// Covers url, title, artist, album in that order; an absent field hashes unlike any text.
size_t qHash(const MusicTrack& track, size_t seed = 0) noexcept;

}  // namespace quenlo

Q_DECLARE_METATYPE(quenlo::MusicTrack)
