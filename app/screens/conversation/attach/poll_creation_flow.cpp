/*
 * Runs the poll from the attach row to the send: it checks that the chat allows one, lets a form
 * be filled, and hands the confirmed texts to the messages state. The PollForm lives in
 * attachPoll's coroutine frame, so it outlasts the sheet that edits it and is freed when the flow
 * ends. The chat is checked both before the sheet and after it, because it may change while the
 * sheet is open.
 */
#include "app/screens/conversation/attach/poll_creation_flow.h"

#include "app/kit/sheets/form_submit.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/attach/poll_form.h"
#include "app/state/app_state.h"
#include "app/state/messages/messages_family.h"

#include <QQuickItem>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The kit's form sheet with the poll's fields; its confirm runs the form's check.
QCoro::Task<bool> pollSheet(QQuickItem* over, PollForm* form)
{
    QObject* route = openRoute(over, QUrl(u"qrc:/qt/qml/Velkani/Screens/conversation/PollCreationSheet.qml"_s),
        { { u"poll"_s, QVariant::fromValue(form) } });
    if (auto* submit = route ? route->property("form").value<FormSubmit*>() : nullptr) {
        // The step keeps only a guarded pointer, since the form belongs to attachPoll and not to
        // the sheet. A sentence returned by check() keeps the sheet open.
        submit->setStep([form = QPointer<PollForm>(form)]() -> QCoro::Task<std::optional<QString>> {
            co_return form ? form->check() : std::nullopt;
        });
    }
    auto closing = routeClosed(route);
    const QVariant value = co_await std::move(closing);
    // A sheet closed without a value gives an invalid QVariant, which is not equal to true and so
    // counts as cancelled.
    co_return value == QVariant(true);
}

} // namespace

bool PollCreationFlow::allowed() const
{
    const Conversation* c = conversation();
    AppState* s = state();
    // The group is tested before it is dereferenced below; a one-to-one chat stops here.
    if (!c || !s || !c->group())
        return false;
    const Group& group = *c->group();
    return !group.ended() && s->messages().canCreatePoll(group);
}

QCoro::Task<> PollCreationFlow::attachPoll()
{
    const QPointer<PollCreationFlow> self = this;
    const QString id = contactId();
    if (!alive(id))
        co_return;
    if (!allowed()) {
        showError(kNotAllowed);
        co_return;
    }
    const auto form = std::make_unique<PollForm>();
    // A replaced fillForm stands in for the whole sheet, including the check that pollSheet
    // attaches to its confirm.
    auto filling = fillForm ? fillForm(form.get()) : pollSheet(page(), form.get());
    const bool confirmed = co_await std::move(filling);
    // self comes first: alive(), conversation() and state() are members and must not be called
    // once the flow is destroyed.
    if (!self || !confirmed || !alive(id))
        co_return;
    // Read again after the sheet and copied, so the poll is built from the group as it is now and
    // not as it was when the sheet opened.
    const Conversation chatNow = *conversation();
    auto creating = state()->messages().createGroupPoll(
        chatNow, form->question(), form->options(), form->anonymous(), form->name());
    co_await std::move(creating);
}

} // namespace velkani
