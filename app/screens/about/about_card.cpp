/*
 * Supplies the texts of the version card and handles its two taps. Version taps are counted in
 * m_taps and timed by m_lastTap; a long enough series switches the testing tools on through the
 * preferences, and the last steps before that show a countdown. The copy action puts the
 * attestation line for the build label on the clipboard.
 */
#include "app/screens/about/about_card.h"

#include "app/diag/build_identity.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/util/clock.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace velkani {

QString AboutCardController::versionTitle()
{
    return u"Velkani "_s + kVelkaniBuildLabel.toString();
}

QString AboutCardController::attestationSubtitle()
{
    return u"Commit "_s + buildCommitId() + u" \u00b7 "_s + toolkitName() + u' ' + toolkitVersion()
        + u" \u00b7 web rail \u00b7 tap to copy"_s;
}

QString AboutCardController::versionText()
{
    return kVelkaniVersionText.toString();
}

void AboutCardController::versionTap(QQuickItem* context)
{
    const auto now = Clock::instance().sinceEpoch();
    // The first tap has no earlier time to compare with; a gap of exactly two seconds still
    // continues the series.
    if (!m_lastTap || now - *m_lastTap > kTapGap)
        m_taps = 0;
    m_lastTap = now;
    ++m_taps;
    AppState* state = AppScope::instance().state();
    // Without app state, or with the tools already on, the tap is counted but shows and changes
    // nothing.
    if (!state || state->chats().testingTools())
        return;
    // Taps one to three leave 6, 5 and 4 and stay silent, taps four to six announce 3, 2 and 1,
    // and the seventh unlocks.
    const int remaining = kTapsToUnlock - m_taps;
    if (remaining <= 0) {
        m_taps = 0;
        // A dropped task runs on to its end.
        state->prefs().setTestingTools(true);
        EventLog::instance().log(u"ui", u"devtools_unlocked");
        showVelkaniSnack(
            context, NoticeArgs { u"Developer options unlocked \u2014 see Testing tools in Settings"_s, u"success"_s });
    } else if (remaining <= 3) {
        showVelkaniSnack(context,
            NoticeArgs { QString::number(remaining) + tx(u" more to unlock developer options"_s), u"info"_s, 900 });
    }
}

void AboutCardController::copyAttestation(QQuickItem* context)
{
    QGuiApplication::clipboard()->setText(vlkAttestationLine(kVelkaniBuildLabel));
    showVelkaniSnack(context, NoticeArgs { u"Attestation line copied"_s, u"success"_s });
}

} // namespace velkani
