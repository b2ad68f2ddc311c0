#include "library/TagLookup.h"

#include <variant>

#include "engine/RandomAccessFile.h"
#include "library/FfmpegTagBlock.h"
#include "library/TagLibBlocks.h"
#include "library/TagLibStream.h"

namespace quenlo {

namespace {

struct Caf {};
using Container = std::variant<TagLibContainer, Caf>;

// The container the first bytes announce. Every container but MP3 starts with a signature of its own;
// an MP4 file may open with another atom than "ftyp", so its extension counts too.
std::optional<Container> containerOfHeader(const QByteArray& header) {
    if (header.startsWith("ID3")) return TagLibContainer::Mpeg;
    if (header.startsWith("RIFF") && header.mid(8, 4) == "WAVE") return TagLibContainer::Wave;
    if (header.startsWith("FORM") && (header.mid(8, 4) == "AIFF" || header.mid(8, 4) == "AIFC")) {
        return TagLibContainer::Aiff;
    }
    if (header.mid(4, 4) == "ftyp") return TagLibContainer::Mp4;
    if (header.startsWith("caff")) return Caf{};
    return std::nullopt;
}

// The containers to try, in order: the announced one, else MP3 (after MP4 for an ".m4a" name).
QList<Container> containersOf(const QByteArray& header, const QByteArray& path) {
    if (std::optional<Container> announced = containerOfHeader(header)) return {*announced};
    if (path.toLower().endsWith(".m4a")) return {TagLibContainer::Mp4, TagLibContainer::Mpeg};
    return {TagLibContainer::Mpeg};
}

QByteArray headerOf(const RandomAccessFile& file) {
    QByteArray header(12, '\0');
    const int64_t got = file.readAt(header.data(), header.size(), 0);
    header.truncate(static_cast<qsizetype>(std::max<int64_t>(got, 0)));
    return header;
}

QList<TagBlock> blocksOf(std::shared_ptr<const RandomAccessFile> file, const QByteArray& path) {
    const QList<Container> containers = containersOf(headerOf(*file), path);
    if (std::holds_alternative<Caf>(containers.first())) {
        std::optional<TagBlock> block = readFfmpegTagBlock(std::move(file), "caf");
        return block ? QList<TagBlock>{std::move(*block)} : QList<TagBlock>{};
    }
    TagLibStream stream(std::move(file), path.toStdString());
    for (const Container& container : containers) {
        std::optional<QList<TagBlock>> blocks =
            readTagLibBlocks(stream, std::get<TagLibContainer>(container));
        if (blocks) return std::move(*blocks);
    }
    return {};
}

}  // namespace

TrackTags readTrackTags(const QByteArray& path) {
    int errorNumber = 0;
    std::shared_ptr<const RandomAccessFile> file = RandomAccessFile::open(path.toStdString(), &errorNumber);
    if (!file) return {};
    return trackTagsFromBlocks(blocksOf(std::move(file), path));
}

}  // namespace quenlo
