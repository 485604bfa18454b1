#include "app/kit/emoji/sticker_picker.h"

#include "app/kit/emoji/sticker_assets.h"
#include "app/kit/sheets/kit_routes.h"

#include <QFileInfo>
#include <QPointer>

namespace velkani {

namespace {

// Strictly inside `folder` (a canonical path).
bool under(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && path.startsWith(folder + u'/');
}

// Whether `path`, listed in `pack`, may be drawn and answered; `folder` is
// the pack's folder as a canonical path, found once for all its stickers.
bool listedStickerAllowed(const StickerPack& pack, const QString& folder, const QString& path)
{
    if (pack.folder.isEmpty())
        return path.startsWith(kBuiltInStickerFolder) && !path.contains(QStringLiteral(".."));
    // A relative path ("assets/..." among them) is no installed pack's.
    if (folder.isEmpty() || !QFileInfo(path).isAbsolute())
        return false;
    const QFileInfo file(path);
    if (file.exists())
        return file.isFile() && under(file.canonicalFilePath(), folder);
    // A missing file may still be answered (its send then fails), but only
    // when the folder it names lies inside the pack's.
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    return parent == folder || under(parent, folder);
}

} // namespace

StickerPack builtInStickerPack()
{
    StickerPack pack { QStringLiteral("Velkani"), {}, {} };
    for (const char16_t* name : { u"happy", u"laugh", u"love", u"wink", u"shock", u"sad", u"angry", u"cool",
             u"thumbs_up", u"heart", u"fire", u"party" })
        pack.stickers.append(builtInStickerPath(name));
    return pack;
}

bool stickerInPack(const StickerPack& pack, const QString& path)
{
    return pack.stickers.contains(path) && listedStickerAllowed(pack, QFileInfo(pack.folder).canonicalFilePath(), path);
}

StickerPickerModel::StickerPickerModel(std::vector<StickerPack> installed, QObject* parent) : QObject(parent)
{
    m_packs.push_back(builtInStickerPack());
    for (StickerPack& pack : installed)
        m_packs.push_back(std::move(pack));
}

QStringList StickerPickerModel::packNames() const
{
    QStringList names;
    for (const StickerPack& pack : m_packs)
        names.append(pack.name);
    return names;
}

void StickerPickerModel::setSelected(int index)
{
    if (index < 0 || size_t(index) >= m_packs.size())
        index = 0;
    if (index == m_selected)
        return;
    m_selected = index;
    Q_EMIT selectedChanged();
}

QVariantList StickerPickerModel::stickers() const
{
    QVariantList out;
    const StickerPack& pack = m_packs[size_t(m_selected)];
    const QString folder = QFileInfo(pack.folder).canonicalFilePath();
    for (const QString& path : pack.stickers) {
        if (listedStickerAllowed(pack, folder, path))
            out.append(
                QVariantMap { { QStringLiteral("path"), path }, { QStringLiteral("source"), stickerAssetUrl(path) } });
    }
    return out;
}

QString StickerPickerModel::answerFor(const QString& path) const
{
    return stickerInPack(m_packs[size_t(m_selected)], path) ? path : QString();
}

QCoro::Task<std::optional<QString>> showStickerPicker(QQuickItem* context, std::vector<StickerPack> packs)
{
    QPointer<StickerPickerModel> model = new StickerPickerModel(std::move(packs));
    QObject* route = context ? openKitRoute(context, QStringLiteral("StickerPicker.qml"),
                         { { QStringLiteral("model"), QVariant::fromValue(model.data()) } })
                             : nullptr;
    if (!route) {
        delete model;
        co_return std::nullopt;
    }
    model->setParent(route);
    auto closing = routeClosed(route);
    const QVariant value = co_await std::move(closing);
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        co_return std::nullopt;
    co_return value.toString();
}

} // namespace velkani
