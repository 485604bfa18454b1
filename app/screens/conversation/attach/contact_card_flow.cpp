/*
 * Offers the contacts that may be shared, waits for the sheet, then sends a card for each pick,
 * waiting for one send before the next. The page can close or change chat during a wait, so the
 * flow and the chat's id are checked again before going on.
 */
#include "app/screens/conversation/attach/contact_card_flow.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/attach/contact_card_picker.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QCoro::Task<bool> shareSheet(QQuickItem* over, ContactCardPicker* picker)
{
    auto closing = awaitRoute(over, u"ContactCardSheet.qml"_s, { { u"picker"_s, QVariant::fromValue(picker) } });
    const QVariant used = co_await std::move(closing);
    // A dismissed sheet gives an invalid value, which does not equal true.
    co_return used == QVariant(true);
}

} // namespace

QCoro::Task<> ContactCardFlow::attachContact()
{
    const QPointer<ContactCardFlow> self = this;
    const QString id = contactId();
    if (!alive(id))
        co_return;
    const Conversation chatNow = *conversation();
    // Owned by the coroutine, because the sheet gets a bare pointer and the picks are read after
    // it closes.
    auto picker = std::make_unique<ContactCardPicker>(*state(), chatNow);
    if (picker->empty()) {
        show(kNoCandidates, u"info"_s, NoticeSlot::kDefaultDurationMs);
        co_return;
    }
    auto asking = chooseContacts ? chooseContacts(picker.get()) : shareSheet(page(), picker.get());
    const bool shared = co_await std::move(asking);
    // The order matters: alive is a member and may be called only while self still stands.
    if (!self || !shared || !alive(id))
        co_return;
    for (const Contact& contact : picker->picked()) {
        if (!self || !alive(id))
            co_return;
        AppState& s = *state();
        auto sending = s.mediaSend().sendContactShare(chatNow, contact.accountId().value_or(QString()),
            s.mediaSend().contactCardLabel(contact), chat()->takeReply());
        co_await std::move(sending);
    }
    if (self && alive(id))
        chat()->scrollToBottom();
}

} // namespace velkani
