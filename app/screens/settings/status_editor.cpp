/*
 * Takes a snapshot of the own status and its history when constructed, and sends changes back
 * through the own-account state. The suggestions are derived from the filtered history, so that is
 * worked out first. Saving and clearing share one static coroutine, which holds nothing of the
 * controller and can finish after the sheet is gone. The snapshot is not updated by a save.
 */
#include "app/screens/settings/status_editor.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/own_account/own_profile.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

StatusEditorController::StatusEditorController(QObject* parent) : QObject(parent)
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return;
    const std::optional<QString>& status = state->settings().profile.myStatus;
    // Kept apart from the text because an unset status and an empty one both give an empty
    // m_current.
    m_hasStatus = status.has_value();
    m_current = status.value_or(QString());
    m_earlier = earlierOf(state->settings().profile.myStatusPast);
    m_suggestions = suggestionsBeside(m_earlier);
}

int StatusEditorController::maxLength()
{
    return int(OwnProfile::kStatusLength);
}

QStringList StatusEditorController::earlierOf(const QStringList& history)
{
    QStringList earlier;
    // Trimming serves the test only; a kept entry retains its own spaces.
    for (const QString& entry : history)
        if (!entry.trimmed().isEmpty())
            earlier.append(entry);
    return earlier;
}

QStringList StatusEditorController::suggestionsBeside(const QStringList& earlier)
{
    static const QStringList all { u"Right now busy, catch up later"_s, u"Text only, can't take calls"_s,
        u"Heads down \u2014 replies will be slow"_s, u"On the road, back tonight"_s, u"Free to talk"_s,
        u"In meetings all day"_s, u"Do not disturb unless urgent"_s, u"Away from my phone"_s };
    QStringList left;
    // The comparison is exact, including case and spaces: "Free to talk" in the history removes
    // that suggestion, "free to talk" does not.
    for (const QString& suggestion : all)
        if (!earlier.contains(suggestion))
            left.append(suggestion);
    return left;
}

void StatusEditorController::save(QQuickItem* context, const QString& text)
{
    store(context, text, u"Aham updated"_s, u"success"_s);
}

void StatusEditorController::clear(QQuickItem* context)
{
    store(context, std::nullopt, u"Aham cleared"_s, u"info"_s);
}

// Everything is held by value or by guarded pointer, since the caller's arguments may be gone when
// the coroutine resumes.
QCoro::Task<> StatusEditorController::store(
    QPointer<QQuickItem> context, std::optional<QString> text, QString notice, QString kind)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        // The notice area is taken now: the sheet that asked closes meanwhile.
        const QPointer<QQuickItem> messenger = context ? NoticeSlot::messengerOf(context) : nullptr;
        auto storing = state->ownAccount().setMyStatus(std::move(text));
        co_await std::move(storing);
        if (messenger)
            NoticeSlot::instance()->messengerBrandSnack(messenger, notice, kind);
    } catch (const std::exception& error) {
        // A failed store is only logged; the exception skips the notice, so success is not
        // claimed.
        EventLog::instance().logError(u"set_status", error);
    }
}

} // namespace velkani
