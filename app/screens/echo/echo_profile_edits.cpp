// The Echo profile's editing flows and Attune: the Conductor's picture
// through the photo picker and the avatar cropper, the Conductor's topics,
// the poster's pack mark, and attuning to a public Echo from its profile.
// Every step after a wait checks that the profile is still open.

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/screens/echo/avatar_pack_picker.h"
#include "app/screens/echo/echo_avatar.h"
#include "app/screens/echo/echo_media.h"
#include "app/screens/echo/echo_profile.h"
#include "app/screens/echo/public_echo_view.h"
#include "app/screens/media/avatar_cropper.h"
#include "app/screens/media/photo_pick.h"
#include "app/state/app_state.h"
#include "app/state/groups/groups_family.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"

#include <QCoro/QCoroTask>
#include <QJSValue>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Used by both steps of the picture flow, the photo picker and the cropper.
const QString kPictureTitle = u"Echo picture"_s;

// The topics a sheet closed with: a list from QML arrives as a script value.
QStringList topicsAnswer(QVariant answer)
{
    // A script array is unwrapped to a plain variant first; an answer that is already a list goes
    // straight to the conversion below.
    if (answer.metaType() == QMetaType::fromType<QJSValue>())
        answer = answer.value<QJSValue>().toVariant();
    return answer.toStringList();
}

} // namespace

// A set `failed` decides for the error notice, and `success` is then ignored. The page pointer
// clears itself when the item is destroyed, so an outcome that arrives after the sheet has gone is
// dropped.
void EchoProfileController::notify(const std::optional<QString>& failed, const QString& success)
{
    if (!m_page)
        return;
    if (failed)
        showVelkaniSnack(m_page, { .text = *failed, .kind = u"error"_s });
    else
        showVelkaniSnack(m_page, { .text = success, .kind = u"success"_s });
}

// The returned task is dropped: the coroutine starts at once, runs to its first wait and carries
// on by itself. Nobody awaits it, so it has to guard its own pointers and report its own outcome.
void EchoProfileController::pickPicture()
{
    if (m_found && canSetPicture() && m_page)
        pickingPicture();
}

void EchoProfileController::pickTopics()
{
    if (m_found && canSetTopics() && m_page)
        pickingTopics();
}

// The mark belongs to the user's own tag in a public Echo, so without a known tag there is nothing
// to set it on.
void EchoProfileController::pickMark()
{
    if (m_found && isPublic() && !m_ownTag.isEmpty() && m_page)
        pickingMark();
}

// canAttune() already covers public, found and not yet attuned, which leaves only the page to
// test.
void EchoProfileController::attune()
{
    if (canAttune() && m_page)
        attuning();
}

QCoro::Task<> EchoProfileController::pickingPicture()
{
    // The sheet can close during any wait below and take this controller with it. Both ids are
    // copied here, so the later steps need no member access and the picture goes to the Echo the
    // flow began with.
    QPointer<EchoProfileController> self = this;
    QPointer<QQuickItem> page = m_page;
    QPointer<AppState> s = state();
    const QString echoId = m_echoId;
    const QString convoId = m_convoId;
    try {
        auto picking = pickOnePhoto(page, s, &pickPhotoFromComputer, kPictureTitle);
        const std::optional<QByteArray> picked = co_await std::move(picking);
        // No photo ends the flow without a notice. The page is tested here because the cropper
        // opens on it.
        if (!picked || !self || !page)
            co_return;
        auto cropping = showAvatarCropper(page, *picked, { .title = kPictureTitle });
        const std::optional<QByteArray> cropped = co_await std::move(cropping);
        if (!cropped || !self || !s)
            co_return;
        std::optional<QString> failed;
        // A filled Echo id decides for the public route, which is sent a JPEG made from the crop;
        // the private route hands on the cropped bytes as they are.
        if (!echoId.isEmpty()) {
            const std::optional<QByteArray> jpeg = avatarPngToJpeg(*cropped);
            if (!jpeg) {
                // A failed conversion doesn't return early but falls through to the shared notice
                // at the end.
                failed = u"Could not prepare that picture — try another."_s;
            } else {
                auto setting = s->publicEchoes().setPublicAvatar(echoId, *jpeg);
                failed = co_await std::move(setting);
            }
        } else {
            // Looked up by id only now, after the waits, rather than held as a pointer across
            // them. A conversation that is no longer loaded ends the flow silently.
            const Conversation* conversation = s->loadedConversation(convoId);
            if (!conversation)
                co_return;
            auto setting = s->groups().groupSetAvatar(*conversation, *cropped);
            const bool set = co_await std::move(setting);
            if (!set && s)
                failed = s->groups().groupOpError();
        }
        if (self)
            self->notify(failed, u"Picture set"_s);
    } catch (const std::exception& error) {
        // With the task dropped by pickPicture(), an exception that left this coroutine would
        // reach nobody, so it is logged and turned into a general notice here. The empty success
        // text is never shown, as `failed` is set.
        EventLog::instance().logError(u"echo_picture"_s, error);
        if (self)
            self->notify(u"Could not open that picture."_s, {});
    }
}

