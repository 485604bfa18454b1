/*
 * Turns a chat skin's colour codes and the theme's tokens into concrete inks for both bubble
 * sides. withChatSkin picks each side's fill, lets resolve derive the other inks from it, and
 * stores both sides with adjusted tokens and the backdrop in a copy of the theme. sideOf later
 * returns those stored sides, or derives them from the tokens when there are none, and the accent
 * and token helpers test their colours against what it returns.
 */
#include "app/theme/bubble_colors.h"

#include "app/theme/velkani_theme.h"

namespace velkani {
namespace {

std::optional<Argb> chosenColour(const PartCodes<BubblePart>& chosen, BubblePart part)
{
    return ChatSkin::colour(chosen.get(part));
}

// A chosen colour equal to the theme's own counts as no choice.
std::optional<Argb> chosenFill(std::optional<ColourCode> code, Argb themeColour)
{
    const auto c = ChatSkin::colour(code);
    return c && *c != themeColour ? c : std::nullopt;
}

} // namespace

Argb BubbleInk::cardMuted() const
{
    return BubbleColors::readable(colour::withOpacity(cardInk, 0.72), card, cardInk, 3);
}

Argb BubbleColors::readable(Argb c, Argb background, Argb fallback, double ratio)
{
    return colour::contrast(c, background) >= ratio ? c : fallback;
}

BubbleInk BubbleColors::resolve(
    Argb accent, Argb fill, Argb ink, bool shadow, bool automatic, const PartCodes<BubblePart>& chosen)
{
    BubbleInk s;
    s.fill = fill;
    const Argb onFill = colour::inkOn(fill);
    const auto chosenText = chosenColour(chosen, BubblePart::text);
    // A chosen text colour is taken without a contrast test. Otherwise the given ink must reach 3
    // on the theme's own fill or 4.5 on a chosen one: an ink measuring 3.6 stays in the first case
    // and gives way to onFill in the second.
    s.text = chosenText.value_or(readable(ink, fill, onFill, automatic ? 3 : 4.5));
    // The derived inks start from base, not from s.text, because a chosen text colour may measure
    // under 3 on the fill; onFill then stands in for it.
    const Argb base = readable(s.text, fill, onFill, 3);
    s.time = chosenColour(chosen, BubblePart::time).value_or(colour::withOpacity(base, 0.8));
    s.name = chosenColour(chosen, BubblePart::name).value_or(readable(accent, fill, base, 3));
    const auto quote = chosenColour(chosen, BubblePart::quote);
    // The default quote box is a fixed pair of fill and ink, independent of the bubble. A chosen
    // quote colour gets an ink computed for it instead.
    s.quote = quote.value_or(0xFFD4D4D4);
    s.quoteInk = quote ? colour::inkOn(*quote) : 0xFF141414;
    s.quoteBar = chosenColour(chosen, BubblePart::quoteBar).value_or(VelkaniColors::warn());
    const auto card = chosenColour(chosen, BubblePart::card);
    if (card) {
        s.card = *card;
    } else {
        // Blending 14% of base into the fill moves the card towards the ink, which can cost the
        // text its contrast. Below 4.5 the same share of black or white is tried, and it is kept
        // only if the text reads better on it.
        s.card = colour::alphaBlend(colour::withOpacity(base, 0.14), fill);
        if (colour::contrast(s.text, s.card) < 4.5) {
            // Darken a card under light text, lighten one under dark text.
            const Argb other = colour::luminance(s.text) > colour::luminance(fill) ? 0xFF000000 : colour::kWhite;
            const Argb alternative = colour::alphaBlend(colour::withOpacity(other, 0.14), fill);
            if (colour::contrast(s.text, alternative) > colour::contrast(s.text, s.card))
                s.card = alternative;
        }
    }
    // The lower limit of 3 applies only when fill, text and card are all left to the theme; a
    // choice of any of them raises it to 4.5.
    const double cardRatio = card ? 4.5 : (automatic && !chosenText ? 3 : 4.5);
    s.cardInk = readable(s.text, s.card, colour::inkOn(s.card), cardRatio);
    s.border = chosenColour(chosen, BubblePart::border);
    s.shadow = shadow;
    return s;
}

BubbleInk BubbleColors::sideOf(const ThemeData& theme, bool mine)
{
    if (theme.bubbles)
        return mine ? theme.bubbles->outgoing : theme.bubbles->incoming;
    // With no stored sides, no parts are chosen and the fill counts as automatic. Only incoming
    // bubbles get a shadow, and only under a light palette.
    const VelkaniTokens& t = theme.tokens;
    return mine ? resolve(t.cyan, t.outA, t.outInk, false, true)
                : resolve(t.cyan, t.inBubble, t.inInk, t.palette.isLight(), true);
}

Argb BubbleColors::accentOf(const ThemeData& theme, bool mine)
{
    const BubbleInk side = sideOf(theme, mine);
    return readable(mine ? theme.tokens.outInk : theme.tokens.magenta, side.fill, side.text, 3);
}

Argb BubbleColors::accentOnCard(const ThemeData& theme, bool mine)
{
    // Measured against the card, not the fill as in accentOf, since a colour that reads on one may
    // not read on the other.
    const BubbleInk side = sideOf(theme, mine);
    return readable(mine ? theme.tokens.outInk : theme.tokens.magenta, side.card, side.cardInk, 3);
}

VelkaniTokens BubbleColors::tokensOn(const ThemeData& theme, bool mine)
{
    const BubbleInk side = sideOf(theme, mine);
    const VelkaniTokens& t = theme.tokens;
    VelkaniTokens::Change c;
    c.ink = readable(t.ink, side.fill, side.text, 4.5);
    // The fallbacks for ink2 and muted are the side's text at reduced opacity, so they stay weaker
    // than the ink fallback.
    c.ink2 = readable(t.ink2, side.fill, colour::withOpacity(side.text, 0.86), 4.5);
    c.muted = readable(t.muted, side.fill, colour::withOpacity(side.text, 0.85), 3);
    c.green = readable(t.green, side.fill, side.text, 3);
    c.magenta = readable(t.magenta, side.fill, side.text, 3);
    c.cyan = readable(t.cyan, side.fill, side.text, 3);
    c.violet = readable(t.violet, side.fill, side.text, 3);
    return t.copyWith(c);
}

ThemeData withChatSkin(const ThemeData& theme, const ChatSkin& skin)
{
    const VelkaniTokens& t = theme.tokens;
    const auto sent = chosenFill(skin.sent, t.outA);
    const auto received = chosenFill(skin.received, t.inBubble);

    VelkaniTokens skinned = t;
    if (!skin.isDefault()) {
        VelkaniTokens::Change c;
        if (sent) {
            c.outA = c.outB = *sent;
            c.outInk = colour::inkOn(*sent);
        }
        if (received) {
            c.inBubble = *received;
            c.inInk = colour::inkOn(*received);
        }
        skinned = t.copyWith(c);
    }
    // Passing !sent as automatic raises the text limit from 3 to 4.5 once a fill is chosen.
    // Picking the theme's own colour still counts as automatic, because chosenFill returned none
    // for it.
    const BubbleInk outgoing = BubbleColors::resolve(t.cyan, sent.value_or(t.outA),
        sent ? colour::inkOn(*sent) : t.outInk, skin.sentShadow.value_or(false), !sent, skin.sentParts);
    const BubbleInk incoming
        = BubbleColors::resolve(t.cyan, received.value_or(t.inBubble), received ? colour::inkOn(*received) : t.inInk,
            skin.receivedShadow.value_or(t.palette.isLight()), !received, skin.receivedParts);

    ThemeData out = theme;
    VelkaniTokens::Change inks;
    // The inks resolve settled on replace those set from the fills above, so the tokens match the
    // bubbles even when the skin chose a text colour.
    inks.outInk = outgoing.text;
    inks.inInk = incoming.text;
    out.tokens = skinned.copyWith(inks);
    out.bubbles = BubbleColors { outgoing, incoming };
    ChatSkinTheme backdrop;
    backdrop.background = ChatSkin::colour(skin.background).value_or(t.palette.chatBackground);
    // An image switches the pattern off, even if the skin also names a wallpaper.
    backdrop.wallpaper = skin.image ? Wallpaper::none : skin.wallpaper.value_or(t.palette.wallpaper);
    backdrop.button = ChatSkin::colour(skin.button);
    backdrop.image = skin.image;
    out.chatSkin = backdrop;
    return out;
}

} // namespace velkani
