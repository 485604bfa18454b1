/*
 * Picks tokens by walking up from an item to the first tint scope or popup marker, and signals
 * when the attached item changes parent.
 */
#include "app/kit/kit_tokens.h"

#include "app/kit/panels/card_tint_scope.h"

namespace velkani {

KitTokens::KitTokens(QObject* attachee) : QObject(attachee)
{
    if (auto* item = qobject_cast<QQuickItem*>(attachee))
        connect(item, &QQuickItem::parentChanged, this, &KitTokens::tokensChanged);
}

TokensView* KitTokens::tokens() const
{
    // An attachee that is not an item casts to null and gets the page tokens.
    return tokensFor(qobject_cast<QQuickItem*>(parent()));
}

TokensView* KitTokens::tokensFor(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (auto* tint = qobject_cast<CardTintScope*>(at))
            return tint->tokens();
        if (at->property("velkaniPopupTokens").toBool())
            return ThemeQml::instance()->popupTokens();
    }
    return ThemeQml::instance()->tokens();
}

} // namespace velkani
