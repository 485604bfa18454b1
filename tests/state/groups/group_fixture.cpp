/*
 * Connects the real group metadata, adoption, control and inbound classes to the state of one
 * test, with callbacks in place of the rest of the app. Messages enter through adopt(), which goes
 * straight to the adoption step, or through receive(), which parses a payload and passes it to the
 * inbound handler. Both work on the same conversation list, store and handles, and tests read the
 * outcome from memory and from the store separately. Sends, receipts, notifications and blob
 * requests are recorded for the tests to compare. SetUp() builds the objects in order of
 * dependence, since the later ones take references to the earlier ones.
 */
#include "tests/state/groups/group_fixture.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/data/velkani_storage.h"
#include "app/state/media/profile_pictures.h"
#include "tests/support/await.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

QString keyText(const PublicKey32& key)
{
    return base64(ByteView(key.data(), key.size()));
}

} // namespace

GroupTest::GroupTest() = default;

void GroupTest::SetUp()
{
    SessionLayerTest::SetUp();
    // The file store follows this test's private folder.
    VelkaniStorage::instance().reset();
    VelkaniStorage::instance().init();
    // Works on the fixture's own m_handles, so a handle learned during adoption shows up where the
    // tests and the notices look for it.
    m_learning
        = std::make_unique<EnvelopeLearning>(layer().context, layer().keys, layer().routing, m_handles, m_statuses);
    GroupMetaSources sources;
    sources.settings = m_settings;
    sources.ownAccountId = [this]() -> std::optional<QString> { return m_me.id; };
    sources.ownHandle = [] { return std::optional<QString>(u"me_handle"_s); };
    // Looks in three places in turn: the user's identity, the members made by member(), then the
    // keys the session layer has learned. The first two let a test sign as an account it just made
    // up without publishing a key for it.
    sources.signingKey = [this](const QString& account) -> std::optional<QString> {
        if (account == m_me.id)
            return keyText(m_me.identity->signingKey());
        for (const auto& [name, m] : m_members) {
            if (m.id == account)
                return keyText(m.identity.signingKey());
        }
        return layer().keys.signingKey(account);
    };
    // Hands the key to layer().keys, the last place signingKey looks, and returns nothing itself.
    // The account comes by value because the coroutine still needs it after its first co_await,
    // when a caller's string may be gone.
    sources.fetchSigningKey = [this](QString account) -> QCoro::Task<> {
        const Json bundle = co_await api().fetchBundle(account);
        co_await layer().keys.learnSigningKey(account, qstr(bundle.at("signing_key").get<std::string>()));
    };
    sources.relayConnected = [this] { return m_relayConnected; };
    // Records the message instead of sending it. The co_return is needed although nothing is
    // awaited: it is what makes the lambda a coroutine that can return a Task.
    sources.fanOutMany = [this](QStringList to, Json payload, QString wake) -> QCoro::Task<> {
        m_sent.push_back({ std::move(to), std::move(payload), std::move(wake) });
        co_return;
    };
    m_metadata = std::make_unique<GroupMetadata>(std::move(sources));

    GroupAdoptionSources adoption;
    adoption.settings = m_settings;
    adoption.ownAccountId = [this]() -> std::optional<QString> { return m_me.id; };
    // Gives null until m_conversationsLoaded is set, so a test can let a version arrive before the
    // list is there. The control and inbound callbacks below hand out the list regardless of that
    // flag.
    adoption.conversations
        = [this]() -> QList<Conversation>* { return m_conversationsLoaded ? &m_conversations : nullptr; };
    adoption.store = [this] { return &m_store; };
    adoption.handles = [this]() -> const std::map<QString, QString>& { return m_handles; };
    adoption.learnHandle = [this](QString account, QString handle) {
        return m_learning->learnHandle(std::move(account), std::move(handle), false);
    };
    adoption.relayToken = [this]() -> std::optional<QString> { return m_me.token; };
    adoption.downloadBlob = [this](QString token, QString blobId) -> QCoro::Task<BlobDownload> {
        // Noted before the request is made, so a download that fails is in the list as well.
        m_blobDownloads.append(blobId);
        BlobDownload blob = co_await api().downloadBlob(std::move(token), std::move(blobId));
        co_return blob;
    };
    adoption.sealPicture = [this](QString name, QByteArray bytes) {
        return ProfilePictures(m_settings).seal(std::move(name), std::move(bytes));
    };
    adoption.insertSystemNotice
        = [this](Conversation& chat, const QString& text) { return m_placement.insertSystemNotice(chat, text); };
    adoption.notify = [this] { ++m_notified; };
    m_adoption = std::make_unique<GroupAdoption>(std::move(adoption), *m_metadata, m_echo);

    ControlContext controls;
    controls.store = [this] { return &m_store; };
    controls.ownAccountId = [this]() -> std::optional<QString> { return m_me.id; };
    controls.conversations = [this]() -> QList<Conversation>* { return &m_conversations; };
    // The callback returns a reference, so the empty set has to be static; a local one would be
    // gone on return.
    controls.keepOriginals = []() -> const QSet<QString>& {
        static const QSet<QString> none;
        return none;
    };
    controls.notify = [this] { ++m_notified; };
    ControlSeams seams;
    // Keeps one entry per message and just for "delivered"; batches of other kinds leave no trace
    // in m_receipts.
    seams.receiptOutBatch = [this](const QString& peer, const QStringList& wires, const QString& kind) {
        if (kind == u"delivered")
            for (const QString& wire : wires)
                m_receipts.emplace_back(peer, wire);
    };
    m_controls = std::make_unique<ControlFamilies>(std::move(controls), std::move(seams), GroupControlSeams {});

    GroupInboundSources inbound;
    inbound.ownAccountId = [this]() -> std::optional<QString> { return m_me.id; };
    inbound.conversations = [this]() -> QList<Conversation>* { return &m_conversations; };
    inbound.store = [this] { return &m_store; };
    inbound.nextInboundId = [this] { return m_ids.nextInboundId(); };
    inbound.conversation
        = [this](const QString& conversationId) { return m_controls->effects.conversation(conversationId); };
    inbound.placeMessage
        = [this](Conversation& chat, Message message) { m_placement.placeMessage(chat, std::move(message)); };
    inbound.receiptOut = [this](const QString& peer, const std::optional<QString>& wire) {
        m_controls->effects.receiptOut(peer, wire);
    };
    inbound.applyGroupControl = [this](
                                    QString from, QString conversationId, Json ctl, std::optional<qint64> relayAtMs) {
        GroupControlOptions options;
        options.relayAtMs = relayAtMs;
        return m_controls->group.applyGroupControl(std::move(from), std::move(conversationId), std::move(ctl), options);
    };
    inbound.notify = [this] { ++m_notified; };
    GroupInboundSeams inboundSeams;
    inboundSeams.notifyMessage = [this](const QString& conversationId, const std::optional<QString>& preview,
                                     const QString&) { m_notifications.emplace_back(conversationId, preview); };
    m_inbound
        = std::make_unique<GroupInbound>(std::move(inbound), std::move(inboundSeams), *m_metadata, *m_adoption, m_echo);
}

