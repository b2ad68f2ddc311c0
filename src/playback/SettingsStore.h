#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QSettings;
class QTimer;

namespace quenlo {

// The per-user settings store: QSettings in its native format, keys verbatim ("Quenlo.volume", ...),
// with the read rules the model relies on. Every write reaches the disk promptly (well within a
// second, and at once on flush() or destruction), so a logout or a kill loses nothing. A write
// replaces only the keys it names: keys and sections of other tools, versions or a second running
// player survive, and so does a damaged value until that key is written. A value that cannot be read
// counts as absent; a file whose text QSettings would not write back whole (lines it cannot parse,
// comments, bytes that are not UTF-8) is copied to "<file>.bak" before it is written; a folder
// that cannot be written is ignored.
class SettingsStore {
public:
    // The user's store: <config folder>/Quenlo/Quenlo.conf.
    static std::unique_ptr<SettingsStore> userStore();
    // A store in a file of its own (tests).
    explicit SettingsStore(const QString& filePath);
    ~SettingsStore();

    // Whether anything at all is stored under the key.
    bool contains(const QString& key) const;
    // The value as a double; 0 when absent or not a finite number.
    double doubleValue(const QString& key) const;
    // The value as a boolean; false when absent.
    bool boolValue(const QString& key) const;
    // The stored list; absent when nothing is stored or the value is not a list.
    std::optional<QVariantList> arrayValue(const QString& key) const;
    // Absent when nothing is stored.
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    // The value when it is a finite number; absent when nothing is stored, it is of another kind,
    // NaN or infinite.
    std::optional<double> numberValue(const QString& key) const;
    // The value when it is a boolean ("true"/"false", or a number); absent otherwise.
    std::optional<bool> booleanValue(const QString& key) const;

    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setDoubleArray(const QString& key, const QList<double>& values);

    // Writes pending changes to disk now.
    void flush();

private:
    std::optional<QVariant> storedValue(const QString& key) const;
    void write(const QString& key, const QVariant& value);
    void keepCopyOfTextToBeLost();

    std::unique_ptr<QSettings> m_settings;
    // Changes not yet handed to QSettings; bursts (slider drags) reach the disk as one write.
    QVariantMap m_pending;
    std::unique_ptr<QTimer> m_flushTimer;
};

}  // namespace quenlo
