#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace quenlo {

class MprisService;

// org.mpris.MediaPlayer2: who the player is and what the desktop may do with its window.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MprisService& service);

    bool canQuit() const { return true; }
    bool canRaise() const;
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Quenlo"); }
    QString desktopEntry() const { return QStringLiteral("quenlo"); }
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    // The types of the seven accepted extensions (mp3, wav/wave, m4a, aif/aiff, caf), with the
    // older x- names that some desktops still use.
    static QStringList supportedMimeTypes();

public slots:
    void Raise();
    void Quit();

private:
    MprisService& m_service;
};

}  // namespace quenlo
