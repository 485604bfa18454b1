#include "app/kit/kit_tokens.h"

#include <QQuickItem>

namespace velkani {

KitTokens::KitTokens(QObject* attachee) : QObject(attachee)
{
    if (auto* item = qobject_cast<QQuickItem*>(attachee))
        connect(item, &QQuickItem::parentChanged, this, &KitTokens::tokensChanged);
}

TokensView* KitTokens::tokens() const
{
    for (auto* at = qobject_cast<QQuickItem*>(parent()); at; at = at->parentItem())
        if (at->property("velkaniPopupTokens").toBool())
            return ThemeQml::instance()->popupTokens();
    return ThemeQml::instance()->tokens();
}

} // namespace velkani
