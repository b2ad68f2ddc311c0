#include "library/FilePaths.h"

namespace quenlo {

namespace {

// Percent-encoding keeps bytes that are not valid UTF-8 inside the URL instead of replacing them.
constexpr char kUnencodedInPath[] = "/";

QByteArray withoutTrailingSlashes(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path;
}

}  // namespace

QUrl fileUrlFromPathBytes(const QByteArray& path) {
    const QByteArray encoded = withoutTrailingSlashes(path).toPercentEncoding(kUnencodedInPath);
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encoded, QUrl::StrictMode);
}

QByteArray pathBytes(const QUrl& fileUrl) {
    return QByteArray::fromPercentEncoding(fileUrl.path(QUrl::FullyEncoded).toLatin1());
}

QString pathText(const QUrl& fileUrl) {
    return QString::fromUtf8(pathBytes(fileUrl));
}

QString fileNameText(const QUrl& fileUrl) {
    const QByteArray path = pathBytes(fileUrl);
    return QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
}

}  // namespace quenlo
