/*
 * Prepares a public Echo's picture for upload, shares a private Echo's key, and works out what an
 * Echo's round picture shows. The three jobs share no data. The facts object recomputes everything
 * in rebuild() whenever one of its two ids changes, and its getters only hand out the stored
 * result.
 */
#include "app/screens/echo/echo_avatar.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/platform/share_sheet.h"
#include "app/screens/echo/public_echo_view.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/groups/echo_key.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString echoInitialOf(const Group& group)
{
    const QString handle = group.echo() ? group.echo()->handle() : QString();
    const QString source = handle.isEmpty() ? group.name() : handle;
    // An Echo without handle or name still shows a letter.
    return source.isEmpty() ? u"E"_s : source.left(1).toUpper();
}

} // namespace

std::optional<QByteArray> avatarPngToJpeg(const QByteArray& bytes)
{
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull())
        return std::nullopt;
    // JPEG holds no alpha: a transparent picture lies on white.
    if (image.hasAlphaChannel()) {
        // RGB32 has no alpha channel, so the picture is blended into the white here and not left
        // to the encoder.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so it has let go of the
        // picture before the assignment below.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    // The steps fall, so the first fit is the best one: with 180000 bytes at 85 and 140000 at 75,
    // the result is the one at 75. Each try writes into a fresh array.
    for (const int quality : { 85, 75, 65, 55, 45 }) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        if (writer.write(image) && jpeg.size() <= kEchoAvatarJpegCap)
            return jpeg;
    }
    return std::nullopt;
}

QCoro::Task<> shareEchoKey(QQuickItem* context, QString conversationId)
{
    // The item may be destroyed while the share panel is open; the guarded pointer then turns null
    // and the closing notice is skipped.
    QPointer<QQuickItem> page = context;
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(conversationId) : nullptr;
    const std::optional<EchoKey> key
        = conversation ? state->privateEchoes().echoKeyFor(*conversation) : std::optional<EchoKey>();
    if (!key) {
        if (page)
            showVelkaniSnack(page, { .text = u"This Echo has no shareable key."_s, .kind = u"error"_s });
        co_return;
    }
    // Text and subject are built before the wait, so the conversation pointer is not used after
    // it.
    const QString text = key->shareText();
    const QString subject = u"Attune to "_s + echoHandleText(key->handle) + u" on Velkani"_s;
    auto sharing = shareThroughSheet(page, ShareRequest { text, subject, {} });
    const bool shown = co_await std::move(sharing);
    if (shown)
        co_return;
    QGuiApplication::clipboard()->setText(text);
    if (page)
        showVelkaniSnack(page, { .text = u"Acoustic Key copied"_s, .kind = u"success"_s });
}

EchoAvatarFacts::EchoAvatarFacts(QObject* parent) : QObject(parent)
{
    rebuild();
}

void EchoAvatarFacts::setConversationId(const QString& id)
{
    if (id == m_conversationId)
        return;
    m_conversationId = id;
    rebuild();
}

void EchoAvatarFacts::setEchoId(const QString& id)
{
    if (id == m_echoId)
        return;
    m_echoId = id;
    rebuild();
}

void EchoAvatarFacts::rebuild()
{
    // Without a state both lookups below give null and the defaults stand.
    AppState* state = AppScope::maybeOf(this, &EchoAvatarFacts::rebuild);
    const Conversation* conversation
        = state && !m_conversationId.isEmpty() ? state->loadedConversation(m_conversationId) : nullptr;
    const PublicEcho* echo
        = state && !m_echoId.isEmpty() ? state->publicEchoes().stored().attuned.find(m_echoId) : nullptr;
    // Every fact is reset first, so nothing of an earlier Echo stays when a branch below sets only
    // some of them.
    m_kind = u"icon"_s;
    m_avatarPath.clear();
    m_initial.clear();
    m_pictureUrl.clear();
    m_icon = u"waves"_s;
    m_muted = false;
    // A loaded conversation that has no group does not win: the public Echo is then tried.
    if (conversation && conversation->group()) {
        const Group& group = *conversation->group();
        // The picture is tested before the ended state, so an ended group with a picture still
        // shows it and is not muted.
        if (group.avatarPath()) {
            m_kind = u"group"_s;
            m_avatarPath = *group.avatarPath();
            m_initial = echoInitialOf(group);
        } else if (group.ended()) {
            m_icon = u"equalizer"_s;
            m_muted = true;
        }
    } else if (echo) {
        m_icon = u"public"_s;
        // With a picture, muted stays false even for a closed Echo; only the globe is dimmed.
        if (const std::optional<QString> url = state->publicEchoes().publicAvatarUrl(*echo)) {
            m_kind = u"picture"_s;
            m_pictureUrl = *url;
        } else {
            m_muted = echo->closed;
        }
    }
    Q_EMIT changed();
}

} // namespace velkani
