/*
 * Keeps the sheet's summary, item number and readiness as copies that are rebuilt together, so QML
 * reads one matching set after each signal. Discarding runs as a coroutine that asks, empties the
 * queue and finishes the sheet's route.
 */
#include "app/screens/home/share_in_sheet.h"

#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/screens/home/share_in_flow.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

ShareInSheetController::ShareInSheetController(QObject* parent) : QObject(parent)
{
    // The summary is stored as translated text, so a language change has to build it again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &ShareInSheetController::rebuild);
    rebuild();
}

void ShareInSheetController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &ShareInSheetController::rebuild);
    const QList<SharedItem> items = state ? state->pendingShares() : QList<SharedItem>();
    m_summary = shareSummary(items);
    m_itemCount = int(items.size());
    m_dataReady = state && state->values().dataReady;
    Q_EMIT changed();
}

void ShareInSheetController::discard(QQuickItem* sheet)
{
    // The number is fixed at the tap, so the question names what the sheet showed then.
    auto discarding = runDiscard(sheet, m_itemCount);
    Q_UNUSED(discarding);
}

QCoro::Task<> ShareInSheetController::runDiscard(QPointer<QQuickItem> sheet, int shown)
{
    // The dialog translates its title, label and a whole body sentence.
    ConfirmArgs args { u"Discard this share?"_s,
        shown == 1 ? u"The shared item is removed from Velkani. Nothing was sent."_s
                   : tx(u"The "_s) + QString::number(shown)
                + tx(u" shared items are removed from Velkani. Nothing was sent."_s),
        u"Discard"_s, u"delete"_s };
    args.danger = true;
    // Nothing after this wait uses this object's members; the sheet is held weakly and the state
    // is looked up anew.
    auto asking = velkaniConfirm(sheet, args);
    const bool confirmed = co_await std::move(asking);
    AppState* state = AppScope::instance().state();
    if (!confirmed || !sheet || !state)
        co_return;
    state->discardShareIn();
    // An empty result means no chat was chosen.
    if (QObject* route = sheet ? KitScopes::routeOf(sheet) : nullptr)
        QMetaObject::invokeMethod(route, "finish", Q_ARG(QVariant, QVariant()));
}

} // namespace velkani
