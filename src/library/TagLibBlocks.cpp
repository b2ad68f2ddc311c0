/*
 * Opens a stream as one container and collects its title, artist and album texts, one TagBlock per
 * kind of tag. readTagLibBlocks picks the reader for the container, and each reader builds a
 * TagLib file on its stack and copies the texts into Qt strings before that file goes away. An
 * absent result means the stream is not that container, so a caller can try another; an empty list
 * means it is, but holds no tags. The order in which blocks are appended is their precedence.
 */
#include "library/TagLibBlocks.h"

#include <QStringDecoder>

#include <taglib/aifffile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

namespace quenlo {

namespace {

QString qString(const TagLib::String& text) {
    // The length is passed explicitly, so an embedded null does not cut the text short.
    return QString::fromWCharArray(text.toCWString(), static_cast<qsizetype>(text.size()));
}

QStringList qStrings(const TagLib::StringList& values) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const TagLib::String& value : values) list.append(qString(value));
    return list;
}

// Every frame with `id`, each with all its values (a text frame may hold several, null-separated).
QList<QStringList> id3v2Frames(const TagLib::ID3v2::Tag& tag, const char* id) {
    QList<QStringList> frames;
    const auto found = tag.frameListMap().find(id);
    if (found == tag.frameListMap().end()) return frames;
    for (const TagLib::ID3v2::Frame* frame : found->second) {
        // A frame that TagLib did not parse as a text frame makes the cast null; its toString()
        // then stands as the single value.
        const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
        frames.append(text ? qStrings(text->fieldList()) : QStringList{qString(frame->toString())});
    }
    return frames;
}

TagBlock id3v2Block(const TagLib::ID3v2::Tag& tag) {
    return {id3v2Frames(tag, "TIT2"), id3v2Frames(tag, "TPE1"), id3v2Frames(tag, "TALB")};
}

QList<QStringList> apeItems(const TagLib::APE::Tag& tag, const char* key) {
    const auto found = tag.itemListMap().find(key);
    // The end test must come first, since found->second is not valid there. APE items can also
    // hold binary data or locators, which are not text to show.
    if (found == tag.itemListMap().end() || found->second.type() != TagLib::APE::Item::Text) return {};
    return {qStrings(found->second.values())};
}

TagBlock apeBlock(const TagLib::APE::Tag& tag) {
    return {apeItems(tag, "TITLE"), apeItems(tag, "ARTIST"), apeItems(tag, "ALBUM")};
}

// A single text per field; an empty field is no item.
QList<QStringList> single(const TagLib::String& text) {
    // ID3v1 and INFO fields that are missing read as an empty string, so emptiness is the only
    // sign of absence here.
    if (text.isEmpty()) return {};
    return {QStringList{qString(text)}};
}

TagBlock id3v1Block(const TagLib::ID3v1::Tag& tag) {
    return {single(tag.title()), single(tag.artist()), single(tag.album())};
}

TagBlock infoBlock(const TagLib::RIFF::Info::Tag& tag) {
    return {single(tag.fieldText("INAM")), single(tag.fieldText("IART")), single(tag.fieldText("IPRD"))};
}

QList<QStringList> mp4Atoms(const TagLib::MP4::Tag& tag, const char* key) {
    // The names passed in begin with byte 0xA9, which is not valid UTF-8 by itself; Latin-1 maps
    // it to the one character U+00A9.
    const TagLib::String name(key, TagLib::String::Latin1);
    if (!tag.contains(name)) return {};
    return {qStrings(tag.item(name).toStringList())};
}

TagBlock mp4Block(const TagLib::MP4::Tag& tag) {
    // An octal escape ends after three digits. A hex escape would also swallow the "A" of "ART"
    // and the "a" of "alb".
    return {mp4Atoms(tag, "\251nam"), mp4Atoms(tag, "\251ART"), mp4Atoms(tag, "\251alb")};
}

