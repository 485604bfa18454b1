/*
 * Turns a tap in the photo viewer into an answer to the photo: an emoji is sent to the contact's
 * loaded chat, while a plain reply is handed to the callback given at construction. A picked emoji
 * takes the same road as a quick one, since the picker coroutine ends in send. The state and the
 * opener are held in guarded pointers and tested before use, as either may go first.
 */
#include "app/screens/media/avatar_actions.h"

#include "app/kit/emoji/emoji_picker.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/conversation/media/quote_thumb.h"
#include "app/state/app_state.h"
#include "app/state/send/send_family.h"

namespace velkani {

AvatarActions::AvatarActions(AppState& state, QString contactId, std::optional<QString> accountId, QQuickItem* opener,
    PhotoReply reply, QObject* parent)
    : QObject(parent), m_state(&state), m_contactId(std::move(contactId)), m_accountId(std::move(accountId)),
      m_opener(opener), m_reply(std::move(reply))
{
}

QStringList AvatarActions::quickEmoji()
{
    // The heart carries the emoji presentation selector.
    return { QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"), QStringLiteral("😮"),
        QStringLiteral("😢"), QStringLiteral("🙏") };
}

void AvatarActions::reply()
{
    // The callback may take this viewer's window away: it runs last.
    const PhotoReply reply = m_reply;
    // Built before the close signal, so that only the two locals are needed after it.
    const Message quote = profilePhotoQuote(m_accountId);
    Q_EMIT closeRequested();
    if (reply)
        reply(quote);
}

void AvatarActions::send(const QString& emoji)
{
    Q_EMIT closeRequested();
    const Conversation* chat = m_state ? m_state->loadedConversation(m_contactId) : nullptr;
    // A chat that is not loaded ends here with the viewer asked to close, nothing sent and no
    // notice.
    if (!chat || emoji.isEmpty())
        return;
    SendOptions options;
    options.replyToText = QStringLiteral("Profile photo");
    options.replyToWire = profilePhotoWire(m_accountId);
    m_state->send().sendMessage(*chat, emoji, std::move(options));
    if (m_opener)
        showVelkaniSnack(
            m_opener, NoticeArgs { .text = QStringLiteral("Sent ") + emoji, .kind = QStringLiteral("success") });
}

void AvatarActions::pickEmoji(QQuickItem* from)
{
    runPicker(from);
}

QCoro::Task<> AvatarActions::runPicker(QPointer<QQuickItem> from)
{
    // The picker may outlast this object: the guarded pointer drops the pick then, instead of
    // calling into a deleted one.
    QPointer<AvatarActions> self(this);
    auto picking = showFullEmojiPicker(from);
    const std::optional<QString> emoji = co_await std::move(picking);
    if (emoji && self)
        self->send(*emoji);
}

} // namespace velkani
