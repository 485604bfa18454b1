/*
 * Joins the text field to the open chat: each text change feeds the link card and the typing
 * signal, and each selection change feeds the mention scan. A send runs as a coroutine that waits
 * twice, first for the think-twice answer and then for the link card, so it checks after each wait
 * that the composer still exists, and at the end that the same chat is open. Only then does it
 * take the reply and the options, send, and empty the composer. State and conversation are looked
 * up through the controller at each use, not stored.
 */
#include "app/screens/conversation/composer/composer_controller.h"

#include "app/kit/labels/think_twice.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/composer/composer_link_card.h"
#include "app/screens/conversation/composer/composer_mentions.h"
#include "app/screens/conversation/composer/composer_typing.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/send/link_cards.h"
#include "app/state/send/send_family.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QVariantMap attachEntry(const QString& key, const QString& label, const QString& icon)
{
    return { { u"key"_s, key }, { u"label"_s, label }, { u"icon"_s, icon } };
}

} // namespace

// The helpers get callbacks instead of a chat, so they act on whichever chat is open when they
// call. The thinkTwice member is public and can be replaced; this sets its default.
ComposerController::ComposerController(QObject* parent)
    : QObject(parent), thinkTwice([this](QString text) { return askBeforeSend(std::move(text)); }),
      m_typing(new ComposerTyping([this](bool on) { sendTyping(on); }, this)),
      m_linkCard(new ComposerLinkCard([this] { return state(); }, this)), m_mentions(new ComposerMentions(this))
{
    // View-once takes the card away at once, and switching it off brings it back.
    connect(this, &ComposerController::optionsChanged, this, [this] { m_linkCard->watch(m_text, cardsAllowed()); });
}

ComposerController::~ComposerController() = default;

void ComposerController::setController(ConversationController* controller)
{
    if (controller == m_controller)
        return;
    // Without this the former chat's changes would still raise chatChanged here.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    m_mentions->setController(controller);
    if (m_controller)
        connect(m_controller, &ConversationController::changed, this, &ComposerController::chatChanged);
    Q_EMIT controllerChanged();
    Q_EMIT chatChanged();
}

QCoro::Task<bool> ComposerController::askBeforeSend(QString text)
{
    AppState* current = state();
    // Without a window there is nobody to ask; headless composers send.
    if (!current || !m_view)
        co_return true;
    // The namespace is spelled out because the member thinkTwice hides the free function of that
    // name.
    auto asking = velkani::thinkTwice(m_view, *current, text, QStringLiteral("send"));
    const bool go = co_await std::move(asking);
    co_return go;
}

AppState* ComposerController::state() const
{
    return m_controller ? m_controller->state() : nullptr;
}

const Conversation* ComposerController::conversation() const
{
    return m_controller ? m_controller->conversation() : nullptr;
}

void ComposerController::setText(const QString& text)
{
    // Ends the round trip when the field writes back the text it was just given.
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    m_linkCard->watch(m_text, cardsAllowed());
    // A shorter text may leave the remembered caret past its end: caret 10 with 4 characters left
    // becomes 4.
    m_caret = std::min<int>(m_caret, m_text.size());
    // Typing signals only where someone can see them.
    const Conversation* c = conversation();
    // That is a contact with an account id, or a group; for other chats the typing helper is not
    // told of the change.
    if (c && (c->contact().accountId() || c->group()))
        m_typing->textChanged(hasText());
}

void ComposerController::sendTyping(bool on)
{
    AppState* s = state();
    const Conversation* c = conversation();
    if (s && c)
        s->inbound().sendTyping(*c, on);
}

bool ComposerController::cardsAllowed() const
{
    AppState* s = state();
    return s && !m_viewOnce && s->send().linkCards().cardsAllowed();
}

void ComposerController::selectionMoved(int start, int end)
{
    m_caret = end;
    m_mentions->scan(m_text, start, end);
}

void ComposerController::applyMention(int index)
{
    // Works on the caret last reported by selectionMoved. An empty map means nothing was
    // completed, and text and caret stay as they are.
    const QVariantMap applied = m_mentions->applyAt(index, m_text, m_caret);
    if (applied.isEmpty())
        return;
    const int caret = applied.value(u"caret"_s).toInt();
    setText(applied.value(u"text"_s).toString());
    // Set again after setText, which only clamps the old caret and knows nothing of the
    // completion's. The signal comes last, when the field can already hold the new text.
    m_caret = caret;
    Q_EMIT caretRequested(caret);
}

bool ComposerController::typingOn() const
{
    return m_typing->on();
}

void ComposerController::setViewOnce(bool on)
{
    if (on == m_viewOnce)
        return;
    m_viewOnce = on;
    Q_EMIT optionsChanged();
}

void ComposerController::setNextLifetimeSec(int seconds)
{
    // Negative input counts as 0, meaning no lifetime armed, so the comparison below sees the
    // value that would be stored.
    seconds = std::max(seconds, 0);
    if (seconds == m_nextLifetimeSec)
        return;
    m_nextLifetimeSec = seconds;
    Q_EMIT optionsChanged();
}

void ComposerController::setSending(bool on)
{
    if (on == m_sending)
        return;
    m_sending = on;
    Q_EMIT sendingChanged();
}

bool ComposerController::focusCollection() const
{
    return m_controller && m_controller->isFocus();
}

