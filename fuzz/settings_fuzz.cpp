// The settings store's reading of a file that anyone may have written: every read the player makes
// at start-up, over each of its keys, with the rules each value must then satisfy.
#include <cmath>
#include <cstdint>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzCheck.h"
#include "library/BookmarkData.h"
#include "playback/EqualizerGains.h"
#include "playback/SettingsKeys.h"
#include "playback/SettingsStore.h"

namespace {

// Values as the player reads them, whatever the file holds under the key.
void readLikeThePlayer(const quenlo::SettingsStore& store, const QString& key) {
    const bool present = store.contains(key);
    const std::optional<double> number = store.numberValue(key);
    fuzzRequire(!number || (present && std::isfinite(*number)));
    fuzzRequire(store.doubleValue(key) == number.value_or(0.0));
    fuzzRequire(store.boolValue(key) == store.booleanValue(key).value_or(false));
    const std::optional<QVariantList> list = store.arrayValue(key);
    fuzzRequire(!list || present);
    if (const auto gains = quenlo::restoredGains(list, 5)) {
        for (float gain : *gains) fuzzRequire(gain >= quenlo::kMinimumGain && gain <= quenlo::kMaximumGain);
    }
    fuzzRequire(!store.stringValue(key) || present);
    if (const std::optional<QByteArray> data = store.dataValue(key)) quenlo::decodeBookmark(*data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenlo-fuzz-settings-XXXXXX"));
    static quint64 count = 0;
    // A new name each time: QSettings caches what it parsed per file name.
    const QString path = folder.filePath(QStringLiteral("%1.conf").arg(++count));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        const quenlo::SettingsStore store(path);
        for (const char* key : quenlo::settingsKeys::all) readLikeThePlayer(store, QString::fromLatin1(key));
    }
    QFile::remove(path);
    return 0;
}
