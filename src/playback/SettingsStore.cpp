#include "playback/SettingsStore.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include "playback/SettingsKeys.h"

namespace quenlo {
namespace {

// Long enough to fold a slider drag into one write, short enough that a kill soon after loses nothing.
constexpr int kFlushDelayMs = 150;

// Values read back from the INI file are text; values written in this session keep their type.
std::optional<double> asNumber(const QVariant& value) {
    const int type = value.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
        type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong)
        return value.toDouble();
    if (type != QMetaType::QString) return std::nullopt;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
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

bool isList(const QVariant& value) {
    const int type = value.metaType().id();
    return type == QMetaType::QStringList || type == QMetaType::QVariantList;
}

// Whether `value` is of the kind stored under `key`; false for keys that are not ours.
bool holdsItsKind(const QString& key, const QVariant& value) {
    if (key == QLatin1String(settingsKeys::volume)) return asNumber(value).has_value();
    if (key == QLatin1String(settingsKeys::eqGains)) return isList(value);
    if (key == QLatin1String(settingsKeys::eqEnabled) ||
        key == QLatin1String(settingsKeys::includeSubfolders))
        return asBoolean(value).has_value();
    if (key == QLatin1String(settingsKeys::folderBookmark))
        return value.metaType().id() == QMetaType::QByteArray;
    if (key == QLatin1String(settingsKeys::folderPath) || key == QLatin1String(settingsKeys::lastTrack) ||
        key == QLatin1String(settingsKeys::lastTrackPath))
        return value.metaType().id() == QMetaType::QString;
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
    const QStringList keys = m_settings->allKeys();
    m_needsCleanRewrite = m_settings->status() == QSettings::FormatError ||
                          std::any_of(keys.begin(), keys.end(), [this](const QString& key) {
                              return !holdsItsKind(key, m_settings->value(key));
                          });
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
    if (m_needsCleanRewrite) rewriteCleanly();
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
        m_settings->setValue(it.key(), it.value());
    m_pending.clear();
    // The folder may be missing or read-only: QSettings then keeps the values in memory and reports an
    // error we have no one to tell; the player goes on either way.
    QDir().mkpath(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->sync();
}

// Keeps our keys that hold values of their kind and drops everything else the file held.
void SettingsStore::rewriteCleanly() {
    QVariantMap kept;
    for (const char* key : settingsKeys::all) {
        const QVariant value = m_settings->value(key);
        if (m_settings->contains(key) && holdsItsKind(key, value)) kept.insert(key, value);
    }
    m_settings->clear();
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) m_settings->setValue(it.key(), it.value());
    m_needsCleanRewrite = false;
}

}  // namespace quenlo
