// The sample conversations shown to a new user before any chat exists.
#include "app/data/message_store.h"

#include "app/util/clock.h"

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

// One sample message. Age counts back from the moment of seeding, and the last two fields have
// defaults, so a line can stop after its age.
struct DemoLine {
    bool mine;
    const char16_t* text;
    std::chrono::minutes age;
    MessageStatus status = MessageStatus::read;
    bool viewOnce = false;
};

// The list refers to its lines without owning them. They live as long as the array of chats
// declared below, so a copied DemoChat must not outlast that array.
struct DemoChat {
    const char16_t* id;
    const char16_t* nickname;
    const char16_t* handle;
    bool online;
    int unread;
    std::initializer_list<DemoLine> lines;
};

// Messages keep the order of the table, which runs from oldest to newest within each chat.
Conversation demoConversation(const DemoChat& chat, qint64 now)
{
    QList<Message> messages;
    int number = 0;
    for (const DemoLine& line : chat.lines) {
        // Ids restart at "1" in each chat, so they are unique only within one conversation. A line
        // aged 58min is stamped 3,480,000 ms before now.
        Message message(QString::number(++number), line.mine, QString::fromUtf16(line.text),
            now - std::chrono::milliseconds(line.age).count());
        message.setStatus(line.status);
        message.setViewOnce(line.viewOnce);
        messages.append(std::move(message));
    }
    Contact contact(QString::fromUtf16(chat.id), QString::fromUtf16(chat.nickname), QString::fromUtf16(chat.handle),
        chat.online, std::nullopt, true);
    // The unread count comes from the table and is not worked out from the messages, so the two
    // must be kept in step by hand.
    return Conversation(std::move(contact), std::move(messages), chat.unread);
}

} // namespace

QList<Conversation> MessageStore::seedConversations()
{
    // Read once, so the ages in all chats are measured from the same instant.
    const qint64 now = Clock::instance().nowMs();
    const DemoChat chats[] = {
        { u"c1", u"Maya", u"velkani:7Qx9…kR2", true, 2,
            { { false, u"hey — did the QR link work?", 58min }, { true, u"yep, added you 👍 this is very clean", 55min },
                { false, u"right? no phone number, no email, nothing", 54min },
                { true, u"exactly the point", 52min, MessageStatus::delivered },
                { false, u"sending you the file now", 4min },
                { false, u"it says end-to-end encrypted at the top ✨", 2min } } },
        { u"c2", u"Jonas", u"velkani:3Fb1…9Lm", false, 0,
            { { false, u"call me when you land", 4h }, { true, u"will do — boarding now", 3h + 52min },
                { false, u"safe travels ✈️", 3h + 50min } } },
        { u"c3", u"Priya", u"velkani:8Zt4…Qw7", true, 1,
            { { false, u"this one disappears after you read it", 15min, MessageStatus::read, true },
                { true, u"got it, opened once", 12min }, { false, u"perfect", 10min } } },
        { u"c4", u"Tomás", u"velkani:1Np6…Ax3", false, 0,
            { { false, u"voice note 0:14", 24h }, { true, u"haha yes — talk tomorrow", 23h + 55min } } },
    };
    QList<Conversation> conversations;
    for (const DemoChat& chat : chats)
        conversations.append(demoConversation(chat, now));
    return conversations;
}

} // namespace velkani
