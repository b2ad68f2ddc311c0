#include "playback/SettingsStore.h"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

namespace quenlo {
namespace {

// Long enough to fold a slider drag into one write, short enough that a kill soon after loses nothing.
constexpr int kFlushDelayMs = 150;

// Values read back from the INI file are text; values written in this session keep their type.
// NaN and the infinities are no usable number: a volume of NaN would silence every sample.
std::optional<double> asNumber(const QVariant& value) {
    const int type = value.metaType().id();
    double number = 0;
    if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
        type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong) {
        number = value.toDouble();
    } else {
        bool ok = false;
        if (type == QMetaType::QString) number = value.toString().trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
    }
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::optional<bool> asBoolean(const QVariant& value) {
    if (value.metaType().id() == QMetaType::Bool) return value.toBool();
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true")) return true;
        if (text == QLatin1String("false")) return false;
    }
    if (const auto number = asNumber(value)) return *number != 0;
    return std::nullopt;
}

// Whether QSettings, writing the file back, would lose some of its text: lines that are neither a
// [section] nor key=value (it drops them, not always reporting a format error), comments,
// and bytes that are not UTF-8 or are NUL (which come back altered).
bool rewriteLosesText(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(text);
    if (utf8.hasError() || decoded.contains(QChar(0))) return true;
    for (const QByteArray& untrimmed : text.split('\n')) {
        const QByteArray line = untrimmed.trimmed();
        if (line.isEmpty()) continue;
        const bool comment = line.startsWith(';') || line.startsWith('#');
        const bool brokenSection = line.startsWith('[') && !line.endsWith(']');
        if (comment || brokenSection || (!line.startsWith('[') && !line.contains('='))) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::userStore() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::make_unique<SettingsStore>(folder + QStringLiteral("/Quenlo/Quenlo.conf"));
}

SettingsStore::SettingsStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)),
      m_flushTimer(std::make_unique<QTimer>()) {
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kFlushDelayMs);
    m_flushTimer->callOnTimeout([this] { flush(); });
}

SettingsStore::~SettingsStore() {
    flush();
}

std::optional<QVariant> SettingsStore::storedValue(const QString& key) const {
    if (const auto pending = m_pending.constFind(key); pending != m_pending.constEnd()) return *pending;
    if (!m_settings->contains(key)) return std::nullopt;
    return m_settings->value(key);
}

bool SettingsStore::contains(const QString& key) const {
    return storedValue(key).has_value();
}

double SettingsStore::doubleValue(const QString& key) const {
    return numberValue(key).value_or(0.0);
}

bool SettingsStore::boolValue(const QString& key) const {
    return booleanValue(key).value_or(false);
}

std::optional<double> SettingsStore::numberValue(const QString& key) const {
    const auto value = storedValue(key);
    return value ? asNumber(*value) : std::nullopt;
}

std::optional<bool> SettingsStore::booleanValue(const QString& key) const {
    const auto value = storedValue(key);
    return value ? asBoolean(*value) : std::nullopt;
}

std::optional<QVariantList> SettingsStore::arrayValue(const QString& key) const {
    const auto value = storedValue(key);
    if (!value) return std::nullopt;
    // The INI file gives a list of two or more elements back as a list of texts.
    if (value->metaType().id() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& element : value->toStringList()) list.append(element);
        return list;
    }
    if (value->metaType().id() == QMetaType::QVariantList) return value->toList();
    return std::nullopt;
}

std::optional<QString> SettingsStore::stringValue(const QString& key) const {
    const auto value = storedValue(key);
    if (!value || value->metaType().id() != QMetaType::QString) return std::nullopt;
    return value->toString();
}

std::optional<QByteArray> SettingsStore::dataValue(const QString& key) const {
    const auto value = storedValue(key);
    if (!value || value->metaType().id() != QMetaType::QByteArray) return std::nullopt;
    return value->toByteArray();
}

void SettingsStore::setDouble(const QString& key, double value) {
    write(key, value);
}

void SettingsStore::setBool(const QString& key, bool value) {
    write(key, value);
}

void SettingsStore::setString(const QString& key, const QString& value) {
    write(key, value);
}

void SettingsStore::setData(const QString& key, const QByteArray& value) {
    write(key, value);
}

void SettingsStore::setDoubleArray(const QString& key, const QList<double>& values) {
    QVariantList list;
    for (double value : values) list.append(value);
    write(key, list);
}

void SettingsStore::write(const QString& key, const QVariant& value) {
    m_pending.insert(key, value);
    if (!m_flushTimer->isActive()) m_flushTimer->start();
}

void SettingsStore::flush() {
    m_flushTimer->stop();
    if (m_pending.isEmpty()) return;
    keepCopyOfTextToBeLost();
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
        m_settings->setValue(it.key(), it.value());
    m_pending.clear();
    // The folder may be missing or read-only: QSettings then keeps the values in memory and reports an
    // error we have no one to tell; the player goes on either way.
    QDir().mkpath(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->sync();
}

// What QSettings drops when it writes the file back may be a user's hand edit or another version's
// data: it stays readable beside the file. Looked at just before writing, not when the store was
// made: another player may have rewritten the file since, and its clean text must not replace the
// copy of the damaged one.
void SettingsStore::keepCopyOfTextToBeLost() {
    const QString file = m_settings->fileName();
    if (!rewriteLosesText(file)) return;
    const QString copy = file + QStringLiteral(".bak");
    QFile::remove(copy);
    QFile::copy(file, copy);
}

}  // namespace quenlo
