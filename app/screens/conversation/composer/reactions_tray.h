#pragma once

// ReactionsTrayFlow: the composer's reactions and stickers entry. The tray
// answers a face reaction, the reaction packs or the classic stickers. A
// face reaction goes with the armed reply (the reply stays armed until it
// was sent; a reaction with the user's own face needs a face card). The
// sticker sheet holds the built-in pack and the installed ones; its
// "::add-pack::" installs a pack file from the computer and opens the tray
// again. The sheets and pickers the flow waits on are hooks, the screen's
// own by default.

#include "app/expressive/mm_ref.h"
#include "app/kit/emoji/sticker_picker.h"
#include "app/screens/conversation/attach/attach_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QQuickItem;

namespace velkani {

class AppState;

inline constexpr QStringView kTrayGetPacks = u"::get-packs::";
inline constexpr QStringView kTrayClassicStickers = u"::classic-stickers::";

// The tray's "Set up your face", handed to its sheet.
class TraySetUpAction : public QObject {
    Q_OBJECT
public:
    explicit TraySetUpAction(std::function<void()> action) : m_action(std::move(action)) { }
    Q_INVOKABLE void run()
    {
        if (m_action)
            m_action();
    }

private:
    std::function<void()> m_action;
};

// The tray over the window of `context`: a face reaction's reference (its
// JSON text), "::get-packs::", "::classic-stickers::", or none when
// dismissed. `setUp` runs for its "Set up your face".
QCoro::Task<std::optional<QString>> showExpressiveTray(QQuickItem* context, std::function<void()> setUp);

class ReactionsTrayFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The composer's attach flow, whose chat, size limit and notices these share.
    Q_PROPERTY(AttachFlow* attach READ attach WRITE setAttach NOTIFY attachChanged)
public:
    static constexpr int kNoticeMs = 1400;

    explicit ReactionsTrayFlow(QObject* parent = nullptr);

    AttachFlow* attach() const { return m_attach; }
    void setAttach(AttachFlow* attach);

    Q_INVOKABLE void start();
    QCoro::Task<> attachSticker();
    QCoro::Task<> installStickerPack();
    QCoro::Task<bool> setupFaceCard();
    // The installed packs of the state's map, in its order, each with the
    // paths the map keeps (only those inside its folder are ever shown).
    static std::vector<StickerPack> installedPacks(const AppState& state);

    // The hooks.
    std::function<QCoro::Task<std::optional<QString>>(std::function<void()> setUp)> tray;
    std::function<QCoro::Task<std::optional<QString>>(std::vector<StickerPack> packs)> stickerSheet;
    std::function<QCoro::Task<std::optional<QString>>()> pickPackFile;
    // Installs the picked pack's bytes and answers its name; the state's by default.
    std::function<QCoro::Task<QString>(QByteArray bytes)> installPack;
    std::function<QCoro::Task<bool>(std::function<void(QString)> message)> captureFace;

Q_SIGNALS:
    void attachChanged();

private:
    ConversationController* chat() const;
    QQuickItem* page() const;
    QCoro::Task<> sendReaction(MmRef ref);
    QCoro::Task<> sendSticker(QString path);
    void notice(const QString& text, const QString& kind = QStringLiteral("info"), int ms = kNoticeMs);

    QPointer<AttachFlow> m_attach;
};

} // namespace velkani