QCoro::Task<> EchoProfileController::pickingTopics()
{
    QPointer<EchoProfileController> self = this;
    QPointer<AppState> s = state();
    const QString echoId = m_echoId;
    const QString convoId = m_convoId;
    // The current topics go in as the sheet's starting selection.
    QObject* route = openRoute(m_page, echoRouteUrl(u"EchoTopicsSheet.qml"_s), { { u"selection"_s, m_topics } });
    if (!route)
        co_return;
    auto closing = routeClosed(route);
    const QVariant answer = co_await std::move(closing);
    // An invalid or null answer leaves the topics as they are. An empty list is neither, so it
    // goes on and is set as an empty selection.
    if (!answer.isValid() || answer.isNull() || !self || !s)
        co_return;
    const QStringList selection = topicsAnswer(answer);
    std::optional<QString> failed;
    if (!echoId.isEmpty()) {
        auto setting = s->publicEchoes().setPublicTopics(echoId, selection);
        failed = co_await std::move(setting);
    } else {
        const Conversation* conversation = s->loadedConversation(convoId);
        if (!conversation)
            co_return;
        auto setting = s->privateEchoes().setEchoTopics(*conversation, selection);
        const bool set = co_await std::move(setting);
        // The private setter answers with a bare bool; the text for the notice is read from the
        // groups family.
        if (!set && s)
            failed = s->groups().groupOpError();
    }
    if (self)
        self->notify(failed, u"Topics set"_s);
}

QCoro::Task<> EchoProfileController::pickingMark()
{
    QPointer<EchoProfileController> self = this;
    QPointer<AppState> s = state();
    const QString echoId = m_echoId;
    auto picking = showAvatarPackPicker(m_page, m_standingAvatar);
    const std::optional<QString> code = co_await std::move(picking);
    // An unset code ends the flow, while a set but empty code is a real choice: it is sent on and
    // brings back the drawn wave-mark, with its own notice below.
    if (!code || !self || !s)
        co_return;
    auto setting = s->publicEchoes().setMyEchoAvatar(echoId, *code);
    const std::optional<QString> failed = co_await std::move(setting);
    if (self)
        self->notify(failed, code->isEmpty() ? u"Back to your wave-mark"_s : u"Mark set"_s);
}

QCoro::Task<> EchoProfileController::attuning()
{
    QPointer<EchoProfileController> self = this;
    QPointer<AppState> s = state();
    const PublicEcho* entry = s ? directoryEcho(s->publicEchoes(), m_echoId) : nullptr;
    if (!entry)
        co_return;
    // A copy in the coroutine's own frame, so neither the call nor the handle in the notice
    // depends on the directory entry staying in place during the wait.
    const PublicEcho echo = *entry;
    auto attuningEcho = s->publicEchoes().attunePublic(echo);
    const std::optional<QString> failed = co_await std::move(attuningEcho);
    // Only the lead-in is translated; a handle "tides" gives "Attuned to :::tides".
    if (self)
        self->notify(failed, tx(u"Attuned to "_s) + u":::"_s + echo.handle);
}

} // namespace velkani
