#pragma once

// Where the app's shipped sticker and mascot pictures are found.

#include <QString>
#include <QUrl>

namespace velkani {

// The built-in pack's folder in the asset bundle.
inline constexpr QStringView kBuiltInStickerFolder = u"assets/stickers/velkani_v1/";

// The built-in pack's picture `name`, the brand mascot's pictures among
// them: "assets/stickers/velkani_v1/<name>.webp".
QString builtInStickerPath(QStringView name);

// Maps a pack path inside the asset bundle ("assets/stickers/<pack>/<name>.webp")
// to the shipped file's path (":/velkani/assets/..."), readable with QFile and
// QImage; a path outside "assets/" comes back unchanged.
QString stickerAssetPath(const QString& packPath);

// The same file as a URL for an Image's source ("qrc:/velkani/assets/...").
QUrl stickerAssetUrl(const QString& packPath);

} // namespace velkani