bool ComposerController::canSchedule() const
{
    return m_controller && !m_controller->isFocus() && !m_controller->isSelf();
}

QVariantList ComposerController::attachEntries() const
{
    // No controller also gives an empty row. The poll entry is appended for groups only, so it
    // comes last.
    if (!m_controller || m_controller->isFocus())
        return {};
    QVariantList entries { attachEntry(u"camera"_s, u"Camera"_s, u"camera"_s),
        attachEntry(u"media"_s, u"Media"_s, u"image"_s), attachEntry(u"gif"_s, u"GIF"_s, u"gif"_s),
        attachEntry(u"sticker"_s, u"Stickers"_s, u"sticker"_s), attachEntry(u"file"_s, u"Docs"_s, u"doc"_s),
        attachEntry(u"location"_s, u"Location"_s, u"location"_s),
        attachEntry(u"contact"_s, u":Handle"_s, u"contact"_s) };
    if (m_controller->isGroup())
        entries.append(attachEntry(u"poll"_s, u"Poll"_s, u"poll"_s));
    return entries;
}

void ComposerController::attach(const QString& key)
{
    Q_EMIT attachRequested(key);
}

std::pair<bool, qint64> ComposerController::takeOneShotOptions()
{
    // Read before clearing, which resets both. View-once with 30 s gives {true, 30}; nothing armed
    // gives {false, -1}.
    const std::pair<bool, qint64> taken { m_viewOnce, armedLifetimeSec() };
    clearOneShotOptions();
    return taken;
}

qint64 ComposerController::armedLifetimeSec() const
{
    return m_nextLifetimeSec >= 1 ? m_nextLifetimeSec : -1;
}

void ComposerController::clearOneShotOptions()
{
    // Returning early avoids an optionsChanged, and the link card watch it sets off, when nothing
    // was armed.
    if (!optionsArmed())
        return;
    m_viewOnce = false;
    m_nextLifetimeSec = 0;
    Q_EMIT optionsChanged();
}

void ComposerController::holdSend()
{
    if (hasText() && canSchedule())
        Q_EMIT scheduleRequested();
}

bool ComposerController::pasteKey()
{
    if (!canPasteMedia())
        return false;
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    // A file copied in a file manager also carries its path as text: it
    // pastes as the file, not as the path.
    const bool file = clip && std::ranges::any_of(clip->urls(), [](const QUrl& url) { return url.isLocalFile(); });
    // Plain text is left to the field. An empty clipboard, one without text, or one with a local
    // file goes on to the media request.
    if (clip && clip->hasText() && !file)
        return false;
    Q_EMIT pasteMediaRequested();
    return true;
}

void ComposerController::send()
{
    // The sending flag holds through both waits, so a second Enter cannot start another send of
    // the same text.
    if (!hasText() || m_sending)
        return;
    runSend(m_text);
}

// The text is taken by value: the coroutine outlives the caller's statement, and m_text may change
// while it is suspended.
QCoro::Task<> ComposerController::runSend(QString text)
{
    // The composer can be destroyed during a wait. The guarded pointer turns null then, and no
    // member may be touched before it is checked.
    const QPointer<ComposerController> self = this;
    // Remembered now to tell, after the waits, whether the user has moved to another chat.
    const QString contactId = m_controller ? m_controller->contactId() : QString();
    setSending(true);
    auto checking = thinkTwice(text);
    const bool go = co_await std::move(checking);
    if (!self)
        co_return;
    // A refusal, or a chat gone meanwhile, keeps the text, reply and options for another try.
    if (!go || !conversation()) {
        setSending(false);
        co_return;
    }
    // No card is made for a view-once message; a card slower than the wait
    // may still follow the sent text.
    std::optional<PendingCard> lateCard;
    auto waiting = m_linkCard->cardForSend(text, cardsAllowed(), kCardWait);
    std::optional<LinkPreview> card = co_await std::move(waiting);
    if (!self)
        co_return;
    // Asked for before the composer is emptied below, since setText then makes the link card watch
    // an empty text.
    if (!card)
        lateCard = m_linkCard->lateFetch(text, cardsAllowed());
    setSending(false);
    AppState* s = state();
    const Conversation* c = conversation();
    // The pointers are fetched anew after the waits. If another chat is open, nothing is sent, so
    // the text cannot reach the wrong person.
    if (!s || !c || c->contact().id() != contactId)
        co_return;
    m_typing->stop();
    SendOptions options;
    // Taken only once the send is certain, so the early returns above leave the reply armed.
    if (const std::optional<ReplyRef> reply = m_controller->takeReply()) {
        options.replyToText = reply->text;
        options.replyToWire = reply->wire;
    }
    options.viewOnce = m_viewOnce;
    options.msgTtlSec = armedLifetimeSec();
    options.linkPreview = card;
    // A copy, so that the late card goes to the same chat even if sending changes the state that c
    // points into.
    const Conversation sentTo = *c;
    const std::optional<QString> wire = s->send().sendMessage(sentTo, text, options);
    if (lateCard)
        s->send().followWithCard(sentTo, wire, *lateCard);
    setText(QString());
    m_linkCard->clearAfterSend();
    m_mentions->clear();
    // Comes after the options were read into the message, so they apply to this send and not to
    // the next.
    clearOneShotOptions();
    m_controller->scrollToBottom();
}

} // namespace velkani
