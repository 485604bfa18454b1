/*
 * Backs the page that creates a Focus and lists the existing ones. Typing goes through setName(),
 * and create() checks the name in order (blank, reserved, already taken) before run() does the
 * asynchronous creation. Each failed check leaves one sentence in the error, which the next edit
 * clears. The rows are rebuilt from the application state independently of the name being typed.
 */
#include "app/screens/focus/new_focus.h"

#include "app/kit/fields/reserved_name_check.h"
#include "app/l10n/lang.h"
#include "app/screens/focus/focus_texts.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"

#include <algorithm>

namespace velkani {

NewFocusController::NewFocusController(QObject* parent) : QAbstractListModel(parent)
{
    rebuild();
}

int NewFocusController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : collectionCount();
}

QVariant NewFocusController::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case ContactIdRole:
        return row.contactId;
    case TitleRole:
        return row.title;
    case CountRole:
        return row.count;
    default:
        return {};
    }
}

QHash<int, QByteArray> NewFocusController::roleNames() const
{
    return { { ContactIdRole, "contactId" }, { TitleRole, "title" }, { CountRole, "count" } };
}

void NewFocusController::setName(const QString& name)
{
    // Writing back the same text must not clear an error that still applies to it.
    if (name == m_name)
        return;
    m_name = name;
    m_error.clear();
    Q_EMIT changed();
}

void NewFocusController::setError(QString error)
{
    m_error = std::move(error);
    Q_EMIT changed();
}

void NewFocusController::create(QQuickItem* page)
{
    // run() raises the flag before its first wait, so it is already set when create() returns and
    // a second tap cannot start another creation.
    if (m_busy)
        return;
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        setError(tx(QStringLiteral("Give the Focus a name.")));
        return;
    }
    if (const std::optional<QString> refusal = reservedNameRefusal(QStringLiteral("Focus name"), name)) {
        setError(tx(*refusal));
        return;
    }
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // Compares nicknames rather than display labels, trimmed and lower-cased on both sides: typing
    // " Recipes " is refused when "recipes" exists.
    const QString lower = name.toLower();
    for (const Conversation& focus : state->messages().focusConversations()) {
        if (focus.contact().nickname().trimmed().toLower() == lower) {
            setError(tx(QStringLiteral("You already have a Focus called {0}.")).replace(QStringLiteral("{0}"), name));
            return;
        }
    }
    // The trimmed name is what gets created, not the text as typed.
    run(page, name);
}

void NewFocusController::open(QQuickItem* page, const QString& contactId)
{
    HomeRoutes::instance()->replaceWithConversation(page, contactId);
}

QCoro::Task<> NewFocusController::run(QPointer<QQuickItem> page, QString name)
{
    // create() has just found a state and nothing has been awaited since, so the pointer is used
    // below without another check.
    QPointer<AppState> state = AppScope::instance().state();
    // The controller can be destroyed during the wait, so members are reached through this guard
    // afterwards instead of through `this`.
    QPointer<NewFocusController> self = this;
    m_busy = true;
    Q_EMIT changed();
    auto creating = state->messages().createFocus(std::move(name));
    const std::optional<Conversation> created = co_await std::move(creating);
    // The page may have gone while the state worked.
    if (!self || !page)
        co_return;
    // Busy ends whether or not a Focus came back, so after a failure the user can press create
    // again with the name still in place.
    self->m_busy = false;
    Q_EMIT self->changed();
    if (created)
        HomeRoutes::instance()->replaceWithConversation(page, created->contact().id());
}

void NewFocusController::rebuild()
{
    beginResetModel();
    m_rows.clear();
    // Passing rebuild() along ties the rows to later state notifications; without a state the list
    // is empty.
    if (AppState* state = AppScope::maybeOf(this, &NewFocusController::rebuild)) {
        for (const Conversation& focus : state->messages().focusConversations())
            m_rows.push_back({ focus.contact().id(), state->contacts().contactDisplay(focus),
                focus.contact().nickname().toLower(), focusMessageCount(focus) });
    }
    // Sorts by the lower-cased nickname, so "apple" comes before "Banana". Being stable, the sort
    // leaves collections with equal names in the state's order.
    std::ranges::stable_sort(m_rows, {}, &Row::sortKey);
    endResetModel();
    Q_EMIT changed();
}

} // namespace velkani
