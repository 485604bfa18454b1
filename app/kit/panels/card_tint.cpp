/*
 * Derives a token set for content on a coloured card, building the inks, border and second surface
 * from one ink chosen for that colour.
 */
#include "app/kit/panels/card_tint.h"

#include "app/theme/chat_skin.h"
#include "app/theme/velkani_chrome.h"

namespace velkani {

VelkaniTokens CardTint::tokensOn(const VelkaniTokens& tokens, Argb colour)
{
    const Argb ink = ChatSkin::inkOn(colour);
    // A contrast of exactly 3.0 keeps the green; at 2.9 the accent falls back to the ink.
    const bool greenReads = VelkaniChrome::contrast(tokens.green, colour) >= kGreenContrast;
    return tokens.copyWith({
        .surface = colour,
        .surface2 = colour::alphaBlend(colour::withOpacity(ink, 0.08), colour),
        .ink = ink,
        .ink2 = colour::withOpacity(ink, 0.82),
        .muted = colour::withOpacity(ink, 0.64),
        .border = colour::withOpacity(ink, 0.22),
        .green = greenReads ? tokens.green : ink,
    });
}

} // namespace velkani
