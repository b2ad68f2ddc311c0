#include "library/TagRules.h"

namespace quenlo {

namespace {

const QString kValueSeparator = QStringLiteral(", ");

// A frame's values as one item; several artists in one frame are all shown.
std::optional<QString> frameText(const QStringList& values) {
    QStringList present;
    for (const QString& value : values) {
        QString trimmed = value.trimmed();
        if (!trimmed.isEmpty()) present.append(std::move(trimmed));
    }
    if (present.isEmpty()) return std::nullopt;
    return present.join(kValueSeparator);
}

std::optional<QString> lookUp(const QList<TagBlock>& blocks, QList<QStringList> TagBlock::*key) {
    QList<std::optional<QString>> items;
    for (const TagBlock& block : blocks) {
        for (const QStringList& frame : block.*key) items.append(frameText(frame));
    }
    return firstNonBlankText(items);
}

}  // namespace

std::optional<QString> firstNonBlankText(const QList<std::optional<QString>>& items) {
    for (const std::optional<QString>& item : items) {
        if (!item) continue;
        // QString::trimmed() removes exactly the Unicode White_Space characters, line breaks included.
        QString trimmed = item->trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return std::nullopt;
}

TrackTags trackTagsFromBlocks(const QList<TagBlock>& blocksInPrecedence) {
    return {lookUp(blocksInPrecedence, &TagBlock::title), lookUp(blocksInPrecedence, &TagBlock::artist),
            lookUp(blocksInPrecedence, &TagBlock::album)};
}

}  // namespace quenlo
