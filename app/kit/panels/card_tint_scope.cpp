/*
 * Keeps a token set for the item's content, recomputed from the surrounding tokens and an optional
 * card colour. follow finds and watches the surroundings, and refresh does the recomputing for
 * every kind of change.
 */
#include "app/kit/panels/card_tint_scope.h"

#include "app/kit/kit_tokens.h"
#include "app/kit/panels/card_tint.h"

namespace velkani {

CardTintScope::CardTintScope(QQuickItem* parent) : QQuickItem(parent)
{
    connect(this, &QQuickItem::parentChanged, this, &CardTintScope::follow);
    // A parent given to the constructor was set before the connection above, so the first lookup
    // is made by hand.
    follow();
}

void CardTintScope::setColour(const QColor& colour)
{
    const std::optional<Argb> next = colour.isValid() ? std::optional<Argb>(colour.rgba()) : std::nullopt;
    if (next == m_colour)
        return;
    m_colour = next;
    refresh();
    Q_EMIT colourChanged();
}

void CardTintScope::follow()
{
    // Without this, the former surroundings would go on triggering refreshes after a move.
    disconnect(m_outerChanged);
    m_outer = KitTokens::tokensFor(parentItem());
    m_outerChanged = connect(m_outer, &TokensView::changed, this, &CardTintScope::refresh);
    refresh();
}

void CardTintScope::refresh()
{
    if (!m_outer)
        return;
    const VelkaniTokens& around = m_outer->value();
    m_tokens.set(m_colour ? CardTint::tokensOn(around, *m_colour) : around);
}

} // namespace velkani
