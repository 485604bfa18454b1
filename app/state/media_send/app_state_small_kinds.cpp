// The state's side of the small kinds: voice notes (voice_send.h),
// expressions and contact cards (small_kinds_send.h), and stickers, which
// are photos of their own kind on the media road.
#include "app/state/account/profile_distribution.h"
#include "app/state/app_state.h"

namespace velkani {

using namespace Qt::StringLiterals;

// Built on first use and then reused, so expressions and contact cards go through one sender.
SmallKindsSend& AppState::smallKinds()
{
    if (!m_smallKinds)
        m_smallKinds = std::make_unique<SmallKindsSend>(*this);
    return *m_smallKinds;
}

// Kept apart from smallKinds(): sending a voice note does not build the other sender, nor the
// reverse.
VoiceSend& AppState::voice()
{
    if (!m_voice)
        m_voice = std::make_unique<VoiceSend>(*this);
    return *m_voice;
}

QCoro::Task<> AppState::sendVoice(Conversation conversation, QString path, VoiceSendOptions options)
{
    return voice().send(std::move(conversation), std::move(path), std::move(options));
}

// Goes through sendImage() with the kind set to sticker; options not named here keep their
// defaults.
QCoro::Task<> AppState::sendSticker(
    Conversation conversation, QByteArray bytes, QString name, std::optional<ReplyRef> reply)
{
    // The content type is fixed and nothing here converts the bytes, so they have to be WebP
    // already.
    return sendImage(std::move(conversation), std::move(bytes), u"image/webp"_s, std::move(name),
        MediaSendOptions { .kind = MediaKind::sticker, .reply = std::move(reply) });
}

QCoro::Task<bool> AppState::sendExpression(Conversation conversation, MmRef ref, std::optional<ReplyRef> reply)
{
    return smallKinds().sendExpression(std::move(conversation), std::move(ref), std::move(reply));
}

QCoro::Task<> AppState::sendContactShare(
    Conversation conversation, QString accountId, QString label, std::optional<ReplyRef> reply)
{
    return smallKinds().sendContactShare(
        std::move(conversation), std::move(accountId), std::move(label), std::move(reply));
}

// A static helper makes the label, so asking for one does not build the sender; the peer handles
// are passed in.
QString AppState::contactCardLabel(const Contact& contact) const
{
    return SmallKindsSend::contactCardLabel(contact, m_collections.peerHandles);
}

void AppState::_maybeSendFaceCard(const QString& peer)
{
    profileDistribution().maybeSendFaceCard(peer);
}

} // namespace velkani
