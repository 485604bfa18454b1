/*
 * Drives the tray from opening to sending: the tray's answer is a string that attachSticker()
 * routes to the packs page, the sticker sheet or a reaction, and the sheet's answer leads on to a
 * sticker send or a pack install. Each step is a coroutine that notes the contact id first and,
 * after a wait, goes on only if the flow, its attach flow and that chat are still there.
 * Controllers are reached through chat() and page(), which walk from m_attach at each call.
 */
#include "app/screens/conversation/composer/reactions_tray.h"

#include "app/data/sticker_packs.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/kit/emoji/sticker_assets.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/camera/face_card_capture.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/composer/reply_snippet.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/media_send/media_send_family.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QUrl>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

// Opens the sheet as a route and waits for its closing value. Only a QString counts as an answer;
// any other type, such as the invalid QVariant of a plain dismissal, becomes none.
QCoro::Task<std::optional<QString>> showExpressiveTray(QQuickItem* context, std::function<void()> setUp)
{
    auto* action = new TraySetUpAction(std::move(setUp));
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/conversation/ReactionsTraySheet.qml"_s),
        { { u"setUp"_s, QVariant::fromValue<QObject*>(action) } });
    // The action has no parent yet, so it must be deleted here when the route did not open.
    if (!route) {
        delete action;
        co_return std::nullopt;
    }
    // From here the route owns the action, which stays callable while the sheet exists and is
    // destroyed with it.
    action->setParent(route);
    auto closing = routeClosed(route);
    const QVariant chosen = co_await std::move(closing);
    if (chosen.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return chosen.toString();
}

ReactionsTrayFlow::ReactionsTrayFlow(QObject* parent) : QObject(parent)
{
}

void ReactionsTrayFlow::setAttach(AttachFlow* attach)
{
    if (attach == m_attach)
        return;
    m_attach = attach;
    Q_EMIT attachChanged();
}

// Gives null when any link from the attach flow to the controller is missing. Call it again after
// a wait instead of keeping the old pointer.
ConversationController* ReactionsTrayFlow::chat() const
{
    ComposerController* composer = m_attach ? m_attach->composer() : nullptr;
    return composer ? composer->controller() : nullptr;
}

QQuickItem* ReactionsTrayFlow::page() const
{
    ConversationController* c = chat();
    return c ? qobject_cast<QQuickItem*>(c->parent()) : nullptr;
}

void ReactionsTrayFlow::notice(const QString& text, const QString& kind, int ms)
{
    if (m_attach)
        m_attach->show(text, kind, ms);
}

// Reads each pack's JSON entry leniently: a missing "n" gives an empty name, a "files" that is
// absent or no array gives a pack without stickers, and entries that are not strings are skipped.
// The folder is the storage folder plus the pack's id, so id "cats" ends in "/cats"; it stays
// empty when storage has no such folder.
std::vector<StickerPack> ReactionsTrayFlow::installedPacks(const AppState& state)
{
    std::vector<StickerPack> packs;
    const std::optional<QString> folder = VelkaniStorage::instance().dirFor(u"stickers");
    for (const auto& [id, pack] : state.collections().stickerPacks) {
        StickerPack shown { qstr(pack.value("n", std::string())), {}, folder ? *folder + u'/' + id : QString() };
        if (const auto files = pack.find("files"); files != pack.end() && files->is_array())
            for (const Json& file : *files)
                if (file.is_string())
                    shown.stickers.append(qstr(file.get<std::string>()));
        packs.push_back(std::move(shown));
    }
    return packs;
}

void ReactionsTrayFlow::start()
{
    attachSticker();
}

// Compares the answer with the two fixed markers first and only then tries to decode it as a
// reaction reference. Text that fits none of these ends the flow without a notice.
QCoro::Task<> ReactionsTrayFlow::attachSticker()
{
    const QPointer<ReactionsTrayFlow> self = this;
    const QString id = m_attach ? m_attach->contactId() : QString();
    // Holds the flow weakly, as the sheet that keeps this callback may outlast it.
    const std::function<void()> setUp = [self] {
        if (self)
            self->setupFaceCard();
    };
    auto opening = tray ? tray(setUp) : showExpressiveTray(page(), setUp);
    const std::optional<QString> chosen = co_await std::move(opening);
    if (!self || !chosen || !m_attach || !m_attach->alive(id))
        co_return;
    if (*chosen == kTrayGetPacks) {
        // The reaction packs' page belongs to the settings screens.
        HomeRoutes::instance()->pushPage(page(), u"ReactionPacksScreen"_s);
        co_return;
    }
    if (*chosen == kTrayClassicStickers) {
        AppState* state = chat()->state();
        auto picking
            = stickerSheet ? stickerSheet(installedPacks(*state)) : showStickerPicker(page(), installedPacks(*state));
        const std::optional<QString> path = co_await std::move(picking);
        // The sheet was a second wait, so the checks made after the tray no longer hold and are
        // repeated.
        if (!self || !path || !m_attach || !m_attach->alive(id))
            co_return;
        if (*path == kAddStickerPack) {
            auto installing = installStickerPack();
            co_await std::move(installing);
        } else {
            auto sending = sendSticker(*path);
            co_await std::move(sending);
        }
        co_return;
    }
    if (const std::optional<MmRef> ref = MmRef::decode(*chosen)) {
        auto sending = sendReaction(*ref);
        co_await std::move(sending);
    }
}

