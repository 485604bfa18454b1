/*
 * Sets up everything the control handlers touch and lets a test read back what they did. SetUp
 * opens the encrypted store, puts a one-to-one chat and a group both in memory and in the store,
 * then builds the effects, the typing timers and the group controls on top. The handlers reach the
 * fixture through two kinds of lambdas: the context hands out its live store and lists, while the
 * seams turn calls into strings or counters. A test feeds a control to m_effects or m_group and
 * then compares those records, the loaded messages and the stored rows. TearDown undoes the setup
 * in reverse, because the handlers refer to each other and to the store.
 */
#pragma once

// Control tests: the real encrypted message database in a private folder,
// the manual clock, conversations in memory as the state holds them, and
// every seam of the control families recorded.

#include "app/data/db/cipher_library.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/desktop/notification_backend.h"
#include "app/desktop/push_service.h"
#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/stored_control_effects.h"
#include "app/state/inbound/typing_timers.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/manual_clock.h"

#include <memory>
#include <vector>

namespace velkani::test {

// Cy is in neither conversation that SetUp makes, so this id can stand for an outsider. The first
// three characters of each id differ, which keeps the labels from groupSeams() distinct.
inline const QString kMe = QStringLiteral("me-000001");
inline const QString kAna = QStringLiteral("ana-000001");
inline const QString kBo = QStringLiteral("bo-0000001");
inline const QString kCy = QStringLiteral("cy-0000001");
// The one-to-one chat with Ana, and the group of the user, Ana and Bo
// (Ana its admin).
inline const QString kChat = QStringLiteral("c-ana");
inline const QString kGroupId = QStringLiteral("grp1");
// Has to equal Group::convIdFor(kGroupId), which SetUp uses for the contact, because chat()
// compares the ids exactly.
inline const QString kGroupChat = QStringLiteral("g:grp1");

// Keeps the ids of the notifications it is asked to close.
class ClosedNotifications : public NotificationBackend {
public:
    QCoro::Task<> init() override { co_return; }
    QCoro::Task<> show(NotifyRequest) override { co_return; }
    QCoro::Task<> cancel(int id) override
    {
        // Ids are kept in call order and repeats are not merged, so a test also sees a
        // notification closed twice.
        cancelled.push_back(id);
        co_return;
    }
    std::vector<int> cancelled;
};

// A message `from` sent, and one of the user's own, delivered.
inline Message incoming(const QString& id, const QString& wire, const QString& text, const QString& from, qint64 t)
{
    Message m(id, false, text, t);
    m.setWireId(wire);
    m.setSenderId(from);
    return m;
}

inline Message own(const QString& id, const QString& wire, const QString& text, qint64 t)
{
    Message m(id, true, text, t);
    m.setWireId(wire);
    // An own message carries the user's account as its sender too, and starts as delivered so that
    // a later receipt has a status to move on from.
    m.setSenderId(kMe);
    m.setStatus(MessageStatus::delivered);
    return m;
}

class ControlsTest : public StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs;
        // that is why it has to cope with handlers that were never built.
        ASSERT_TRUE(ensureCipherLibrary());
        VelkaniStorage::instance().init(false);
        // The fixed key is an x'..' literal of 64 hex digits, which makes 32 bytes. The open
        // call's own result is not looked at, so the next line asserts that the store is open.
        await(m_messages.open(QStringLiteral("x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'")));
        ASSERT_TRUE(m_messages.isOpen());
        PushService::useBackend(m_notifications);
        m_conversations.append(
            Conversation(Contact(kChat, QStringLiteral("Ana"), QStringLiteral("ana"), false, kAna), {}));
        // The group starts at epoch 3 with Ana as its only admin, so the user is an ordinary
        // member here.
        m_conversations.append(
            Conversation(Contact(Group::convIdFor(kGroupId), QStringLiteral("Trio"), QStringLiteral("group:grp1")), {},
                0, true, Group(kGroupId, QStringLiteral("Trio"), { kMe, kAna, kBo }, { kAna }, 3, kAna)));
        // The contacts go into the store as well, so that memory and database start out with the
        // same two chats.
        for (const Conversation& c : m_conversations)
            ASSERT_TRUE(await(m_messages.upsertContact(c.contact())));
        // GroupControls takes the effects and the timers by reference, so both must exist before
        // it and outlive it.
        m_effects = std::make_unique<StoredControlEffects>(context(), seams());
        m_typing = std::make_unique<TypingTimers>(context());
        m_group = std::make_unique<GroupControls>(context(), *m_effects, *m_typing, groupSeams());
    }
    void TearDown() override
    {
        m_group.reset();
        m_typing.reset();
        m_effects.reset();
        // The store closes only after the handlers that use it are gone, and the database thread
        // is drained before the storage under it is reset.
        await(m_messages.close());
        databaseThread().drain();
        // The push service is shared by the whole process, so this fixture's backend is taken out
        // again before the next test.
        PushService::useBackend(nullptr);
        VelkaniStorage::instance().reset();
    }

    // Hands out pointers and references to the fixture's own members, not copies: what a handler
    // changes in a conversation shows up in m_conversations at once, and a test can alter
    // m_keepOriginals between two controls.
    ControlContext context()
    {
        return {
            .store = [this]() -> MessageStore* { return &m_messages; },
            .ownAccountId = [] { return std::optional(kMe); },
            .conversations = [this] { return &m_conversations; },
            .keepOriginals = [this]() -> const QSet<QString>& { return m_keepOriginals; },
            .notify = [this] { ++m_notified; },
        };
    }
    // Each call becomes one line of text. A receipt of kind "k" to Ana for w1 and w2 reads
    // "ana-000001:k:w1,w2", and a retraction in her chat reads "c-ana/w1". The focus lists hold
    // the local message id instead of the wire id.
    ControlSeams seams()
    {
        return {
            .retractMessageNotification
            = [this](const QString& c, const QString& wire) { m_retracted.append(c + u'/' + wire); },
            .receiptOutBatch
            = [this](const QString& peer, const QStringList& wires,
                  const QString& kind) { m_receipts.append(peer + u':' + kind + u':' + wires.join(u',')); },
            .focusSourceGone = [this](const QString&, const Message& m) { m_focusGone.append(m.id()); },
            .focusSourceChanged = [this](const QString&, const Message& m) { m_focusChanged.append(m.id()); },
            .notifyMessage
            = [this](const QString&, const QString& preview, const QString&,
                  bool edit) { m_offered.append((edit ? QStringLiteral("edit:") : QStringLiteral("new:")) + preview); },
            // As the state closes it: through the push service, whose
            // backend here keeps what it was asked to close.
            .cancelWakeNotification = [] { return PushService::cancelById(PushService::kWakeId); },
        };
    }
    GroupControlSeams groupSeams()
    {
        // A label is a colon and the first three characters of the account: ":ana" for Ana, ":bo-"
        // for Bo. Expected notice texts depend on this.
        return {
            .senderLabel = [](const QString& account) { return u':' + account.left(3); },
            .insertNotice = [this](QString conversationId, QString text) -> QCoro::Task<> {
                m_notices.append(conversationId + u'|' + text);
                co_return;
            },
            .disappearing = [this]() -> std::map<QString, qint64>& { return m_disappearing; },
            .saveDisappearing = [this]() -> QCoro::Task<> {
                ++m_disappearingSaves;
                co_return;
            },
            .siblingGroupCallCtl =
                [this](const QString& gid, const Json& ctl, std::optional<qint64>) {
                    m_rings.append(QStringLiteral("sibling|") + gid + u'|'
                        + QString::fromStdString(ctl.value("kind", std::string())));
                },
            .ringForInvite
            = [this](QString, QString conversationId, Json ctl, std::optional<qint64> relayAtMs) -> QCoro::Task<> {
                // A missing relay time is written as -1, and a missing call id as an empty part,
                // so the line always has four parts.
                m_rings.append(QStringLiteral("ring|") + conversationId + u'|'
                    + QString::fromStdString(ctl.value("cid", std::string())) + u'|'
                    + QString::number(relayAtMs.value_or(-1)));
                co_return;
            },
            .ringOver =
                [this](const QString& gid, const QString& why, const std::optional<QString>& cid) {
                    m_rings.append(QStringLiteral("over|") + gid + u'|' + why + u'|' + cid.value_or(QString()));
                },
        };
    }

    // The reference points into m_conversations, so appending a conversation may leave it
    // dangling; look the chat up again afterwards. An unknown id throws and so fails the test.
    Conversation& chat(const QString& id)
    {
        for (Conversation& c : m_conversations)
            if (c.contact().id() == id)
                return c;
        throw std::logic_error("no such chat");
    }
    // Stores the message; `load` also puts it among the chat's loaded messages.
    void put(const QString& conversationId, const Message& m, bool load = false)
    {
        // A failed insert leaves only this helper: the message is then not loaded either, while
        // the calling test goes on with the failure recorded.
        ASSERT_TRUE(await(m_messages.insertMessage(conversationId, m)));
        if (load)
            chat(conversationId).messages().append(m);
    }
    std::optional<Json> row(const QString& conversationId, const QString& wire)
    {
        return await(m_messages.messageByWire(conversationId, wire));
    }
    std::optional<Message> stored(const QString& conversationId, const QString& wire)
    {
        // Reads from the database, so it shows what was saved and not what is loaded in memory. A
        // message without a wire id never matches.
        for (const Message& m : await(m_messages.loadAllMessages(conversationId)))
            if (m.wireId() == wire)
                return m;
        return std::nullopt;
    }

    ManualClock m_clock;
    MessageStore m_messages;
    std::shared_ptr<ClosedNotifications> m_notifications = std::make_shared<ClosedNotifications>();
    QList<Conversation> m_conversations;
    QSet<QString> m_keepOriginals;
    std::map<QString, qint64> m_disappearing;
    int m_disappearingSaves = 0;
    int m_notified = 0;
    QStringList m_retracted;
    QStringList m_receipts;
    QStringList m_focusGone;
    QStringList m_focusChanged;
    QStringList m_offered;
    QStringList m_notices;
    // What the group call signals asked of the group rings, in order.
    QStringList m_rings;
    // Declared after everything they refer to, and the group controls last, so that even plain
    // member destruction takes them down in the right order.
    std::unique_ptr<StoredControlEffects> m_effects;
    std::unique_ptr<TypingTimers> m_typing;
    std::unique_ptr<GroupControls> m_group;
};

} // namespace velkani::test
