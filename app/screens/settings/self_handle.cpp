/*
 * Gives a handle editor its save function, which passes the typed text to the account's handle
 * setter and returns the setter's answer.
 */
#include "app/screens/settings/self_handle.h"

#include "app/kit/accounts/inline_handle_edit.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

namespace velkani {

void SelfHandle::bind(QObject* edit)
{
    auto* editor = qobject_cast<InlineHandleEdit*>(edit);
    if (!editor)
        return;
    // Captures nothing, since it runs long after bind has returned; the state is looked up at each
    // save.
    editor->setSave([](QString text) -> QCoro::Task<std::optional<QString>> {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return std::nullopt;
        auto saving = state->account().setHandle(std::move(text));
        co_return co_await std::move(saving);
    });
}

} // namespace velkani
