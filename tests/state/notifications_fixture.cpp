/*
 * Sets up the surroundings in which message notifications are tested and reads back what reached
 * the fake service. SetUp() connects a notification backend to the private bus and hands it to
 * PushService; a test may then write further settings, and load() creates the state and fills it
 * with chats. Settings therefore have to be written before load(), and chat() works only after it.
 * Once the app has posted, settle() lets the calls arrive, and records() and notifiesOf() pick
 * them out of the bus's record.
 */
#include "tests/state/notifications_fixture.h"

#include "app/desktop/push_service.h"
#include "app/desktop/tray_icon.h"
#include "app/state/common/state_saves.h"
#include "tests/support/prerequisite.h"

#include <QDir>
#include <QGuiApplication>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

class NoTray final : public TrayIcon {
public:
    bool isAvailable() const override { return false; }
    bool install(const QString&, const std::vector<MenuItem>&) override { return false; }
    void remove() override { }
};

Conversation chatOf(const Contact& contact)
{
    QList<Message> messages;
    for (int i = 1; i <= 3; ++i) {
        // Message ids carry the contact, as in c-alice-m1, but the wire ids w1 to w3 repeat in
        // each chat, so a wire id names a message only together with its chat.
        Message m(contact.id() + u"-m%1"_s.arg(i), false, u"hello %1"_s.arg(i), 1'792'666'000'000 + i);
        m.setWireId(u"w%1"_s.arg(i));
        messages.append(m);
    }
    return Conversation(contact, messages, 3);
}

} // namespace

void NotificationsTest::SetUp()
{
    StoreTest::SetUp();
    // When this skips, the backend and the tray are never created, but TearDown() still runs, so
    // it must not count on either.
    if (!m_bus.ok())
        VELKANI_SKIP_OR_FAIL("dbus-daemon or python3-dbus for the fake notification service");
    m_backend = std::make_shared<FreedesktopNotifications>(m_bus.connection());
    PushService::useBackend(m_backend);
    m_tray = std::make_unique<DesktopTray>(&m_window, std::make_unique<NoTray>());
    putPhrase();
    put(u"velkani.connected"_s, u"0"_s);
}

void NotificationsTest::TearDown()
{
    setForeground(false);
    StoreTest::TearDown();
    // The backend and the hooks are held by PushService and not by the fixture; left in place,
    // they would carry over into the next test of the same process.
    PushService::useBackend(nullptr);
    PushService::hooks() = {};
}

void NotificationsTest::putPeerAvatars(const std::map<QString, QString>& paths)
{
    put(u"velkani.peer_avatars"_s, textMapText(paths));
}

QString NotificationsTest::pictureFolder()
{
    VelkaniStorage& files = VelkaniStorage::instance();
    files.init();
    const QString folder = files.root().value_or(QString()) + u"/profile"_s;
    QDir().mkpath(folder);
    return folder;
}

void NotificationsTest::load()
{
    m_state = std::make_unique<AppState>(StateRole::app);
    await(m_state->loadSettings());
    VELKANI_WAIT_TRUE(m_state->values().dataReady && m_state->messageStore().isOpen());
    // With no pictures listed this holds at once, because all_of is true for an empty range.
    VELKANI_WAIT_TRUE(std::all_of(m_state->collections().peerAvatars.begin(), m_state->collections().peerAvatars.end(),
        [](const auto& peer) { return peer.second.endsWith(u".enc"); }));
    QList<Conversation>& chats = m_state->conversations();
    for (const Contact& contact : { Contact(u"c-alice"_s, u"Alice"_s, u"alice"_s, false, kAlice),
             Contact(u"c-bob"_s, u"Bob"_s, u"bob"_s, false, kBob), Contact(kGroup, u"Team"_s, QString()),
             Contact(u"c-local"_s, u"Local"_s, QString()) }) {
        chats.append(chatOf(contact));
        // Only the contact and its unread count go to the store here. The three messages are given
        // to the chat in memory.
        ASSERT_TRUE(await(m_state->messageStore().upsertContact(contact, std::nullopt, 3)));
    }
}

Conversation& NotificationsTest::chat(const QString& contactId)
{
    for (Conversation& c : m_state->conversations()) {
        if (c.contact().id() == contactId)
            return c;
    }
    throw std::logic_error("no such chat");
}

void NotificationsTest::setForeground(bool on)
{
    if (on) {
        m_window.show();
        m_window.requestActivate();
        VELKANI_WAIT_TRUE(QGuiApplication::applicationState() == Qt::ApplicationActive
            && QGuiApplication::focusWindow() == &m_window);
    } else {
        // The headless platform keeps the hidden window focused; hidden is
        // what makes it the background.
        m_window.hide();
    }
}

std::vector<Json> NotificationsTest::records(const char* op)
{
    std::vector<Json> found;
    for (const QString& line : m_bus.records().split(u'\n', Qt::SkipEmptyParts)) {
        Json record = Json::parse(line.toStdString());
        if (record["op"] == op)
            found.push_back(std::move(record));
    }
    return found;
}

std::vector<Json> NotificationsTest::notifiesOf(int appId)
{
    std::vector<Json> found;
    const uint serverId = serverIdOf(appId);
    for (Json& record : records("notify")) {
        // A server id of 0 stands for an app id with no notification, so the result is empty
        // rather than all records whose id happens to be 0.
        if (serverId != 0 && record["id"] == serverId)
            found.push_back(std::move(record));
    }
    return found;
}

void NotificationsTest::settle()
{
    // Runs the pending events first, so that posts still queued in the app are sent before the
    // round trip; the second drain handles the answers.
    drainEvents();
    // A round trip to the service: every call sent before it has been answered.
    m_bus.records();
    drainEvents();
}

} // namespace velkani::test
