#pragma once

// The brand gate's C++ side: where its mascot sticker is found, and which
// keys it swallows so that no back action leaves it.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class BrandGate {
public:
    BrandGate() = delete;

    // The mascot sticker's path in the asset bundle:
    // "assets/stickers/velkani_v1/<name>.webp".
    static QString mascotAsset(const QString& name);
};

class BrandGateSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The shipped mascot picture of `name`, as an Image's source.
    Q_INVOKABLE static QUrl mascotUrl(const QString& name);
    // Escape and the back key: back actions the gate takes for itself.
    Q_INVOKABLE static bool isBackKey(int key);
};

} // namespace velkani
