/*
 * Runs the GIF entry as one coroutine that picks files, then reads and sends them one at a time,
 * each send awaited before the next file is read. The flow, its attach flow and the chat can
 * change during any wait, so they are checked again after it. A thrown error ends the whole batch;
 * files already sent stay sent.
 */
#include "app/screens/conversation/composer/gif_attach.h"

#include "app/diag/event_log.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_family.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QQuickItem>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

GifAttachFlow::GifAttachFlow(QObject* parent) : QObject(parent)
{
}

void GifAttachFlow::setAttach(AttachFlow* attach)
{
    if (attach == m_attach)
        return;
    m_attach = attach;
    Q_EMIT attachChanged();
}

void GifAttachFlow::start()
{
    attachGif();
}

QCoro::Task<> GifAttachFlow::attachGif()
{
    const QPointer<GifAttachFlow> self = this;
    const QPointer<AttachFlow> flow = m_attach;
    const QString id = flow ? flow->contactId() : QString();
    // Compares against the contact id read before the picker opened. A null flow also gives false,
    // so the code behind this check may dereference it.
    const auto alive = [&] { return self && flow && flow->alive(id); };
    try {
        ConversationController* chat = flow && flow->composer() ? flow->composer()->controller() : nullptr;
        QQuickItem* page = chat ? qobject_cast<QQuickItem*>(chat->parent()) : nullptr;
        auto picking = pickGifs ? pickGifs() : pickFilesOfType(page, { u"gif"_s }, true);
        const QList<PickedFile> files = co_await std::move(picking);
        if (files.isEmpty() || !alive())
            co_return;
        for (const PickedFile& gif : files) {
            if (!alive())
                co_return;
            QFile file(gif.path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("gif unreadable");
            QByteArray bytes = file.readAll();
            // Skips only this file. The reply is taken further down, so if the first of three
            // files is too large, the second one carries it.
            if (flow->tooLarge(bytes.size()))
                continue;
            // Read again for each file, since the pointer from before the previous wait may be
            // stale.
            chat = flow->composer()->controller();
            const Conversation conversation = *chat->conversation();
            MediaSendOptions options;
            options.reply = chat->takeReply();
            auto sending = chat->state()->mediaSend().sendImage(
                conversation, std::move(bytes), u"image/gif"_s, gif.name, options);
            co_await std::move(sending);
        }
        if (alive())
            flow->composer()->controller()->scrollToBottom();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"gif_attach", error);
        if (alive())
            flow->show(u"Could not attach GIF"_s, u"info"_s, AttachFlow::kFailureMs);
    }
}

} // namespace velkani
