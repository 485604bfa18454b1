/*
 * Supplies the profile picture sheets with their texts and viewer list, and runs the flows that
 * set, view and remove the picture. A chosen file and an item from the Data tab both end in
 * cropAndSet, which shows the cropper and hands the result to the state. These flows are
 * coroutines that nobody awaits from QML, so they catch their own exceptions. Across each wait
 * they hold the calling item by QPointer, and they look the state up again before using it to
 * change the picture.
 */
#include "app/screens/settings/profile_picture.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/models/contact.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/media/avatar_cropper.h"
#include "app/screens/media/handle_avatar.h"
#include "app/screens/media/profile_pic_viewer.h"
#include "app/screens/settings/settings_texts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media/data_items.h"
#include "app/state/media/media_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/util/clock.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QQuickItem>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The flows pass a QPointer here, which is null once the item is destroyed; the notice is then
// dropped, since there is no window to show it over.
void pictureNotice(QQuickItem* from, const QString& text, const QString& kind)
{
    if (from)
        showVelkaniSnack(from, NoticeArgs { text, kind });
}

} // namespace

ProfilePictureController::ProfilePictureController(QObject* parent) : QObject(parent)
{
    // Read once, because both properties are CONSTANT: a controller keeps the values from the
    // moment it was created. Without a state it reports no picture and an empty seen-by text.
    const AppState* state = AppScope::instance().state();
    if (!state)
        return;
    m_hasPicture = state->settings().profile.selfAvatar.has_value();
    m_seenBy = seenByText(int(state->collections().pfpViews.size()));
}

QString ProfilePictureController::seenByText(int viewers)
{
    if (viewers <= 0)
        return tx(u"Not seen by anyone yet"_s);
    if (viewers == 1)
        return tx(u"Seen by 1 contact"_s);
    return tx(u"Seen by "_s) + QString::number(viewers) + tx(u" contacts"_s);
}

QString ProfilePictureController::viewAgo(qint64 nowMs, qint64 viewedAtMs)
{
    // The clamp comes before the division, so a view stamped later than now counts as zero
    // minutes. A view 5,400,000 ms old gives 90 minutes, which is under a day and shows as 1h;
    // 2,820 minutes (47 hours) shows as 1d.
    const qint64 minutes = std::max<qint64>(0, nowMs - viewedAtMs) / 60'000;
    if (minutes < 1)
        return tx(u"just now"_s);
    if (minutes < 60)
        return QString::number(minutes) + tx(u"m ago"_s);
    if (minutes < 24 * 60)
        return QString::number(minutes / 60) + tx(u"h ago"_s);
    return QString::number(minutes / (24 * 60)) + tx(u"d ago"_s);
}

QVariantList ProfilePictureController::viewersOf(AppState& state, qint64 nowMs)
{
    // Copied into a vector so the views can be sorted by time, the second half of each pair,
    // without touching the state's own collection.
    std::vector<std::pair<QString, qint64>> views(
        state.collections().pfpViews.begin(), state.collections().pfpViews.end());
    std::sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const QList<Conversation>* conversations = state.loadedConversations();
    QVariantList rows;
    for (const auto& [accountId, at] : views) {
        // Stays null when no loaded conversation has this account, or when no conversations are
        // loaded. The viewer is still listed, with a question mark for initials and the
        // former-contact name, so the list keeps one row per view. The pointer leads into the
        // state's list and is used only within this round of the loop.
        const Conversation* found = nullptr;
        if (conversations)
            for (const Conversation& c : *conversations)
                if (c.contact().accountId() == accountId) {
                    found = &c;
                    break;
                }
        rows.append(QVariantMap { { u"accountId"_s, accountId },
            { u"initials"_s, found ? found->contact().initials() : u"?"_s },
            { u"avatarPath"_s, state.chats().peerAvatarPathFor(accountId).value_or(QString()) },
            { u"name"_s, found ? state.contacts().contactDisplay(*found) : tx(u"A former :Handle"_s) },
            { u"ago"_s, viewAgo(nowMs, at) } });
    }
    return rows;
}

std::optional<QByteArray> ProfilePictureController::pickedPhoto(const QByteArray& bytes)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    // Only a photo with a side over the limit is scaled, and its proportions stay: 4000 x 3000
    // becomes 1600 x 1200. A 1200 x 800 photo keeps its size but is still encoded again as JPEG
    // below.
    if (image.width() > kPickedSide || image.height() > kPickedSide)
        image = image.scaled(kPickedSide, kPickedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding gives the same empty result as unreadable bytes, so the caller needs a
    // single check.
    if (!image.save(&buffer, "JPEG", kPickedQuality))
        return std::nullopt;
    return out;
}

