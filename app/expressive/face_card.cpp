/*
 * Packs a face photo with its optional mask and rig into one byte string and reads it back. decode
 * chooses by the magic between the block format and a bare JPEG, and currentCard accepts a block
 * card only when every part passes its check. Images are judged by their leading bytes alone.
 */
#include "app/expressive/face_card.h"

#include "app/expressive/face_blocks.h"
#include "app/util/json.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

namespace velkani {
namespace {

constexpr QByteArrayView kCardMagic("VLKFC2\n");

std::optional<FaceCard> legacyCard(QByteArrayView bytes)
{
    // FF D8 is the marker that starts every JPEG.
    if (bytes.size() < 3 || !FaceCard::_startsWith(bytes, "\xFF\xD8"))
        return std::nullopt;
    return FaceCard(FaceCard::kLegacyEdge, bytes.toByteArray());
}

bool looksLikePng(QByteArrayView mask)
{
    // Byte 0 is left unexamined: writers differ in it.
    return mask.size() >= 8 && mask.sliced(1, 3) == QByteArrayView("PNG");
}

std::optional<FaceCard> currentCard(QByteArrayView bytes)
{
    FaceBlockReader reader(bytes, kCardMagic.size());
    const QByteArrayView headerText = reader.next();
    const QByteArrayView photo = reader.next();
    const QByteArrayView mask = reader.next();
    // Bytes after the third block refuse the card.
    if (!reader.atEnd())
        return std::nullopt;
    // Text that does not parse gives a discarded value, which the next test turns away.
    const Json header = parseJson(std::string_view(headerText.data(), size_t(headerText.size())));
    if (header.is_discarded() || !header.is_object() || !header.contains("v") || header["v"] != 2)
        return std::nullopt;
    const auto edgeAt = header.find("edge");
    const std::optional<qint64> edge = edgeAt == header.end()
        ? std::nullopt
        : jsonInteger(*edgeAt, JsonIntRule { .min = FaceCard::kMinEdge, .max = FaceCard::kMaxEdge });
    if (!edge)
        return std::nullopt;
    if (photo.size() < 4 || !FaceCard::_startsWith(photo, "\xFF\xD8"))
        return std::nullopt;
    if (!mask.isEmpty() && !looksLikePng(mask))
        return std::nullopt;
    std::optional<FaceRig> rig;
    const auto rigAt = header.find("rig");
    // A missing or null rig means a card without one, but a rig that is present and unreadable
    // refuses the whole card.
    if (rigAt != header.end() && !rigAt->is_null()) {
        rig = FaceRig::fromList(*rigAt, int(*edge));
        if (!rig)
            return std::nullopt;
    }
    std::optional<QByteArray> maskBytes;
    // An empty block stands for no mask, the counterpart of what encode writes.
    if (!mask.isEmpty())
        maskBytes = mask.toByteArray();
    return FaceCard(int(*edge), photo.toByteArray(), std::move(maskBytes), std::move(rig));
}

} // namespace

// Nothing is checked here; the edge limits and image signatures are tested only in decode.
FaceCard::FaceCard(int edge, QByteArray photo, std::optional<QByteArray> mask, std::optional<FaceRig> rig)
    : m_edge(edge), m_photo(std::move(photo)), m_mask(std::move(mask)), m_rig(std::move(rig))
{
}

QByteArray FaceCard::encode() const
{
    Json header { { "v", 2 }, { "edge", m_edge } };
    if (m_rig)
        header["rig"] = m_rig->toList();
    const std::string headerText = header.dump();
    QByteArray out;
    // The 12 bytes are the three u32 lengths.
    out.reserve(qsizetype(kCardMagic.size() + 12 + headerText.size()) + m_photo.size() + (m_mask ? m_mask->size() : 0));
    out.append(kCardMagic);
    appendFaceBlock(out, QByteArrayView(headerText.data(), qsizetype(headerText.size())));
    appendFaceBlock(out, m_photo);
    // Without a mask a zero length is still written, because the reader expects three blocks.
    appendFaceBlock(out, m_mask ? QByteArrayView(*m_mask) : QByteArrayView());
    return out;
}

std::optional<FaceCard> FaceCard::decode(QByteArrayView bytes)
{
    // The shortest block card is the 7-byte magic and three empty lengths, 19 bytes. A truncated
    // card that has the magic also goes to legacyCard and fails its JPEG test.
    if (bytes.size() < kCardMagic.size() + 12 || !_startsWith(bytes, kCardMagic))
        return legacyCard(bytes);
    try {
        return currentCard(bytes);
    } catch (const FaceBlockError&) {
        return std::nullopt;
    }
}

QByteArray FaceCard::_u32(quint32 n)
{
    return faceU32(n);
}

bool FaceCard::_startsWith(QByteArrayView bytes, QByteArrayView prefix)
{
    return bytes.startsWith(prefix);
}

} // namespace velkani
