#pragma once

// The user's look of the chat window and the colour codes in which every
// user-chosen colour is stored: 0..23 name a preset, 0x1000000..0x1FFFFFF a
// custom opaque colour. Stored as compact JSON text.

#include "app/theme/colour.h"
#include "app/theme/part_codes.h"
#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

enum class Wallpaper { none, dots, grid, waves, diagonal, hex, rings, leaves, crosshatch, confetti };
enum class BubblePart { text, time, name, quote, quoteBar, card, border };

QString wallpaperName(Wallpaper wallpaper);
std::optional<Wallpaper> wallpaperFromName(const QString& name);
QString bubblePartName(BubblePart part);

using ColourCode = qint64;

// Reads a JSON number as a colour code (fractions truncated toward zero);
// none when the value is no number or names no colour.
std::optional<ColourCode> colourCodeFromJson(const Json& value);

class ChatSkin {
public:
    // Colour-code helpers shared by every skin.
    static std::optional<Argb> colour(std::optional<ColourCode> code);
    static bool valid(std::optional<ColourCode> code);
    static ColourCode custom(Argb colour);
    static QString hex(Argb colour);
    static std::optional<Argb> parseHex(const QString& text);
    static Argb inkOn(Argb background) { return colour::inkOn(background); }

    // Optional changes for copyWith: a set clear flag wins over a value.
    struct Change {
        std::optional<QString> preset;
        std::optional<ColourCode> sent, received, background, button;
        std::optional<Wallpaper> wallpaper;
        std::optional<QString> image;
        bool clearSent = false, clearReceived = false, clearBackground = false;
        bool clearWallpaper = false, clearButton = false, clearImage = false;
    };

    std::optional<bool> sentShadow;
    std::optional<bool> receivedShadow;
    PartCodes<BubblePart> sentParts;
    PartCodes<BubblePart> receivedParts;
    QString preset = QStringLiteral("default");
    std::optional<ColourCode> sent;
    std::optional<ColourCode> received;
    std::optional<ColourCode> background;
    std::optional<Wallpaper> wallpaper;
    std::optional<ColourCode> button;
    std::optional<QString> image;

    // The default skin for absent, empty or unreadable text.
    static ChatSkin decode(const QString& text);
    static ChatSkin fromJson(const Json& value);
    Json toJson() const;
    QString encode() const;

    ChatSkin copyWith(const Change& change) const;
    ChatSkin withShadow(bool mine, std::optional<bool> value) const;
    ChatSkin withPart(bool mine, BubblePart part, std::optional<ColourCode> code) const;
    bool isDefault() const;

    bool operator==(const ChatSkin& other) const;
    size_t hash() const;
};

inline size_t qHash(const ChatSkin& skin, size_t seed = 0)
{
    return skin.hash() ^ seed;
}

} // namespace velkani
