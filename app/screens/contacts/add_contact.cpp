/*
 * Opens the add contact sheet and runs its add action. The typed text is first tried as an invite;
 * an invite switches connected mode on when needed and is then added, while other text is refused
 * in connected mode and otherwise added as typed. The add is a coroutine that may outlive the form
 * and see the application state replaced, so both are looked up again after it was suspended.
 */
#include "add_contact.h"

#include "app/data/invites.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/l10n_table.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/common/handle_rules.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/peers/peers_family.h"
#include "invite_share.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace velkani {

void AddContact::showAddContactSheet(QQuickItem* context)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        return;
    auto* content = new QQmlComponent(engine, QUrl(u"qrc:/qt/qml/Velkani/Screens/contacts/AddContactSheet.qml"_s));
    KitSheets sheets;
    QObject* route = sheets.showModal(context, content);
    // The sheet's component has to stay alive as long as the route showing it, so the route
    // becomes its parent. Without a route nothing else would free it.
    if (route)
        content->setParent(route);
    else
        delete content;
}

AddContactForm::AddContactForm(QObject* parent) : QObject(parent)
{
    refresh();
}

QString AddContactForm::handleHint() const
{
    return m_connected ? u"Paste their Account ID (uuid)"_s : u"Velkani:\u2026 handle"_s;
}

QString AddContactForm::withoutHandlePrefix(const QString& typed)
{
    static const QString prefix = u"velkani:"_s;
    if (!typed.startsWith(prefix, Qt::CaseInsensitive) || typed.mid(prefix.size()).startsWith(u"//"))
        return typed;
    return typed.mid(prefix.size()).trimmed();
}

void AddContactForm::refresh()
{
    const AppState* state = AppScope::maybeOf(this, &AddContactForm::refresh);
    const std::optional<QString> link = state ? state->contacts().myInviteUri() : std::nullopt;
    const bool connected = state && state->connectedMode();
    const QString account = state ? state->values().accountId.value_or(QString()) : QString();
    // Notifications that change none of the three values stop here, so the bindings are not
    // evaluated again for nothing.
    if (link == m_inviteLink && connected == m_connected && account == m_accountId)
        return;
    m_inviteLink = link;
    m_connected = connected;
    m_accountId = account;
    Q_EMIT changed();
}

void AddContactForm::add(QQuickItem* from, const QString& handleText, const QString& label)
{
    if (m_adding)
        return;
    // The notice area is taken now: the sheet may be gone when the add ends.
    runAdd(NoticeSlot::messengerOf(from), handleText, label);
}

QCoro::Task<> AddContactForm::runAdd(QPointer<QQuickItem> messenger, QString handleText, QString label)
{
    // The coroutine can be resumed after the form was destroyed. This pointer is then null, and
    // members may be used only after checking it.
    QPointer<AddContactForm> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    const QString typed = handleText.trimmed();
    const QString nickname = label.trimmed();
    const std::optional<VelkaniInvite> invite = VelkaniInvite::tryParse(withoutHandlePrefix(typed));
    // Only an invite passes in connected mode. The text is validated just to pick the notice: a
    // well-formed handle is told that handles cannot be looked up, anything else that an invite or
    // Account ID is needed.
    if (!invite && state->connectedMode()) {
        const QString normal = HandleRules::normalized(typed);
        const bool handle = !normal.isEmpty() && !HandleRules::validate(normal);
        NoticeSlot::instance()->messengerBrandSnack(messenger, handle ? kHandleNotFindable : kNotAnInvite, u"error"_s);
        co_return;
    }
    // Set after the refusals above, so refused text does not block the next try. Nothing suspends
    // between the check in add and this line, so a second tap cannot start another add.
    m_adding = true;
    std::optional<QString> refusal;
    bool switchedOn = false;
    if (!invite) {
        auto adding = state->peers().addContact(nickname, typed);
        refusal = co_await std::move(adding);
    } else {
        if (!state->connectedMode()) {
            auto connecting = state->contacts().setConnectedMode();
            co_await std::move(connecting);
            switchedOn = true;
        }
        // A restart during the switch brings another state: add to that one.
        AppState* after = AppScope::instance().state();
        if (!after) {
            if (self)
                self->m_adding = false;
            co_return;
        }
        auto adding = after->peers().addContactFromInvite(*invite, nickname);
        refusal = co_await std::move(adding);
    }
    if (!self)
        co_return;
    m_adding = false;
    const QString note = switchedOn ? u" "_s + tx(kSwitchedOn) : QString();
    // added() is not emitted on a refusal, so the sheet is not told to close. The note still says
    // that the relay connection was switched on.
    if (refusal) {
        NoticeSlot::instance()->messengerBrandSnack(messenger, *refusal + note, u"error"_s);
        co_return;
    }
    Q_EMIT added();
    NoticeSlot::instance()->messengerBrandSnack(messenger, tx(L10n::t(u"contact_added"_s)) + note, u"success"_s);
}

void AddContactForm::share(QQuickItem* from)
{
    if (m_inviteLink)
        InviteShare::share(from, *m_inviteLink);
}

} // namespace velkani
