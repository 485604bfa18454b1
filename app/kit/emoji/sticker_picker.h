#pragma once

// The sticker sheet's logic: the built-in pack "Velkani" first, then the
// installed packs handed in; the selected pack's heading and stickers; and
// what the sheet answers. A sticker of an installed pack is drawn and
// answered only when its path lies inside the pack's folder (symbolic links
// resolved); any other path is left out. The built-in pack's paths are the
// app's own "assets/" pictures.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velkani {

struct StickerPack {
    QString name;
    // Paths as listed: "assets/..." for a shipped picture, else a file.
    QStringList stickers;
    // The installed pack's folder; empty for the built-in pack.
    QString folder;
};

// The answer that asks for a new pack to be installed.
inline constexpr QStringView kAddStickerPack = u"::add-pack::";

// The built-in pack: twelve pictures shipped with the app.
StickerPack builtInStickerPack();
// Whether `path` may be drawn and answered for `pack`.
bool stickerInPack(const StickerPack& pack, const QString& path);

class StickerPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showStickerPicker")
    Q_PROPERTY(QStringList packNames READ packNames CONSTANT)
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString packName READ packName NOTIFY selectedChanged)
    // The selected pack's stickers: {path, source} each, `source` the URL
    // an Image draws.
    Q_PROPERTY(QVariantList stickers READ stickers NOTIFY selectedChanged)
public:
    explicit StickerPickerModel(std::vector<StickerPack> installed, QObject* parent = nullptr);

    QStringList packNames() const;
    int selected() const { return m_selected; }
    void setSelected(int index);
    QString packName() const { return m_packs[size_t(m_selected)].name; }
    QVariantList stickers() const;

    // The sticker's path when it belongs to the selected pack, else "".
    Q_INVOKABLE QString answerFor(const QString& path) const;

Q_SIGNALS:
    void selectedChanged();

private:
    std::vector<StickerPack> m_packs;
    int m_selected = 0;
};

// Opens the sticker sheet over the window of `context` with the installed
// `packs`: the picked sticker's path, "::add-pack::", or none when it was
// dismissed (or `context` is in no window).
QCoro::Task<std::optional<QString>> showStickerPicker(QQuickItem* context, std::vector<StickerPack> packs);

} // namespace velkani
