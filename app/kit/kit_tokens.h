#pragma once

// KitTokens: the design tokens for the item it is attached to. Content of a
// sheet or chrome dialog (below a surface that declares
// `velkaniPopupTokens: true`) follows the popup's colours; everything else
// takes the page tokens. The item's own move to another parent is followed.

#include "app/theme/theme_qml.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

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

Q_SIGNALS:
    void tokensChanged();
};

} // namespace velkani
