#pragma once

// What the chat window draws from a chat skin: the colours of outgoing and
// incoming bubbles and the chat backdrop. A colour is used only when it
// reads on what it sits on (contrast 4.5 for text, 3 for accents, times and
// marks); otherwise a fallback ink is used.

#include "app/theme/chat_skin.h"
#include "app/theme/velkani_tokens.h"

#include <optional>

namespace velkani {

struct ThemeData;

struct BubbleInk {
    Argb fill = 0, text = 0, time = 0, name = 0, quote = 0, quoteInk = 0, quoteBar = 0, card = 0, cardInk = 0;
    std::optional<Argb> border;
    bool shadow = false;

    // Muted text on a card.
    Argb cardMuted() const;
    bool operator==(const BubbleInk&) const = default;
};

struct BubbleColors {
    BubbleInk outgoing;
    BubbleInk incoming;

    static double contrast(Argb a, Argb b) { return colour::contrast(a, b); }
    static Argb readable(Argb colour, Argb background, Argb fallback, double ratio);
    // One side's colours. `automatic`: the fill is the theme's own bubble
    // colour, whose text needs only 3:1.
    static BubbleInk resolve(
        Argb accent, Argb fill, Argb ink, bool shadow, bool automatic, const PartCodes<BubblePart>& chosen = {});

    // One side of the theme's bubbles, made on the spot from the tokens when
    // the theme has no bubble colours.
    static BubbleInk sideOf(const ThemeData& theme, bool mine);
    static Argb accentOf(const ThemeData& theme, bool mine);
    static Argb accentOnCard(const ThemeData& theme, bool mine);
    // The tokens adjusted for content drawn on a bubble.
    static VelkaniTokens tokensOn(const ThemeData& theme, bool mine);

    // Sets do not blend: this one below t = 0.5, the other from there.
    BubbleColors lerp(const BubbleColors* other, double t) const { return other && t >= 0.5 ? *other : *this; }
    bool operator==(const BubbleColors&) const = default;
};

struct ChatSkinTheme {
    Argb background = 0;
    Wallpaper wallpaper = Wallpaper::none;
    std::optional<Argb> button;
    std::optional<QString> image;

    ChatSkinTheme lerp(const ChatSkinTheme* other, double t) const { return other && t >= 0.5 ? *other : *this; }
    bool operator==(const ChatSkinTheme&) const = default;
};

// The theme with the skin's bubble colours and chat backdrop.
ThemeData withChatSkin(const ThemeData& theme, const ChatSkin& skin);

} // namespace velkani
