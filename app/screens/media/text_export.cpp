/*
 * Saves a text through the state and reports the outcome over the calling screen. A screen closed
 * meanwhile loses only the notice, not the saved file.
 */
#include "app/screens/media/text_export.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"

#include <QPointer>

namespace velkani {

QCoro::Task<> exportTextToDevice(
    QQuickItem* context, AppState* state, QString fileName, QString text, QString failureText)
{
    // The raw pointer may dangle after the wait, so only this guarded one is used from then on.
    const QPointer<QQuickItem> from = context;
    if (!state)
        co_return;
    auto saving = state->chats().exportTextToDownloads(std::move(fileName), std::move(text));
    const std::optional<QString> path = co_await std::move(saving);
    if (!from)
        co_return;
    if (path)
        NoticeSlot::instance()->show(from, QStringLiteral("Saved to Downloads"), QStringLiteral("success"));
    else
        NoticeSlot::instance()->show(from, failureText, QStringLiteral("error"));
}

} // namespace velkani
