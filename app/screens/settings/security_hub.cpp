/*
 * Mirrors the security settings, the protected-chat counts and the recovery-key pieces into
 * members that QML reads. The rebuild method gathers the raw values, has the static text functions
 * word them, and signals only when a shown value differs. The switch setters all go through one
 * coroutine that writes to the state and leaves the members for the next rebuild.
 */
#include "app/screens/settings/security_hub.h"

#include "app/diag/event_log.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/prefs/prefs_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

SecurityHubController::SecurityHubController(QObject* parent) : QObject(parent)
{
    rebuild();
}

QString SecurityHubController::protectionSummaryFor(int counted, int protectedCount, bool protectDefault)
{
    // Must come first: with no chats both counts are 0 and therefore equal, so with the default on
    // the next check would claim protection for all chats.
    if (counted == 0)
        return protectDefault ? u"New chats will be protected"_s
                              : u"Protect chats from the chat menu, or all at once here"_s;
    // Needs the default as well as every counted chat. With 5 of 5 chats protected and the default
    // off, the text falls through to "On for 5 of 5 chats", because new chats would not be
    // covered.
    if (protectedCount == counted && protectDefault)
        return u"On for all chats \u2014 new chats protected too"_s;
    if (protectedCount > 0)
        return u"On for %1 of %2 chats"_s.arg(protectedCount).arg(counted);
    return u"Off \u2014 protect individual chats from the chat menu"_s;
}

QString SecurityHubController::trustedSubtitleFor(int holders, int needed)
{
    if (holders == 0)
        return u"Split a recovery key between people you trust \u2014 any 2 of them can help you back in"_s;
    // With 3 holders and 2 needed this reads "3 people hold a piece · any 2 bring you back".
    return u"%1 people hold a piece \u00b7 any %2 bring you back"_s.arg(holders).arg(needed);
}

QString SecurityHubController::heldSubtitleFor(int people)
{
    if (people == 1)
        return u"For 1 person \u2014 show or send a piece when they need it"_s;
    return u"For %1 people \u2014 show or send a piece when they need it"_s.arg(people);
}

void SecurityHubController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &SecurityHubController::rebuild);
    int counted = 0;
    int protectedCount = 0;
    if (const QList<Conversation>* chats = state ? state->loadedConversations() : nullptr) {
        for (const Conversation& chat : *chats) {
            const Contact& contact = chat.contact();
            // Skipped before either count goes up, so the protected number can never exceed the
            // total. Of four loaded chats with one group among them, at most three are counted.
            if (contact.isGroup() || !contact.accountId())
                continue;
            ++counted;
            protectedCount += state->contacts().isProtectedByMe(contact.accountId()) ? 1 : 0;
        }
    }
    // Without a state, default protection reads as off and the three other switches as on, like
    // the members' initial values. The fallback of 2 needed people is not displayed then, since
    // zero holders selects the offer text.
    const bool protectDefault = state && state->settings().privacy.protectDefault;
    const bool blur = !state || state->settings().safety.blur;
    const bool nudge = !state || state->settings().safety.nudge;
    const bool confirm = !state || state->settings().chat.confirmDeletes;
    const int holders = state ? int(state->backup().shares().holders().size()) : 0;
    const int needed = state ? state->backup().shares().threshold() : 2;
    const int held = state ? int(state->backup().shares().heldShares().size()) : 0;
    const QString summary = protectionSummaryFor(counted, protectedCount, protectDefault);
    const QString trusted = trustedSubtitleFor(holders, needed);
    const QString heldText = heldSubtitleFor(held);
    // The holder and threshold numbers have no members of their own; a change in them is noticed
    // through the trusted-contacts text.
    if (protectDefault == m_protectDefault && summary == m_protectionSummary && blur == m_safetyBlur
        && nudge == m_safetyNudge && confirm == m_confirmDeletes && trusted == m_trustedSubtitle && held == m_heldCount
        && heldText == m_heldSubtitle)
        return;
    m_protectDefault = protectDefault;
    m_protectionSummary = summary;
    m_safetyBlur = blur;
    m_safetyNudge = nudge;
    m_confirmDeletes = confirm;
    m_trustedSubtitle = trusted;
    m_heldCount = held;
    m_heldSubtitle = heldText;
    Q_EMIT changed();
}

void SecurityHubController::setProtectAll(bool on)
{
    save(Switch::protectAll, on);
}

void SecurityHubController::setSafetyBlur(bool on)
{
    save(Switch::safetyBlur, on);
}

void SecurityHubController::setSafetyNudge(bool on)
{
    save(Switch::safetyNudge, on);
}

void SecurityHubController::setConfirmDeletes(bool on)
{
    save(Switch::confirmDeletes, on);
}

// Static, so a save that is still running does not depend on the hub staying open.
QCoro::Task<> SecurityHubController::save(Switch which, bool on)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        // The lambda picks the setter and returns its task before the await, so its references to
        // the locals are used only while it runs. Protection goes through the contacts family, the
        // other switches through the preferences.
        QCoro::Task<> saving = [&] {
            switch (which) {
            case Switch::protectAll:
                return state->contacts().setProtectAll(on);
            case Switch::safetyBlur:
                return state->prefs().setSafetyBlur(on);
            case Switch::safetyNudge:
                return state->prefs().setSafetyNudge(on);
            case Switch::confirmDeletes:
                // Leaves the switch for the return below it, which gives the lambda a return value
                // on every path.
                break;
            }
            return state->prefs().setConfirmDeletes(on);
        }();
        co_await std::move(saving);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"security_switch", error);
    }
}

} // namespace velkani
