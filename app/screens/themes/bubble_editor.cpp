/*
 * Builds the editor's rows for one side of the chat from two sources: the theme in effect, which
 * gives the automatic colours, and the stored chat skin, which gives the user's choices. The edits
 * read the skin from the app state, alter a copy and store it whole; they leave the cached rows
 * and shadow fields alone. Those are rebuilt in refresh(), which signals only when something
 * visible differs. The parts table drives both directions: it lays out the rows and tells
 * setCode() which part a name belongs to.
 */
#include "app/screens/themes/bubble_editor.h"

#include "app/screens/themes/colour_codes.h"
#include "app/screens/themes/theme_contrast.h"
#include "app/state/app_state.h"
#include "app/state/appearance/appearance_family.h"
#include "app/theme/bubble_colors.h"
#include "app/theme/theme_qml.h"

#include <QVariantMap>

#include <array>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// One line of the parts table. The fallback is a plain function pointer, so the lambdas in the
// table must not capture anything; it picks the colour to show while the part has no code of its
// own.
struct PartRow {
    BubblePart part;
    const char16_t* label;
    const char16_t* icon;
    // 0: never warns.
    double minimum;
    Argb (*fallback)(const BubbleInk&);
};

// The order here is the order of the rows below the bubble's own. Time gets its top byte filled,
// so a see-through 0x8A102030 is shown as the solid 0xFF102030. A side without a border falls back
// to its fill, which makes the swatch match the bubble.
const std::array<PartRow, 7> kParts { {
    { BubblePart::text, u"Message text", u"text_fields", kTextContrast, [](const BubbleInk& s) { return s.text; } },
    { BubblePart::time, u"Time and ticks", u"schedule", kAccentContrast,
        [](const BubbleInk& s) { return Argb(s.time | 0xFF000000); } },
    { BubblePart::name, u":Handle name", u"alternate_email", kAccentContrast,
        [](const BubbleInk& s) { return s.name; } },
    { BubblePart::quote, u"Reply background", u"format_quote", 0, [](const BubbleInk& s) { return s.quote; } },
    { BubblePart::quoteBar, u"Reply bar", u"border_left", 0, [](const BubbleInk& s) { return s.quoteBar; } },
    { BubblePart::card, u"Cards: voice notes, payments", u"graphic_eq", 0, [](const BubbleInk& s) { return s.card; } },
    { BubblePart::border, u"Bubble border", u"crop_square", 0,
        [](const BubbleInk& s) { return s.border.value_or(s.fill); } },
} };

QVariantMap row(const QString& part, const QString& label, const QString& icon, std::optional<ColourCode> code,
    Argb fallback, const QString& defaultLabel, const QString& warning)
{
    return QVariantMap { { u"part"_s, part }, { u"label"_s, label }, { u"icon"_s, icon },
        { u"code"_s, colourCodeValue(code) }, { u"fallback"_s, qcolour(fallback) }, { u"defaultLabel"_s, defaultLabel },
        { u"warning"_s, warning } };
}

} // namespace

// The first fill has to happen here: while the base constructor runs, a virtual call would not
// reach this class's refresh().
BubbleEditorController::BubbleEditorController(QObject* parent) : ThemeChoiceView(parent)
{
    refresh();
}

void BubbleEditorController::setMine(bool mine)
{
    if (mine == m_mine)
        return;
    m_mine = mine;
    // Emptying the rows forces the signal. refresh() makes eight rows, so the comparison with an
    // empty list fails and QML hears that the side changed even if both sides look alike.
    m_rows.clear();
    refresh();
}

ChatSkin BubbleEditorController::skin()
{
    const AppState* current = state();
    return current ? ChatSkin::decode(current->values().chatSkin) : ChatSkin {};
}

void BubbleEditorController::store(const ChatSkin& skin)
{
    if (AppState* current = state())
        current->appearance().setChatSkin(skin);
}

void BubbleEditorController::refresh()
{
    const ThemeData theme = shown();
    const ThemePalette& palette = theme.tokens.palette;
    const BubbleInk side = BubbleColors::sideOf(theme, m_mine);
    const ChatSkin current = skin();
    // A reference into the local skin copy, which therefore has to stay alive until the loop below
    // is done.
    const PartCodes<BubblePart>& chosen = m_mine ? current.sentParts : current.receivedParts;

    QVariantList rows;
    rows.append(row(u"bubble"_s, u"Bubble"_s, u"chat_bubble"_s, m_mine ? current.sent : current.received,
        m_mine ? palette.outBubble : palette.inBubble, u"The theme's own"_s, QString()));
    for (const PartRow& part : kParts) {
        const std::optional<ColourCode> code = chosen.get(part.part);
        // Only a chosen colour is measured: the automatic ones are made
        // readable by the theme.
        const std::optional<Argb> colour = ChatSkin::colour(code);
        // The colour is measured against the fill in effect, so a new bubble colour can bring up
        // or remove warnings on parts whose own codes did not change.
        const QString warning
            = colour && part.minimum > 0 ? hardToReadOnBubble(*colour, side.fill, part.minimum) : QString();
        rows.append(row(bubblePartName(part.part), QString::fromUtf16(part.label), QString::fromUtf16(part.icon), code,
            part.fallback(side),
            part.part == BubblePart::border ? u"No border"_s : QString::fromUtf16(kAutomaticColour), warning));
    }
    const std::optional<bool> shadowChoice = m_mine ? current.sentShadow : current.receivedShadow;
    // Tests whether a choice exists, not its value: a shadow the user turned off reads "Your
    // choice · off".
    const QString subtitle
        = (shadowChoice ? u"Your choice · "_s : u"The theme's own · "_s) + (side.shadow ? u"on"_s : u"off"_s);
    if (rows == m_rows && side.shadow == m_shadowOn && subtitle == m_shadowSubtitle)
        return;
    m_rows = std::move(rows);
    m_shadowOn = side.shadow;
    m_shadowSubtitle = subtitle;
    Q_EMIT changed();
}

void BubbleEditorController::setCode(const QString& part, const QVariant& code)
{
    // Null and codes that name no colour both end up as none, which drops the stored choice.
    const std::optional<ColourCode> chosen = ChatSkin::valid(colourCodeOf(code)) ? colourCodeOf(code) : std::nullopt;
    ChatSkin current = skin();
    if (part == u"bubble") {
        // The clear flag is what tells dropping the fill from leaving it alone, since an empty
        // field in a change looks the same for both.
        ChatSkin::Change c;
        c.preset = u"custom"_s;
        (m_mine ? c.sent : c.received) = chosen;
        (m_mine ? c.clearSent : c.clearReceived) = !chosen;
        store(current.copyWith(c));
        return;
    }
    // A name that matches no part stores nothing.
    for (const PartRow& row : kParts)
        if (bubblePartName(row.part) == part)
            store(current.withPart(m_mine, row.part, chosen));
}

void BubbleEditorController::flipShadow()
{
    // Flipping starts from the shadow last shown, so a theme's "on" becomes a chosen "off".
    // Flipping again gives a chosen "on", not the theme's own; only automatic() returns to that.
    store(skin().withShadow(m_mine, !m_shadowOn));
}

void BubbleEditorController::automatic()
{
    // Shadow and part colours are changed on one copy and stored once, so no half-reset skin is
    // stored in between.
    ChatSkin next = skin().withShadow(m_mine, std::nullopt);
    (m_mine ? next.sentParts : next.receivedParts) = {};
    store(next);
}

} // namespace velkani
