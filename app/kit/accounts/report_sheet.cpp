/*
 * Turns the sheet's inputs into a reported account and, on a tapped reason, into a block plus an
 * optional upload. The setters for the contact and the member run rebuild(), which derives
 * m_reported and m_group from the conversation in the app state and signals only when one of them
 * differs. report() copies what it needs into locals, asks the sheet to close, blocks the account
 * and, with the switch on, hands the copies to the sendReport() coroutine, which does not touch
 * the controller. reportDoneText() words the outcome for the notice.
 */
#include "app/kit/accounts/report_sheet.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/safety/safety_family.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

struct Reason {
    QString code; // what the logs carry
    QString text; // what is reported
};

// Built on the first call and kept for the life of the process, so the iterator that report()
// takes into it stays valid.
const QList<Reason>& reasonList()
{
    static const QList<Reason> list { { u"spam"_s, u"Spam or scam"_s },
        { u"harassment"_s, u"Harassment or bullying"_s }, { u"inappropriate"_s, u"Inappropriate content"_s },
        { u"impersonation"_s, u"Impersonation"_s }, { u"other"_s, u"Something else"_s } };
    return list;
}

// Starts with a space because it is appended to a finished sentence in switchSubtitle().
const QString kKept
    = u" Velkani keeps it 90 days in a separate reports store, not on the relay. We’ll also block this :Handle."_s;

// Takes everything by value because the coroutine can still be waiting after report() has returned
// and the sheet is gone.
QCoro::Task<> sendReport(QPointer<QQuickItem> messenger, QPointer<AppState> state, Conversation conversation,
    QString reason, std::optional<QString> member, std::optional<QSet<QString>> picked)
{
    std::optional<AbuseReportResult> result;
    try {
        auto sending = state->safety().sendAbuseReport(
            std::move(conversation), std::move(reason), std::move(member), std::move(picked));
        result = co_await std::move(sending);
    } catch (const std::exception&) {
        // An exception ends up as an empty result, which reportDoneText() words as a report that
        // did not arrive; the block made beforehand stands.
        result.reset();
    }
    // Checked after the await, since the item may have been destroyed while the report was on its
    // way; the outcome is then dropped silently.
    if (messenger)
        NoticeSlot::instance()->messengerBrandSnack(
            messenger, ReportSheetController::reportDoneText(result), result ? u"success"_s : u"error"_s);
}

} // namespace

ReportSheetController::ReportSheetController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void ReportSheetController::setContactId(const QString& id)
{
    if (m_contactId == id)
        return;
    m_contactId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void ReportSheetController::setMember(const QString& id)
{
    if (m_member == id)
        return;
    m_member = id;
    Q_EMIT inputsChanged();
    rebuild();
}

// The selection does not affect who is reported, so there is no rebuild(); `changed` is still
// needed because the switch's title and subtitle depend on it.
void ReportSheetController::setPicked(const QStringList& ids)
{
    if (m_picked == ids)
        return;
    m_picked = ids;
    Q_EMIT inputsChanged();
    Q_EMIT changed();
}

void ReportSheetController::setSendMessages(bool on)
{
    if (m_sendMessages == on)
        return;
    m_sendMessages = on;
    Q_EMIT changed();
}

// Leaves the reported id empty, and so opens() false, when there is no state, no loaded
// conversation, no member set in a group or no account id on the contact. Both derived values are
// compared before they are stored, so repeated runs with the same outcome stay silent.
void ReportSheetController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &ReportSheetController::rebuild);
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    const bool group = conversation && conversation->group();
    QString reported;
    if (conversation)
        reported = group ? m_member : conversation->contact().accountId().value_or(QString());
    if (reported == m_reported && group == m_group)
        return;
    m_reported = reported;
    m_group = group;
    Q_EMIT changed();
}

// A selection takes precedence over the kind of chat: 3 picked messages give "Send the 3 selected
// messages to Velkani" in a group as well as in a single chat. Only with none picked does `group`
// decide.
QString ReportSheetController::switchTitleFor(bool group, qsizetype picked)
{
    if (picked == 1)
        return u"Send the selected message to Velkani"_s;
    if (picked > 1)
        return u"Send the %1 selected messages to Velkani"_s.arg(picked);
    return group ? u"Send their messages in this group to Velkani"_s : u"Send this chat to Velkani"_s;
}

