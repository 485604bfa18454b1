/*
 * Keeps one card per mood in insertion order and turns that collection into bytes and back. encode
 * puts neutral first and writes a header that lists the moods, then the cards in the same order;
 * decode sends bytes with the set's mark to readSet, which takes the blocks in sequence, and hands
 * other bytes to FaceCard alone. A set is returned whole or not at all.
 */
#include "app/expressive/face_set.h"

#include "app/expressive/face_blocks.h"
#include "app/util/json.h"

#include "app/util/json_parse.h"
#include <stdexcept>

namespace velkani {
namespace {

constexpr QByteArrayView kSetMagic("VLKFS1\n");
constexpr size_t kMaxMoods = 5;

bool knownStyle(const Json& style)
{
    return style == "photo" || style == "toon";
}

// The order of the moods list decides which mood each following block belongs to, so blocks are
// pulled from the reader strictly in sequence.
std::optional<FaceSet> readSet(QByteArrayView bytes)
{
    FaceBlockReader reader(bytes, kSetMagic.size());
    const QByteArrayView headerText = reader.next();
    const Json header = parseJson(std::string_view(headerText.data(), size_t(headerText.size())));
    if (header.is_discarded() || !header.is_object() || !header.contains("v") || header["v"] != 1
        || !header.contains("style") || !knownStyle(header["style"]) || !header.contains("moods"))
        return std::nullopt;
    const Json& moods = header["moods"];
    if (!moods.is_array() || moods.empty() || moods.size() > kMaxMoods)
        return std::nullopt;
    FaceSet set(qstr(header["style"].get<std::string>()));
    for (const Json& name : moods) {
        const std::optional<MmFaceMood> mood
            = name.is_string() ? faceMoodNamed(qstr(name.get<std::string>())) : std::nullopt;
        // A mood named twice is refused here, since put would let the second card replace the
        // first.
        if (!mood || set.card(*mood))
            return std::nullopt;
        std::optional<FaceCard> card = FaceCard::decode(reader.next());
        if (!card)
            return std::nullopt;
        set.put(*mood, std::move(*card));
    }
    // Looked up only after the last put, because a growing m_cards would leave an earlier pointer
    // dangling.
    const FaceCard* neutral = set.card(MmFaceMood::neutral);
    if (!reader.atEnd() || !neutral)
        return std::nullopt;
    // Living and still faces are drawn differently: one set holds one kind.
    for (const auto& [mood, card] : set.cards()) {
        if (card.living() != neutral->living())
            return std::nullopt;
    }
    return set;
}

} // namespace

void FaceSet::put(MmFaceMood mood, FaceCard card)
{
    for (auto& [held, heldCard] : m_cards) {
        if (held == mood) {
            heldCard = std::move(card);
            return;
        }
    }
    m_cards.emplace_back(mood, std::move(card));
}

const FaceCard* FaceSet::card(MmFaceMood mood) const
{
    for (const auto& [held, heldCard] : m_cards) {
        if (held == mood)
            return &heldCard;
    }
    return nullptr;
}

// If neutral was put after another mood, decode gives the cards back in a different order, and the
// two sets compare unequal.
QByteArray FaceSet::encode() const
{
    const FaceCard* neutral = card(MmFaceMood::neutral);
    if (!neutral)
        throw std::invalid_argument("face set without a neutral card");
    std::vector<std::pair<MmFaceMood, const FaceCard*>> order { { MmFaceMood::neutral, neutral } };
    for (const auto& [mood, heldCard] : m_cards) {
        if (mood != MmFaceMood::neutral)
            order.emplace_back(mood, &heldCard);
    }
    Json names = Json::array();
    for (const auto& entry : order)
        names.push_back(faceMoodName(entry.first));
    const std::string headerText = Json { { "v", 1 }, { "style", m_style }, { "moods", names } }.dump();
    QByteArray out;
    out.append(kSetMagic);
    appendFaceBlock(out, QByteArrayView(headerText.data(), qsizetype(headerText.size())));
    for (const auto& entry : order)
        appendFaceBlock(out, entry.second->encode());
    return out;
}

std::optional<FaceSet> FaceSet::decode(QByteArrayView bytes)
{
    // The 8 covers the two u32 lengths that even a one-card set needs, header and card: 7 + 8 = 15
    // bytes. Anything shorter is tried as a single card, even with the mark in front.
    if (bytes.size() < kSetMagic.size() + 8 || !bytes.startsWith(kSetMagic)) {
        std::optional<FaceCard> card = FaceCard::decode(bytes);
        if (!card)
            return std::nullopt;
        FaceSet set;
        set.put(MmFaceMood::neutral, std::move(*card));
        return set;
    }
    try {
        return readSet(bytes);
    } catch (const FaceBlockError&) {
        return std::nullopt;
    }
}

} // namespace velkani