// Sends the reaction with a copy of the armed reply and clears the reply only on success. When a
// reaction with the user's own face fails, it asks whether a face card exists and gives the hint
// only if there is none; other failures end here without a notice.
QCoro::Task<> ReactionsTrayFlow::sendReaction(MmRef ref)
{
    const QPointer<ReactionsTrayFlow> self = this;
    ConversationController* c = chat();
    AppState* state = c ? c->state() : nullptr;
    if (!state || !c->conversation())
        co_return;
    const QString id = c->contactId();
    // The armed reply goes with the reaction but stays armed until it was sent.
    const std::optional<Message> armed = c->armedReply();
    // Remembered to tell whether the same reply is still armed after the send. If "m1" was armed
    // and the user arms "m2" meanwhile, the ids differ and "m2" stays.
    const QString armedId = c->replyToId();
    std::optional<ReplyRef> reply;
    if (armed)
        reply = ReplyRef { replyQuoteSnippet(*armed), armed->wireId().value_or(armed->id()) };
    const Conversation conversation = *c->conversation();
    auto sending = state->mediaSend().sendExpression(conversation, ref, reply);
    const bool sent = co_await std::move(sending);
    if (!self || !m_attach || !m_attach->alive(id))
        co_return;
    c = chat();
    if (sent) {
        if (reply && c->replyToId() == armedId)
            c->clearReply();
        c->scrollToBottom();
        co_return;
    }
    if (!ref.isSelf())
        co_return;
    auto asking = c->state()->media().hasMyFaceCard();
    const bool hasFace = co_await std::move(asking);
    if (self && !hasFace && m_attach && m_attach->alive(id))
        notice(u"Set up your face first"_s);
}

// Reads the sticker and sends it under its bare file name. A missing chat or conversation takes
// the same failure path as an unreadable file: logged, then a notice if the chat is still open.
QCoro::Task<> ReactionsTrayFlow::sendSticker(QString path)
{
    const QPointer<ReactionsTrayFlow> self = this;
    ConversationController* c = chat();
    const QString id = c ? c->contactId() : QString();
    try {
        // A shipped sticker comes from the app's assets, an installed one from its file.
        const std::optional<QByteArray> bytes
            = readWholeFile(path.startsWith(u"assets/"_s) ? stickerAssetPath(path) : path);
        if (!bytes || !c || !c->state() || !c->conversation())
            throw std::runtime_error("sticker unreadable");
        const Conversation conversation = *c->conversation();
        // The name is what follows the last slash: "assets/cats/wave.webp" gives "wave.webp".
        // takeReply() is called before the outcome is known, unlike in sendReaction().
        auto sending
            = c->state()->mediaSend().sendSticker(conversation, *bytes, path.section(u'/', -1), c->takeReply());
        co_await std::move(sending);
        if (self && m_attach && m_attach->alive(id))
            chat()->scrollToBottom();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"sticker_send", error);
        if (self && m_attach && m_attach->alive(id))
            notice(u"Could not send sticker"_s);
    }
}

// Gets a path from the hook or, without one, the first file picked, then reads and installs it. No
// path means the pick was cancelled, and the flow ends quietly.
QCoro::Task<> ReactionsTrayFlow::installStickerPack()
{
    const QPointer<ReactionsTrayFlow> self = this;
    const QString id = m_attach ? m_attach->contactId() : QString();
    std::optional<QString> file;
    if (pickPackFile) {
        auto picking = pickPackFile();
        file = co_await std::move(picking);
    } else {
        auto picking = pickFilesOfType(page(), {}, false);
        const QList<PickedFile> picked = co_await std::move(picking);
        if (!picked.isEmpty())
            file = picked.first().path;
    }
    if (!self || !file || !m_attach || !m_attach->alive(id))
        co_return;
    try {
        const std::optional<QByteArray> bytes = readWholeFile(*file);
        if (!bytes)
            throw std::runtime_error("pack unreadable");
        auto installing
            = installPack ? installPack(*bytes) : chat()->state()->media().packs().installStickerPack(*bytes);
        const QString name = co_await std::move(installing);
        if (!self || !m_attach || !m_attach->alive(id))
            co_return;
        notice(name + u" installed"_s, u"success"_s, NoticeSlot::kDefaultDurationMs);
        // Started without being awaited: the attachSticker() that led here can finish while the
        // new tray runs on its own.
        attachSticker();
    } catch (const StickerPackError& error) {
        if (self && m_attach && m_attach->alive(id))
            notice(error.sentence(), u"error"_s, NoticeSlot::kDefaultDurationMs);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"sticker_pack_install", error);
        if (self && m_attach && m_attach->alive(id))
            notice(u"Could not read that file"_s);
    }
}

// Answers what the capture reports, or false at once when there is no chat or state to capture
// for.
QCoro::Task<bool> ReactionsTrayFlow::setupFaceCard()
{
    const QPointer<ReactionsTrayFlow> self = this;
    const QString id = m_attach ? m_attach->contactId() : QString();
    // The capture may call this at any time while it runs, so the callback checks the flow and the
    // chat itself on each call and drops messages that come too late.
    const std::function<void(QString)> message = [self, id](QString text) {
        if (self && self->m_attach && self->m_attach->alive(id))
            self->notice(text);
    };
    ConversationController* c = chat();
    if (!c || !c->state())
        co_return false;
    auto capturing = captureFace ? captureFace(message) : captureFaceCard(page(), *c->state(), message);
    const bool done = co_await std::move(capturing);
    co_return done;
}

} // namespace velkani
