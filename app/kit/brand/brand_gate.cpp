/*
 * Builds the mascot's bundle path from a name, resolves it through stickerAssetUrl, and recognises
 * the two keys that count as back actions.
 */
#include "app/kit/brand/brand_gate.h"

#include "app/kit/emoji/sticker_assets.h"

namespace velkani {

QString BrandGate::mascotAsset(const QString& name)
{
    return QStringLiteral("assets/stickers/velkani_v1/") + name + QStringLiteral(".webp");
}

QUrl BrandGateSupport::mascotUrl(const QString& name)
{
    return stickerAssetUrl(BrandGate::mascotAsset(name));
}

bool BrandGateSupport::isBackKey(int key)
{
    return key == Qt::Key_Escape || key == Qt::Key_Back;
}

} // namespace velkani