QString ReportSheetController::switchTitle() const
{
    return switchTitleFor(m_group, m_picked.size());
}

// The order of the checks matters: with the switch off nothing is sent, whatever is picked, and a
// selection overrides the group and whole-chat wording just as it does in switchTitleFor().
QString ReportSheetController::switchSubtitle() const
{
    if (!m_sendMessages)
        return u"The report stays on your device. We’ll also block this :Handle."_s;
    if (!m_picked.isEmpty())
        return u"Only what you picked goes: their messages with proof that they sent them where their app gave one, "
               u"yours as context."_s
            + kKept;
    if (m_group)
        return u"Everything they sent in this group goes (the newest 2,000), with proof that they sent it where their "
               u"app gave one. Other members’ messages are not sent."_s
            + kKept;
    return u"The whole chat goes (the newest 2,000 messages): theirs with proof that they sent them where their app "
           u"gave one, yours as context."_s
        + kKept;
}

QVariantList ReportSheetController::reasons()
{
    QVariantList out;
    for (const Reason& reason : reasonList())
        out.append(QVariantMap { { u"code"_s, reason.code }, { u"text"_s, reason.text } });
    return out;
}

// Does nothing without a loaded conversation, with nobody to report, for an unknown code or on a
// second call. The block comes before the upload, so it does not depend on the upload's outcome.
void ReportSheetController::report(QQuickItem* from, const QString& code)
{
    AppState* state = AppScope::instance().state();
    const Conversation* shown = state ? state->loadedConversation(m_contactId) : nullptr;
    auto reason
        = std::find_if(reasonList().begin(), reasonList().end(), [&code](const Reason& r) { return r.code == code; });
    // A closing sheet takes no further taps.
    if (!shown || m_reported.isEmpty() || reason == reasonList().end() || m_done)
        return;
    // Nothing sets this back to false, so one controller reports at most once.
    m_done = true;
    // Taken before the sheet closes: the notice shows over what opened it.
    const QPointer<QQuickItem> messenger = NoticeSlot::messengerOf(from);
    // Conversation, account and switch are copied before closeRequested and the block, because
    // handlers of either may change the controller's inputs or the state that `shown` points into.
    const Conversation conversation = *shown;
    const QString reported = m_reported;
    const bool send = m_sendMessages;
    std::optional<QString> member;
    if (m_group)
        member = m_member;
    // An empty selection is passed as no set at all rather than as an empty set, which keeps
    // "nothing picked" apart from "send none of them".
    std::optional<QSet<QString>> picked;
    if (!m_picked.isEmpty())
        picked = QSet<QString>(m_picked.begin(), m_picked.end());
    Q_EMIT closeRequested();
    // Blocked whatever the switch says; the log carries the code only.
    state->safety().reportContact(reported, reason->code);
    if (!send) {
        if (messenger)
            NoticeSlot::instance()->messengerBrandSnack(messenger, u"Reported and blocked."_s, u"success"_s);
        return;
    }
    // The coroutine starts right away and runs on although its task is dropped here.
    sendReport(messenger, state, conversation, reason->text, member, picked);
}

// The checks build on each other. A total of 0 must go first, because 0 verified of 0 would
// otherwise count as all verified. After that, 3 verified of 5 gives "received 5 messages, 3 with
// proof", 4 of 4 gives "4 verified messages", and 0 of 5 falls through to the last wording.
QString ReportSheetController::reportDoneText(const std::optional<AbuseReportResult>& result)
{
    if (!result)
        return u"Blocked. The report could not reach Velkani, so it stays on this device."_s;
    const int total = result->total;
    const int verified = result->verified;
    if (total == 0)
        return u"Reported and blocked. There were no messages here to send."_s;
    if (!result->kept)
        return u"Reported and blocked. Velkani could not verify their messages, so it kept none."_s;
    if (verified > 0 && verified != total)
        return u"Reported and blocked. Velkani received %1 messages, %2 with proof that they sent them."_s.arg(total)
            .arg(verified);
    if (verified == total)
        return total == 1 ? u"Reported and blocked. Velkani received 1 verified message."_s
                          : u"Reported and blocked. Velkani received %1 verified messages."_s.arg(verified);
    return total == 1
        ? u"Reported and blocked. Velkani received 1 message, without proof that they sent it."_s
        : u"Reported and blocked. Velkani received %1 messages, none with proof that they sent them."_s.arg(total);
}

} // namespace velkani
