// The bookmark decoder over any bytes the settings file may hold: whatever it accepts is an absolute
// path and an identity that encode again to the same data.
#include <cstdint>

#include "FuzzCheck.h"
#include "library/BookmarkData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<quenlo::BookmarkData> decoded = quenlo::decodeBookmark(bytes);
    if (!decoded) return 0;
    fuzzRequire(decoded->path.startsWith('/'));
    fuzzRequire(quenlo::decodeBookmark(quenlo::encodeBookmark(*decoded)) == decoded);
    return 0;
}
