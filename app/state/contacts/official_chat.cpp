/*
 * Sets up the built-in official chat and repairs it on later runs. run() pins the account's
 * identity, then sees to the picture, and last either creates the chat or restores its names. The
 * steps share the hooks' maps and conversation list. Pins and names are compared before they are
 * written, so a repeated run with nothing changed writes nothing. Saves to the secure store are
 * left running, while the database writes are awaited one after another.
 */
#include "app/state/contacts/official_chat.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/util/clock.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Part of the picture's file name: a new kind of picture gets a new name.
constexpr int kAvatarVersion = 7;

// The pointers lead into the list itself and hold only until it changes, so callers fetch them
// anew after a wait. A contact without an account id never matches, and more than one chat may.
QList<Conversation*> officialChats(QList<Conversation>& conversations)
{
    QList<Conversation*> found;
    for (Conversation& c : conversations) {
        if (c.contact().accountId() == OfficialAccount::accountId())
            found.append(&c);
    }
    return found;
}

} // namespace

// Each byte is mixed in before the multiplication, which wraps at 32 bits by the rules of unsigned
// arithmetic. Empty input gives "811c9dc5" and the single byte "a" gives "e40c292c".
QString officialAvatarStamp(const QByteArray& bytes)
{
    quint32 hash = 2166136261u;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xff would otherwise widen to 0xffffffff and flip
        // the upper 24 bits of the hash too.
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    // Padding with zeros keeps the length fixed: a hash of 0x2f becomes "0000002f".
    return u"%1"_s.arg(hash, 8, 16, QLatin1Char('0'));
}

// The text is built on the first call and kept for the life of the program, so the returned
// reference stays valid.
const QString& OfficialChat::welcomeText()
{
    static const QString text = QString::fromUtf16(
        u"Welcome to Velkani \u2014 the messenger that never asks who you are.\n"
        u"\n"
        u"This is the official Velkani channel. It is key-verified: your app ships with our public "
        u"key built in, so nobody can impersonate this chat \u2014 not even someone who controls "
        u"the network.\n"
        u"\n"
        u"A few things worth knowing:\n"
        u"\u2022 Every chat is end-to-end encrypted. We run the relay and still cannot read your "
        u"messages \u2014 that is the point.\n"
        u"\u2022 We hold no phone number, email, or name for you. Your recovery phrase IS your "
        u"account: written on paper it is safe, lost it is gone, and nobody \u2014 including us "
        u"\u2014 can reset it.\n"
        u"\u2022 Links you receive are never fetched in the background, so nobody learns when or "
        u"where you read.\n"
        u"\n"
        u"Ask me anything about Velkani, right here \u2014 how a feature works, what we can and "
        u"cannot see, how to stay safe. Answers come from a guide built into the app, computed on "
        u"YOUR device: your questions are not sent anywhere to be read. And anything claiming to "
        u"be Velkani anywhere else is not us.");
    return text;
}

QString OfficialChat::avatarName(const QByteArray& picture)
{
    // Both the version and the bytes go into the name, so a change to either makes ensureAvatar()
    // miss the saved path and seal the picture again.
    return u"official-velkani-v%1-"_s.arg(kAvatarVersion) + officialAvatarStamp(picture);
}

QCoro::Task<> OfficialChat::run()
{
    const LifeToken::Watch life = m_life.watch();
    if (!m_hooks.messageStore().isOpen())
        co_return;
    // Runs through without suspending, so the key, handle and verified mark are in memory before
    // the first wait.
    pinIdentity();
    auto picture = ensureAvatar();
    co_await std::move(picture);
    if (life.gone())
        co_return;
    std::optional<QList<Conversation>>& conversations = m_hooks.conversations();
    // createChat() and restoreNames() dereference the optional without testing it, so a list that
    // was never loaded becomes an empty one here.
    if (!conversations)
        conversations.emplace();
    if (officialChats(*conversations).isEmpty()) {
        auto creating = createChat();
        co_await std::move(creating);
    } else {
        auto renaming = restoreNames();
        co_await std::move(renaming);
    }
    if (!life.gone())
        m_hooks.notify();
}

