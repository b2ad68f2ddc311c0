/*
 * Gives QML a fixed set of texts and one link as constant properties. The getters are static and
 * build their values from literals, so the object holds no state and needs no change signals.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

namespace quenlo {

// What the About dialog shows; the version and the maker's domain and address are build settings.
class AboutInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString applicationName READ applicationName CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString credits READ credits CONSTANT)
    Q_PROPERTY(QString makerDomain READ makerDomain CONSTANT)
    Q_PROPERTY(QUrl makerUrl READ makerUrl CONSTANT)

public:
    using QObject::QObject;

    static QString applicationName() { return QStringLiteral("Quenlo"); }
    // QUENLO_VERSION must expand to a string literal, because QStringLiteral builds the string at
    // compile time.
    static QString version() { return QStringLiteral(QUENLO_VERSION); }
    static QString credits() { return QStringLiteral("Developed by Brintel"); }
    static QString makerDomain() { return QStringLiteral(QUENLO_MAKER_DOMAIN); }
    static QUrl makerUrl() { return QUrl(QStringLiteral(QUENLO_MAKER_URL)); }
};

}  // namespace quenlo
