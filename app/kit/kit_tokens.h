#pragma once

// KitTokens: the design tokens for the item it is attached to. Content of a
// tinted card (in a CardTint) takes the card's tokens; content of a sheet or
// chrome dialog (below a surface that declares `velkaniPopupTokens: true`)
// follows the popup's colours; everything else takes the page tokens,
// whichever of these is nearest above. The item's own move to another parent
// is followed.

#include "app/theme/theme_qml.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velkani {

class KitTokens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("KitTokens is only attached")
    QML_ATTACHED(KitTokens)
    Q_PROPERTY(velkani::TokensView* tokens READ tokens NOTIFY tokensChanged)
public:
    explicit KitTokens(QObject* attachee);

    static KitTokens* qmlAttachedProperties(QObject* object) { return new KitTokens(object); }

    TokensView* tokens() const;
    // The tokens for content of `item` (null: the page tokens).
    static TokensView* tokensFor(QQuickItem* item);

Q_SIGNALS:
    void tokensChanged();
};

} // namespace velkani