// Each of the three parts is compared and saved on its own. A stored identity key that differs
// from the built-in one is overwritten, not kept. The save takes the text of the whole map, so the
// entries of other contacts are written along with the official one.
void OfficialChat::pinIdentity()
{
    const QString& official = OfficialAccount::accountId();
    auto& idKeys = m_hooks.maps().peers.idKeys;
    if (const auto it = idKeys.find(official); it == idKeys.end() || it->second != OfficialAccount::identityKey()) {
        idKeys[official] = OfficialAccount::identityKey();
        saveDetached(m_hooks.settings->savePeerIdKeys(textMapText(idKeys)));
    }
    auto& handles = m_hooks.peerHandles();
    if (const auto it = handles.find(official); it == handles.end() || it->second != kName) {
        handles[official] = kName;
        saveDetached(m_hooks.settings->savePeerHandles(textMapText(handles)));
    }
    QSet<QString>& verified = m_hooks.verified();
    if (!verified.contains(official)) {
        verified.insert(official);
        saveDetached(m_hooks.settings->saveVerified(idListText(verified)));
    }
}

QCoro::Task<> OfficialChat::ensureAvatar()
{
    const LifeToken::Watch life = m_life.watch();
    const QString official = OfficialAccount::accountId();
    try {
        QFile asset(kAvatarAsset);
        if (!asset.open(QIODevice::ReadOnly))
            co_return;
        const QByteArray bytes = asset.readAll();
        const QString name = avatarName(bytes);
        const auto& avatars = m_hooks.peerAvatars();
        // The saved value is a path with the name somewhere in it, hence contains() and not
        // equality. The file must also still exist; a path whose file was deleted leads to a new
        // sealing.
        if (const auto it = avatars.find(official);
            it != avatars.end() && it->second.contains(name) && QFileInfo::exists(it->second))
            co_return;
        auto sealing = m_hooks.sealPicture(name, bytes);
        const std::optional<QString> path = co_await std::move(sealing);
        // Without a path the earlier entry, if there is one, stays as it was.
        if (!path || life.gone())
            co_return;
        std::map<QString, QString>& stored = m_hooks.peerAvatars();
        stored[official] = *path;
        saveDetached(m_hooks.settings->savePeerAvatars(textMapText(stored)));
        m_hooks.notify();
    } catch (const std::exception&) {
        // The chat is seeded without a picture.
    }
}

// The chat enters the list before anything is written, so it is there while the writes run. The
// contact's row is stored ahead of the message, which refers to it by contact id. The unread count
// of 1 is given to both the list and the row, so that the two agree.
QCoro::Task<> OfficialChat::createChat()
{
    const LifeToken::Watch life = m_life.watch();
    const qint64 now = Clock::instance().nowMs();
    Message welcome(kWelcomeId, false, welcomeText(), now);
    welcome.setStatus(MessageStatus::read);
    const Contact contact(kContactId, kName, kName, false, OfficialAccount::accountId(), false);
    m_hooks.conversations()->prepend(Conversation(contact, { welcome }, 1, true, std::nullopt, now));
    MessageStore& messages = m_hooks.messageStore();
    auto storing = messages.upsertContact(contact, std::nullopt, 1);
    co_await std::move(storing);
    if (life.gone())
        co_return;
    auto inserting = messages.insertMessage(kContactId, welcome);
    co_await std::move(inserting);
    if (!life.gone())
        logState(u"lifecycle", u"official_seeded", Json::object());
}

QCoro::Task<> OfficialChat::restoreNames()
{
    const LifeToken::Watch life = m_life.watch();
    // Contact ids and unread counts first: the list may change while a write runs.
    std::vector<std::pair<Contact, int>> renames;
    for (const Conversation* c : officialChats(*m_hooks.conversations())) {
        const Contact& contact = c->contact();
        // A name the user chose is left alone; the mark is kept by contact id, so it covers just
        // that one chat.
        if (m_hooks.renamedContacts().contains(contact.id()))
            continue;
        // One differing name is enough, and both are then set. The contact here is a changed copy;
        // the one in the list is replaced in the second loop.
        if (contact.nickname() != kName || contact.handle() != kName)
            renames.emplace_back(contact.withNickname(kName).withHandle(kName), c->unread());
    }
    for (const auto& [contact, unread] : renames) {
        // Searched again for every rename, because pointers taken before the previous wait may no
        // longer be valid. The match by contact id leaves other chats of the same account
        // untouched.
        for (Conversation* c : officialChats(*m_hooks.conversations())) {
            if (c->contact().id() == contact.id())
                c->setContact(contact);
        }
        auto storing = m_hooks.messageStore().upsertContact(contact, std::nullopt, unread);
        co_await std::move(storing);
        if (life.gone())
            co_return;
        // Not through the state's log: "to" names the official name here, not an id to cut.
        EventLog::instance().log(u"lifecycle", u"official_renamed", Json { { "to", kName } });
    }
}

} // namespace velkani