void GroupTest::TearDown()
{
    // Undoes SetUp() in reverse: the file store is let go first, while the base fixture it was set
    // up on is still in place.
    VelkaniStorage::instance().reset();
    SessionLayerTest::TearDown();
}

void GroupTest::receive(const QString& from, const Json& payload, std::optional<Json> frank)
{
    // The payload is written out to bytes and read back, so the test goes through the real parser.
    // If that fails, the ASSERT leaves this function alone and the calling test runs on.
    std::optional<ReceivedPayload> read = readMessagePayload(QByteArray::fromStdString(payload.dump()), false);
    ASSERT_TRUE(read.has_value());
    await(m_inbound->handle(GroupEnvelope { from, std::move(*read), std::nullopt, std::move(frank) }));
}

GroupMember& GroupTest::member(const QString& name)
{
    GroupMember& m = m_members[name];
    // An empty id marks an entry that the lookup has just created. Later calls with the same name
    // find the id set and return the same account.
    if (m.id.isEmpty())
        m.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return m;
}

// Puts the group in place directly, without adopt(), so it has no notices and is not remembered.
// The list, the stored group and the stored contact are written together because tests compare
// memory with the store. The returned reference points into a QList and goes stale when another
// conversation is added.
Conversation& GroupTest::knownGroup(const Group& group)
{
    m_conversations.prepend(Conversation(GroupMetadata::groupContact(group), {}, 0, true, group, 0));
    await(m_store.upsertGroup(group));
    await(m_store.upsertContact(GroupMetadata::groupContact(group), 0, 0));
    return m_conversations.front();
}

Conversation* GroupTest::conversationOf(const QString& gid)
{
    return GroupMetadata::groupConvo(m_conversations, gid);
}

Json GroupTest::metaMessage(const Group& group, const QString& op, const QString& who, const VelkaniIdentity* signedBy,
    std::map<QString, QString> handles)
{
    GroupMetaChange change { op, who, std::move(handles) };
    return groupMetaMessage(group, change, signedBy);
}

Json GroupTest::metaMessage(const Group& group, const QString& op, GroupMember& who, std::map<QString, QString> handles)
{
    return metaMessage(group, op, who.id, &who.identity, std::move(handles));
}

// `from` is who delivers the message and may differ from its signer. Id and epoch are read from
// the outer "grp" part, so a test can alter them without touching the signed "grp_meta". A message
// without "sig" is passed on as having no signature.
void GroupTest::adopt(const QString& from, const Json& message)
{
    std::optional<QString> sig;
    if (message.contains("sig"))
        sig = qstr(message["sig"].get<std::string>());
    await(m_adoption->adopt(from, qstr(message["grp"]["id"].get<std::string>()), message["grp"]["e"].get<qint64>(),
        message["grp_meta"], sig));
}

// Reads the open conversation. An unknown group gives an empty list, the same as a group without
// notices, so a test that must tell them apart also has to check conversationOf().
QStringList GroupTest::notices(const QString& gid)
{
    QStringList texts;
    if (Conversation* conversation = conversationOf(gid)) {
        for (const Message& m : conversation->messages()) {
            if (m.system())
                texts.append(m.text());
        }
    }
    return texts;
}

// Reads the same texts from the store, which shows a notice that was displayed but not saved, or
// the reverse.
QStringList GroupTest::storedNotices(const QString& gid)
{
    QStringList texts;
    for (const Message& m : await(m_store.loadAllMessages(Group::convIdFor(gid)))) {
        if (m.system())
            texts.append(m.text());
    }
    return texts;
}

std::optional<Group> GroupTest::storedGroup(const QString& gid)
{
    const QMap<QString, Group> groups = await(m_store.loadGroups());
    const auto it = groups.find(gid);
    return it == groups.end() ? std::nullopt : std::optional<Group>(*it);
}

} // namespace velkani::test