QVariantList ProfilePictureController::viewers() const
{
    AppState* state = AppScope::instance().state();
    return state ? viewersOf(*state, Clock::instance().nowMs()) : QVariantList();
}

void ProfilePictureController::viewMine(QQuickItem* from)
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return;
    const ProfilePicView view = ownAvatarView(*state, selfInitials(state->settings().account.handle));
    // A picture without a path on this device gives a notice instead of opening the viewer with
    // nothing to show.
    if (!view.photoPath) {
        pictureNotice(from, u"Could not open your photo"_s, u"error"_s);
        return;
    }
    openProfilePicViewer(from, view, nullptr);
}

void ProfilePictureController::useFile(QQuickItem* from, const QUrl& file, bool scaled)
{
    QFile picked(file.toLocalFile());
    if (!picked.open(QIODevice::ReadOnly)) {
        pictureNotice(from, u"Could not set that photo"_s, u"error"_s);
        return;
    }
    const QByteArray bytes = picked.readAll();
    // An unscaled file goes to the cropper byte for byte. Only the scaled route decodes the file
    // here, so only there can the photo be missing.
    const std::optional<QByteArray> photo = scaled ? pickedPhoto(bytes) : std::optional(bytes);
    if (!photo) {
        pictureNotice(from, u"Could not set that photo"_s, u"error"_s);
        return;
    }
    cropAndSet(from, *photo);
}

void ProfilePictureController::useFromData(QQuickItem* from)
{
    pickFromDataAndSet(from);
}

void ProfilePictureController::remove(QQuickItem* from)
{
    confirmRemove(from);
}

// The parameters are taken by value because the coroutine runs on after its caller has returned:
// the bytes must live in its own frame, and the QPointer notices when the item goes.
QCoro::Task<> ProfilePictureController::cropAndSet(QPointer<QQuickItem> from, QByteArray bytes)
{
    try {
        auto cropping = showAvatarCropper(from, std::move(bytes));
        const std::optional<QByteArray> cropped = co_await std::move(cropping);
        // Looked up only after the cropper has closed, as the state may have changed while it was
        // open. Without a cropped picture, the item or a state, the flow ends and the present
        // picture stays.
        AppState* state = AppScope::instance().state();
        if (!cropped || !from || !state)
            co_return;
        auto setting = state->ownAccount().setMyAvatar(*cropped);
        co_await std::move(setting);
        pictureNotice(from, u"Profile picture updated"_s, u"success"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"set_my_avatar", error);
        pictureNotice(from, u"Could not set that photo"_s, u"error"_s);
    }
}

QCoro::Task<> ProfilePictureController::pickFromDataAndSet(QPointer<QQuickItem> from)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state || !from)
            co_return;
        auto picking = pickFromData(from, *state, { DataTab::media }, DataTab::media, MediaKind::image, false);
        const std::optional<QList<DataItem>> picked = co_await std::move(picking);
        // The pointer from before the picker may be stale by now, so it is fetched again before
        // the bytes are read.
        state = AppScope::instance().state();
        if (!picked || picked->isEmpty() || !from || !state)
            co_return;
        // Only the first picked item is used. Its conversation and message together say which
        // bytes to fetch.
        auto reading = state->media().ensureMediaBytes(picked->first().convo, picked->first().message);
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        if (!bytes || !from)
            co_return;
        // cropAndSet handles its own exceptions, so a failed crop or save is logged and shown
        // once, there. The catch below serves the picking and reading steps.
        auto setting = cropAndSet(from, *bytes);
        co_await std::move(setting);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"set_my_avatar", error);
        pictureNotice(from, u"Could not set that photo"_s, u"error"_s);
    }
}

QCoro::Task<> ProfilePictureController::confirmRemove(QPointer<QQuickItem> from)
{
    try {
        ConfirmArgs args { tx(u"Remove your photo?"_s),
            tx(u"Your :Handles see your initials instead. You can set a photo again any time."_s), tx(u"Remove"_s),
            u"delete"_s };
        args.danger = true;
        auto asking = velkaniConfirm(from, std::move(args));
        const bool confirmed = co_await std::move(asking);
        AppState* state = AppScope::instance().state();
        // The item is not checked here: once confirmed, the removal goes ahead even if the sheet
        // has closed meanwhile, and only the notice is lost.
        if (!confirmed || !state)
            co_return;
        auto removing = state->ownAccount().removeMyAvatar();
        co_await std::move(removing);
        pictureNotice(from, u"Profile picture removed"_s, u"success"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"remove_my_avatar", error);
    }
}

} // namespace velkani