// AIFF as libsndfile-based editors write it: the title in a NAME chunk, the artist in AUTH.
// TagLib reads only the ID3 chunk, but lists every chunk.
class AiffWithTextChunks : public TagLib::RIFF::AIFF::File {
public:
    // The chunk functions are protected in TagLib's RIFF file class, hence the subclass. Passing
    // false skips the audio properties, which tags do not need.
    explicit AiffWithTextChunks(TagLib::IOStream* stream) : File(stream, false) {}

    TagBlock textChunks() {
        TagBlock block;
        for (unsigned int i = 0; i < chunkCount(); ++i) {
            const TagLib::ByteVector name = chunkName(i);
            // A repeated chunk adds another entry in file order. The album stays empty, as neither
            // chunk carries one.
            if (name == "NAME") block.title.append(QStringList{chunkText(i)});
            if (name == "AUTH") block.artist.append(QStringList{chunkText(i)});
        }
        return block;
    }

private:
    // The chunks are meant to hold ASCII; editors write UTF-8, older ones Latin-1.
    QString chunkText(unsigned int i) {
        TagLib::ByteVector bytes = chunkData(i);
        // Text may be padded with nulls: for "Blue" followed by two nulls, find gives 4 and the
        // six bytes shrink to four. Without a null, find gives -1 and all bytes stay.
        const int end = bytes.find('\0');
        if (end >= 0) bytes.resize(static_cast<unsigned int>(end));
        const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Converting to QString is what runs the decoder, so hasError() means something only after
        // this line. Stateless makes an unfinished sequence at the end an error: Latin-1 "Café"
        // ends in 0xE9, which opens a three-byte sequence, so the text is read again as Latin-1.
        QString text = utf8(view);
        return utf8.hasError() ? QString::fromLatin1(view) : text;
    }
};

std::optional<QList<TagBlock>> mpegBlocks(TagLib::IOStream& stream) {
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return std::nullopt;
    QList<TagBlock> blocks;
    // Each accessor is dereferenced only after its has-test confirms that the file carries that
    // tag.
    if (file.hasID3v2Tag()) blocks.append(id3v2Block(*file.ID3v2Tag()));
    if (file.hasAPETag()) blocks.append(apeBlock(*file.APETag()));
    if (file.hasID3v1Tag()) blocks.append(id3v1Block(*file.ID3v1Tag()));
    return blocks;
}

std::optional<QList<TagBlock>> mp4Blocks(TagLib::IOStream& stream) {
    TagLib::MP4::File file(&stream, false);
    if (!file.isValid()) return std::nullopt;
    // An empty list, not an absent one: the container was recognised, so the caller stops here
    // instead of trying the next.
    if (!file.hasMP4Tag()) return QList<TagBlock>{};
    return QList<TagBlock>{mp4Block(*file.tag())};
}

std::optional<QList<TagBlock>> waveBlocks(TagLib::IOStream& stream) {
    TagLib::RIFF::WAV::File file(&stream, false);
    if (!file.isValid()) return std::nullopt;
    QList<TagBlock> blocks;
    if (file.hasID3v2Tag()) blocks.append(id3v2Block(*file.ID3v2Tag()));
    if (file.hasInfoTag()) blocks.append(infoBlock(*file.InfoTag()));
    return blocks;
}

std::optional<QList<TagBlock>> aiffBlocks(TagLib::IOStream& stream) {
    AiffWithTextChunks file(&stream);
    if (!file.isValid()) return std::nullopt;
    QList<TagBlock> blocks;
    if (file.hasID3v2Tag()) blocks.append(id3v2Block(*file.tag()));
    // Added even when neither chunk exists, so a valid AIFF file gives at least one block,
    // possibly empty.
    blocks.append(file.textChunks());
    return blocks;
}

}  // namespace

std::optional<QList<TagBlock>> readTagLibBlocks(TagLib::IOStream& stream, TagLibContainer container) {
    // With no default case, a compiler can warn when a new container is not handled here.
    switch (container) {
        case TagLibContainer::Mpeg:
            return mpegBlocks(stream);
        case TagLibContainer::Mp4:
            return mp4Blocks(stream);
        case TagLibContainer::Wave:
            return waveBlocks(stream);
        case TagLibContainer::Aiff:
            return aiffBlocks(stream);
    }
    return std::nullopt;
}

}  // namespace quenlo
