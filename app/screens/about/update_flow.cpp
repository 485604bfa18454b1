/*
 * Runs a manual update check and turns its result into at most one notice. run starts the check
 * coroutine and lets it go on by itself; check asks the gate, waits, and then reads the update
 * service to choose the notice.
 */
#include "app/screens/about/update_flow.h"

#include "app/diag/build_identity.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/net/transport/deployment.h"
#include "app/net/update/update_gate.h"
#include "app/net/update/update_service.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

QString UpdateFlow::originHost()
{
    return QUrl(Deployment::current().webOrigin).host();
}

void UpdateFlow::run(QQuickItem* context)
{
    check(context);
}

QCoro::Task<> UpdateFlow::check(QPointer<QQuickItem> context)
{
    try {
        EventLog::instance().log(u"update", u"tap");
        UpdateGate& gate = UpdateGate::instance();
        // A check already under way is not doubled; the tap only gets a notice.
        if (gate.checking()) {
            if (context)
                showVelkaniSnack(context, NoticeArgs { u"Already checking \u2014 one moment."_s });
            co_return;
        }
        auto checking = gate.check(u"manual"_s, true);
        const bool reached = co_await std::move(checking);
        // Read after the wait, when the check has had its effect. With no build pending, a reached
        // server means the running build is the latest.
        if (!context || UpdateService::instance().pendingBuild())
            co_return;
        if (reached)
            showVelkaniSnack(context,
                NoticeArgs { u"You are on the latest build ("_s + QString::number(kVelkaniBuildNumber) + u")."_s,
                    u"success"_s });
        else
            showVelkaniSnack(context,
                NoticeArgs {
                    tx(u"Could not reach "_s) + originHost() + tx(u" \u2014 check your connection and try again."_s),
                    u"error"_s });
    } catch (const std::exception& error) {
        // run drops the task, so nobody would see an exception that left this coroutine; it ends
        // in the log instead.
        EventLog::instance().logError(u"update_check", error);
    }
}

} // namespace velkani
