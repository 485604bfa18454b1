/*
 * Works out which delete options apply to one message, lets the user pick when there are at least
 * two, and passes the key to runDeleteFor(). A sole option skips the choice and goes straight to
 * the confirmation there. The context is a QPointer that is checked again after the dialog, since
 * it can be destroyed while the coroutine is suspended.
 */
#include "app/screens/conversation/actions/media_delete_flow.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/screens/conversation/actions/message_delete.h"
#include "app/screens/conversation/actions/message_menu.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString optionLabel(const QString& key)
{
    // The key "peer" is looked up as "delete_peer"; a key the catalogue lacks is shown as it is.
    const QList<MessageMenuItem>& catalogue = messageMenuCatalogue();
    const auto at = std::find_if(catalogue.cbegin(), catalogue.cend(),
        [&key](const MessageMenuItem& entry) { return entry.key == u"delete_"_s + key; });
    return at == catalogue.cend() ? key : at->label;
}

} // namespace

QCoro::Task<bool> deleteMediaItem(QPointer<QQuickItem> context, QString contactId, Message message)
{
    AppState* state = AppScope::instance().state();
    const Conversation* chat = state ? state->loadedConversation(contactId) : nullptr;
    if (!chat || !context)
        co_return false;
    const Message* loaded = state->loadedMessage(contactId, message.id());
    const QList<DelOpt> options = deleteOptionsFor(*chat, loaded ? *loaded : message);
    // deleteOptionsFor() starts its list with "me", so this is the key of a sole option.
    QString key = u"me"_s;
    if (options.size() >= 2) {
        QVariantList actions { QVariantMap {
            { u"label"_s, u"Cancel"_s }, { u"value"_s, false }, { u"key"_s, u"dialog-cancel"_s } } };
        for (const DelOpt& option : options)
            actions.append(QVariantMap { { u"label"_s, optionLabel(option.key) }, { u"value"_s, option.key },
                { u"danger"_s, option.danger }, { u"key"_s, u"delete-choice-"_s + option.key } });
        KitSheets sheets;
        QObject* route = sheets.dialog(
            context, { { u"title"_s, u"Delete message"_s }, { u"icon"_s, u"delete"_s }, { u"actions"_s, actions } });
        auto choosing = routeClosed(route);
        const QVariant choice = co_await std::move(choosing);
        // Option buttons carry a string and Cancel carries false, so a result that is not a string
        // backs out.
        if (choice.typeId() != QMetaType::QString || !context)
            co_return false;
        key = choice.toString();
    }
    auto running = runDeleteFor(context, contactId, std::move(message), key, true, true);
    co_return co_await std::move(running);
}

} // namespace velkani
