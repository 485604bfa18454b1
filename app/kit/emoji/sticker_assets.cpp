#include "app/kit/emoji/sticker_assets.h"

namespace velkani {
namespace {

// The app's asset bundle: shipped pictures are resources under this root.
constexpr QStringView kBundleRoot = u":/velkani/";
constexpr QStringView kAssetsPrefix = u"assets/";

} // namespace

QString builtInStickerPath(QStringView name)
{
    QString path = kBuiltInStickerFolder.toString();
    path.append(name).append(u".webp");
    return path;
}

QString stickerAssetPath(const QString& packPath)
{
    if (!packPath.startsWith(kAssetsPrefix))
        return packPath;
    return kBundleRoot.toString() + packPath;
}

QUrl stickerAssetUrl(const QString& packPath)
{
    const QString path = stickerAssetPath(packPath);
    if (path.startsWith(u':'))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

} // namespace velkani
