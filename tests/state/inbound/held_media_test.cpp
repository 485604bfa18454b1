// Incoming media held back on a metered link: fetched, one after another,
// when the link stops being metered; media already stored, marked gone,
// sent by the user or without a key is never fetched.
#include "app/state/media/held_media.h"
#include "tests/state/fresh_log.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Builds an image message that is ready to fetch: it has a blob id and a key, both derived from
// its id, and no stored path. For "held1" that gives blob-held1 and key-held1. The constructor
// below spoils one property at a time to make the messages that must be skipped.
Message media(const QString& id, bool mine = false)
{
    Message message(id, mine, QString(), 1);
    message.setMediaKind(MediaKind::image);
    message.setBlobId(u"blob-"_s + id);
    message.setMediaKey(u"key-"_s + id);
    return message;
}

class HeldMediaTest : public StateTest {
protected:
    HeldMediaTest()
    {
        startWithFreshLog(m_clock, m_mark);
        Message stored = media(u"stored"_s);
        stored.setMediaPath(u"media/stored.enc"_s);
        Message gone = media(u"gone"_s);
        gone.setMediaGone(true);
        Message keyless = media(u"keyless"_s);
        keyless.setMediaKey(QString());
        Message blobless = media(u"blobless"_s);
        blobless.setBlobId(std::nullopt);
        // Messages that must be skipped stand around the ones to fetch, so a walk that stopped at
        // the first skipped message would miss held2 behind "mine" and "blobless". The order here
        // also fixes the order expected in kHeld.
        m_conversations = {
            Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), { media(u"held1"_s), stored, gone, keyless }),
            Conversation(Contact(u"c2"_s, u"Bo"_s, u"bo"_s), { media(u"mine"_s, true), blobless, media(u"held2"_s) }),
        };
    }

    HeldMedia& held()
    {
        // One instance is kept for the whole test because it must remember the last link reading;
        // a new one at each call would not know that the link had been metered.
        if (!m_held) {
            m_held = std::make_unique<HeldMedia>(HeldMediaHooks {
                [this] { return &m_conversations; },
                [this](Conversation conversation, Message message, QString key) {
                    return fetch(std::move(conversation), std::move(message), std::move(key));
                },
                [this] { ++m_notified; },
            });
        }
        return *m_held;
    }

    // Records "<conversation>/<message>:<key>"; throws for `m_failing`.
    QCoro::Task<std::optional<QString>> fetch(Conversation conversation, Message message, QString key)
    {
        // Recorded before the throw, so a failed attempt still shows in m_fetched and the tests
        // can see that it was made.
        m_fetched.push_back(conversation.contact().id() + u'/' + message.id() + u':' + key);
        if (message.id() == m_failing)
            throw std::runtime_error("fetch failed");
        co_return u"media/"_s + message.id() + u".enc"_s;
    }

    ManualClock m_clock;
    QList<Conversation> m_conversations;
    std::unique_ptr<HeldMedia> m_held;
    QStringList m_fetched;
    int m_notified = 0;
    QString m_failing;
};

// In conversation order. The key at the end of each entry shows that the hook was handed that
// message's own key.
const QStringList kHeld { u"c1/held1:key-held1"_s, u"c2/held2:key-held2"_s };

TEST_F(HeldMediaTest, only_a_link_that_stopped_being_metered_fetches_and_only_held_media)
{
    // One link reading with the totals expected after it. The list of fetches is never cleared
    // between readings, so `fetched` is cumulative: the last row repeats kHeld, and a second round
    // of fetching would make the list longer.
    struct Reading {
        bool metered;
        const char* logged; // none when the reading changed nothing
        QStringList fetched;
    };
    const std::vector<Reading> readings {
        { false, nullptr, {} },
        { true, "link_metered", {} },
        { true, nullptr, {} },
        { false, "link_free", kHeld },
        { false, nullptr, kHeld },
    };
    int notified = 0;
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        const Reading& reading = readings[i];
        // The log keeps growing through the loop, so a reading is judged by whether the count
        // rose, not by the count itself.
        const size_t metered = count(u"media"_s, u"link_metered");
        const size_t free = count(u"media"_s, u"link_free");
        await(held().noteLinkType(reading.metered));
        EXPECT_EQ(held().metered(), reading.metered);
        EXPECT_EQ(m_fetched, reading.fetched);
        const bool loggedMetered = count(u"media"_s, u"link_metered") > metered;
        const bool loggedFree = count(u"media"_s, u"link_free") > free;
        // The null check must come first, since a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(loggedMetered, reading.logged && std::string(reading.logged) == "link_metered");
        EXPECT_EQ(loggedFree, reading.logged && std::string(reading.logged) == "link_free");
        // Only a change of the link notifies, once each: after the five readings the total is 2,
        // and the two fetches add nothing to it.
        notified += reading.logged ? 1 : 0;
        EXPECT_EQ(m_notified, notified);
    }
}

TEST_F(HeldMediaTest, a_failed_fetch_is_logged_and_the_rest_are_fetched)
{
    m_failing = u"held1"_s;
    // drain() is called without any link reading before it. held1 fails first, so held2 in the
    // list proves that the walk went on after the exception.
    await(held().drain());
    EXPECT_EQ(m_fetched, kHeld);
    EXPECT_EQ(count(u"error"_s, u"held_media_fetch_failed"), 1u);
}

TEST_F(HeldMediaTest, nothing_is_fetched_before_the_conversations_are_loaded)
{
    // The first hook returns null, which stands for conversations not loaded yet and is not the
    // same as an empty list.
    HeldMedia unloaded(HeldMediaHooks {
        [] { return static_cast<const QList<Conversation>*>(nullptr); },
        [this](Conversation conversation, Message message, QString key) {
            return fetch(std::move(conversation), std::move(message), std::move(key));
        },
        [] {},
    });
    // Metered and then free is the very change that starts fetching in the first test, so an empty
    // list here is due to the null conversations alone.
    await(unloaded.noteLinkType(true));
    await(unloaded.noteLinkType(false));
    EXPECT_TRUE(m_fetched.isEmpty());
}

} // namespace
} // namespace velkani::test
