#pragma once

// FaceSet: a person's faces for animated reactions: up to five face cards,
// one per mood and always one for neutral, and a drawing style ("photo" or
// "toon"). Bytes: "VLKFS1\n", a u32-length compact JSON header
// {"v":1,"style":S,"moods":[names]}, then one u32-length card block per
// named mood in that order, and nothing after. Bytes that are not a set are
// read as one card, which makes a photo set of its neutral face.

#include "app/expressive/face_card.h"
#include "app/expressive/face_mood.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velkani {

class FaceSet {
public:
    // The largest face set taken from a peer, sealed or opened: refused
    // before it is read.
    static constexpr qsizetype kMaxBytes = 524288;

    explicit FaceSet(QString style = QStringLiteral("photo")) : m_style(std::move(style)) { }

    // Puts the card for `mood`: a mood already there keeps its place.
    void put(MmFaceMood mood, FaceCard card);
    const FaceCard* card(MmFaceMood mood) const;
    // In the order of insertion.
    const std::vector<std::pair<MmFaceMood, FaceCard>>& cards() const { return m_cards; }
    const QString& style() const { return m_style; }

    // Neutral first, then the other moods in the set's order. Throws
    // std::invalid_argument for a set without a neutral card.
    QByteArray encode() const;
    // None for bytes that are neither a readable set nor a readable card;
    // never throws.
    static std::optional<FaceSet> decode(QByteArrayView bytes);

    bool operator==(const FaceSet&) const = default;

private:
    std::vector<std::pair<MmFaceMood, FaceCard>> m_cards;
    QString m_style;
};

} // namespace velkani
