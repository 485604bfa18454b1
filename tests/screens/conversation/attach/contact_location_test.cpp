// Contact cards and locations from the composer over the real send road
// (this account joined to the local relay), their sheets in an offscreen
// window: which connections may go on a card, the picks a search hides, one
// card per pick with the reply on the first; a live share timed from a
// position an NMEA log gives, and the notices of every state the host's
// positioning service can be in.

#include "app/data/official_account.h"
#include "app/screens/conversation/attach/contact_card_flow.h"
#include "app/screens/conversation/attach/contact_card_picker.h"
#include "app/screens/conversation/attach/location_share_flow.h"
#include "app/state/media_send/media_send_family.h"
#include "tests/screens/conversation/composer_sheet_fixture.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QTemporaryDir>

#include <deque>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Drives the contact card flow and the location flow as a user does and compares what reached the
// peer with what the user was told. Both fixtures join the send road, open the peer's chat, point
// their flow at the composer and collect the flow's notices in a vector, so sent payloads, notices
// and the armed reply can be checked side by side. Cards and locations are told apart by a payload
// key, cshare or loc. Positions come through the flow's positionSource hook, which a test replaces
// with a replayed NMEA log or a scripted source before it starts the flow.
struct Notice {
    QString kind;
    QString text;
    int durationMs = 0;
    bool operator==(const Notice&) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Notice; without it a failed comparison prints the raw bytes of the struct.
void PrintTo(const Notice& n, std::ostream* os)
{
    *os << n.kind.toStdString() << ": " << n.text.toStdString() << " (" << n.durationMs << " ms)";
}

// The hook passes the text before the kind while Notice stores the kind first, so the two are
// swapped here. The vector is held by reference and has to be there whenever the flow raises a
// notice.
template <typename Flow> void recordNotices(Flow& flow, std::vector<Notice>& into)
{
    flow.notice = [&into](QString text, QString kind, int ms) { into.push_back({ kind, text, ms }); };
}

// Works on a conversation list with one contact for each reason to be offered or left out, added
// around the chats the base fixture brings. Tests refer to these contacts by their ids, c2001 to
// c2004.
class ContactCardTest : public ComposerSheetFixture {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A failed ASSERT in the base set-up only returns from that function, so the failure is
        // asked for here before the state is used.
        if (HasFatalFailure())
            return;
        QList<Conversation>& list = state().conversations();
        // Ann heads the list; Bob, the official account and my own account come last.
        list.prepend(Conversation(Contact(u"c2001"_s, u"Ann Lee"_s, u"ann"_s, false, u"annaccount12"_s), {}));
        list.append(Conversation(Contact(u"c2002"_s, u"Bob Roy"_s, u"bob"_s, false, u"bobaccount34"_s), {}));
        list.append(
            Conversation(Contact(u"c2003"_s, u"Velkani"_s, u"velkani"_s, false, OfficialAccount::accountId()), {}));
        // Only the account field marks this contact as my own; its id, label and handle look like
        // those of any other contact.
        list.append(Conversation(Contact(u"c2004"_s, u"Me"_s, u"me"_s, false, me()), {}));
        openChatPage(kPeerChat);
        m_flow.setComposer(m_composer.get());
        recordNotices(m_flow, m_notices);
    }
    // Asks the picker for its candidates directly, without opening the sheet, and keeps the order
    // it gives them.
    QStringList candidateIds()
    {
        QStringList ids;
        for (const Conversation& c : ContactCardPicker::candidatesFor(state(), chat(kPeerChat)))
            ids.append(c.contact().id());
        return ids;
    }
    // Needs the sheet on screen: shown() gives null for an item that is not there, and the result
    // is used unchecked.
    QString shareLabel() { return shown(u"contact-card-share"_s)->property("label").toString(); }
    // The cards sent to the peer, in order.
    std::vector<Json> cardsToPeer()
    {
        // Other payloads sent to the peer are skipped, so the count waited for is a count of
        // cards.
        std::vector<Json> out;
        for (const Json& payload : textsFor(m_peer.id))
            if (payload.contains("cshare"))
                out.push_back(payload);
        return out;
    }

    ContactCardFlow m_flow;
    std::vector<Notice> m_notices;
};

// The timed chat comes with the base fixture. It stands between the other two because Ann was put
// before the existing chats and Bob after them.
TEST_F(ContactCardTest, only_linked_one_to_one_contacts_other_than_me_and_the_partner_are_offered_in_list_order)
{
    // Groups, Focus, the demonstration chat, the contact without an account,
    // the official account, my own account and the partner stay out.
    EXPECT_EQ(candidateIds(), (QStringList { u"c2001"_s, kTimedChat, u"c2002"_s }));
}

TEST_F(ContactCardTest, picks_hidden_by_a_search_still_go_one_card_each_in_list_order_the_reply_on_the_first)
{
    const Message quoted = placeMine(kPeerChat, u"who do you know?"_s);
    // Armed before the flow starts, so that the reply is there to be taken by the first card and
    // cleared by the sending.
    m_chat->armReply(quoted.id());
    m_flow.start();
    tap(u"contact-card-c2001"_s);
    // The label counts the picks and changes from singular to plural: one pick gives "Share 1
    // :Handle", two give "Share 2 :Handles".
    VELKANI_WAIT_EQ(shareLabel(), u"Share 1 :Handle"_s);

    tap(u"contact-card-search"_s);
    // The search is typed with a blank at each end. Neither "Bob Roy" nor "bob" contains it in
    // that form, so Bob's row staying in the list shows that the outer blanks do not count.
    for (const char key : { ' ', 'B', 'o', ' ' })
        QTest::keyClick(m_window.get(), key);
    VELKANI_WAIT_TRUE(shown(u"contact-card-c2001"_s) == nullptr);
    EXPECT_TRUE(shown(u"contact-card-c2002"_s));
    EXPECT_FALSE(shown(u"contact-card-"_s + kTimedChat)) << "the search matches labels and handles only";
    tap(u"contact-card-c2002"_s);
    // Ann's row is hidden by now, yet the count reaches 2: filtering the rows must not drop the
    // picks made before.
    VELKANI_WAIT_EQ(shareLabel(), u"Share 2 :Handles"_s);
    tap(u"contact-card-share"_s);

    VELKANI_WAIT_EQ(cardsToPeer().size(), 2u);
    const std::vector<Json> cards = cardsToPeer();
    const Contact ann = chat(u"c2001"_s).contact();
    const Contact bob = chat(u"c2002"_s).contact();
    // Comparing the serialised objects makes the check exact, so a further key in the card would
    // fail it as well as a wrong value.
    EXPECT_EQ(cards[0]["cshare"].dump(),
        (Json { { "acc", "annaccount12" }, { "label", state().mediaSend().contactCardLabel(ann) } }).dump());
    EXPECT_EQ(cards[1]["cshare"].dump(),
        (Json { { "acc", "bobaccount34" }, { "label", state().mediaSend().contactCardLabel(bob) } }).dump());
    // With a default value a missing key reads as an empty string, and the test fails with a plain
    // mismatch instead of an exception.
    EXPECT_EQ(cards[0].value("rw", std::string()), quoted.wireId()->toStdString());
    EXPECT_FALSE(cards[1].contains("rw")) << "the reply goes with the first card only";
    EXPECT_TRUE(m_chat->replyToId().isEmpty());
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(ContactCardTest, nothing_picked_shares_nothing_and_closing_sends_nothing)
{
    m_flow.start();
    VELKANI_WAIT_TRUE(shown(u"contact-card-share"_s) != nullptr);
    // Without a pick the label carries no number, and the button is disabled rather than hidden.
    EXPECT_EQ(shareLabel(), u"Share"_s);
    EXPECT_FALSE(shown(u"contact-card-share"_s)->isEnabled());
    tap(u"contact-card-c2001"_s);
    // The second tap on the same row takes the pick back, so the label has to return from the
    // counted form to the bare one.
    tap(u"contact-card-c2001"_s);
    VELKANI_WAIT_EQ(shareLabel(), u"Share"_s);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(shown(u"contact-card-sheet"_s) == nullptr);
    EXPECT_TRUE(cardsToPeer().empty());
}

TEST_F(ContactCardTest, a_user_with_no_other_connection_is_told_so_and_gets_no_sheet)
{
    // Left: the partner, groups, Focus, the demonstration chat, the official
    // account and my own account.
    const QStringList connections { u"c2001"_s, u"c2002"_s, kTimedChat };
    // Takes away exactly the three candidates that the first test finds, so that the list is not
    // empty but offers nobody.
    state().conversations().removeIf([&](const Conversation& c) { return connections.contains(c.contact().id()); });
    m_flow.start();
    // Compared without waiting: the notice has to be raised before start() returns.
    EXPECT_EQ(m_notices, (std::vector<Notice> { { u"info"_s, u"No other connected :Handles to share yet."_s, 4000 } }));
    drawn();
    EXPECT_EQ(shown(u"contact-card-sheet"_s), nullptr);
}

// An NMEA log in the simulation mode of the NMEA source.
QByteArray sentence(const QByteArray& body)
{
    // The NMEA checksum is the XOR of the characters between '$' and '*', written as two
    // upper-case hex digits. For the body "AB" it is 0x41 ^ 0x42 = 0x03, which is padded to give
    // "$AB*03" and the line end.
    quint8 sum = 0;
    for (const char c : body)
        sum ^= quint8(c);
    return '$' + body + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// A source the test scripts: the methods it offers, the error it starts
// with, and what each request answers (NoError: a position at 1, 2).
class ScriptedSource final : public QGeoPositionInfoSource {
public:
    // The initial error is what error() reports before any request is made, which is how a case
    // begins with permission already refused.
    ScriptedSource(PositioningMethods methods, Error initial, std::deque<Error> answers, QObject* parent)
        : QGeoPositionInfoSource(parent), m_methods(methods), m_error(initial), m_answers(std::move(answers))
    {
    }
    // No earlier position is ever known here, so a position can only come from an answer to
    // requestUpdate.
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return m_methods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_error; }
    void startUpdates() override { }
    void stopUpdates() override { }
    // Answers inside the call itself, without a timer, so the caller must have connected to the
    // signals before it asks. The timeout passed in is ignored.
    void requestUpdate(int) override
    {
        // A request beyond the end of the script answers with a timeout, so a flow that asks too
        // often gets an error instead of waiting without end.
        const Error next = m_answers.empty() ? UpdateTimeoutError : m_answers.front();
        if (!m_answers.empty())
            m_answers.pop_front();
        if (next == NoError) {
            // The stored error is cleared before the signal goes out, so a slot that reads error()
            // sees the permission as granted.
            m_error = NoError;
            Q_EMIT positionUpdated(QGeoPositionInfo(QGeoCoordinate(1, 2), QDateTime::currentDateTimeUtc()));
            return;
        }
        m_error = next;
        Q_EMIT errorOccurred(next);
    }

private:
    PositioningMethods m_methods;
    Error m_error;
    std::deque<Error> m_answers;
};

// Each test chooses its own source of positions; SetUp leaves the positionSource hook as the flow
// brings it.
class LocationShareTest : public ComposerSheetFixture {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        openChatPage(kPeerChat);
        m_flow.setComposer(m_composer.get());
        recordNotices(m_flow, m_notices);
    }
    // The locations sent to the peer, in order.
    std::vector<Json> locationsToPeer()
    {
        std::vector<Json> out;
        for (const Json& payload : textsFor(m_peer.id))
            if (payload.contains("loc"))
                out.push_back(payload);
        return out;
    }
    // Positions from an NMEA log of a few fixes at 52°31.2' N, 13°24.3' E.
    void positionsFromLog()
    {
        const QString path = m_logs.filePath(u"fixes.nmea"_s);
        QFile log(path);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // Three fixes one second apart. A GGA sentence carries the time of day only, and the RMC
        // sentence beside it adds the date, which together give a fix its full timestamp.
        for (const char* time : { "120000.00", "120001.00", "120002.00" }) {
            log.write(sentence(QByteArray("GPGGA,") + time + ",5231.200,N,01324.300,E,1,08,0.9,35.0,M,0.0,M,,"));
            log.write(sentence(QByteArray("GPRMC,") + time + ",A,5231.200,N,01324.300,E,0.0,0.0,171226,,,A"));
        }
        log.close();
        // The path is captured by value because the hook is called long after this function has
        // returned.
        m_flow.positionSource = [path](QObject* parent) -> QGeoPositionInfoSource* {
            auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            // The file is a child of the source, since setDevice does not take ownership; it stays
            // open as long as the source reads from it.
            auto* file = new QFile(path, source);
            if (!file->open(QIODevice::ReadOnly))
                return nullptr;
            source->setDevice(file);
            return source;
        };
    }

    // Declared before the flow and therefore destroyed after it, so the log is not removed while
    // the flow still exists.
    QTemporaryDir m_logs;
    LocationShareFlow m_flow;
    std::vector<Notice> m_notices;
};

TEST_F(LocationShareTest, live_for_one_hour_shares_the_logged_position_for_60_minutes_without_the_reply)
{
    positionsFromLog();
    const Message quoted = placeMine(kPeerChat, u"where are you?"_s);
    m_chat->armReply(quoted.id());
    m_flow.start();
    VELKANI_WAIT_TRUE(shown(u"location-share-0"_s) != nullptr);
    for (const int minutes : { 5, 15, 30 })
        EXPECT_TRUE(shown(u"location-share-"_s + QString::number(minutes))) << minutes;
    // Read just before the tap, because the end of the live share is counted from the moment of
    // the choice.
    const qint64 chosenAt = m_clock.nowMs();
    tap(u"location-share-60"_s);

    // The position comes from a log that is played back by its timestamps, so this wait names its
    // own limit of 20 seconds.
    VELKANI_WAIT_EQ_FOR(locationsToPeer().size(), 1u, 20000);
    const Json loc = locationsToPeer()[0]["loc"];
    // NMEA writes degrees and minutes together: 5231.200 is 52 + 31.2 / 60 = 52.52, and 01324.300
    // is 13 + 24.3 / 60 = 13.405. The tolerance only covers rounding in the division.
    EXPECT_NEAR(loc["lat"].get<double>(), 52.52, 1e-9);
    EXPECT_NEAR(loc["lon"].get<double>(), 13.405, 1e-9);
    // 60 * 60'000 is 3,600,000 ms. The comparison is exact, so the clock must not move between the
    // reading above and the share.
    EXPECT_EQ(loc["live"].get<qint64>(), chosenAt + 60 * 60'000);
    EXPECT_FALSE(locationsToPeer()[0].contains("rw")) << "a live share carries no reply";
    EXPECT_EQ(m_chat->replyToId(), quoted.id()) << "the reply stays armed";
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(LocationShareTest, current_location_sends_one_pin_with_the_armed_reply)
{
    positionsFromLog();
    const Message quoted = placeMine(kPeerChat, u"where are you?"_s);
    m_chat->armReply(quoted.id());
    m_flow.start();
    // The choice named 0 is the current location: one pin without an end time, hence no "live" key
    // in the payload.
    tap(u"location-share-0"_s);

    VELKANI_WAIT_EQ_FOR(locationsToPeer().size(), 1u, 20000);
    const Json sent = locationsToPeer()[0];
    EXPECT_FALSE(sent["loc"].contains("live"));
    EXPECT_EQ(sent.value("rw", std::string()), quoted.wireId()->toStdString());
    EXPECT_TRUE(m_chat->replyToId().isEmpty());
}

TEST_F(LocationShareTest, every_state_of_the_positioning_service_gives_its_notice)
{
    using S = QGeoPositionInfoSource;
    const QString off = u"Turn on location services to share your location"_s;
    const QString refused = u"Location permission is needed to share your location"_s;
    // A row gives the state of the service and the expected outcome: sheet tells whether the flow
    // got as far as asking what to share, and sent how many locations leave in this case alone.
    struct Case {
        const char* name;
        bool source;
        S::PositioningMethods methods;
        S::Error initial;
        std::deque<S::Error> answers;
        bool sheet;
        std::vector<Notice> notices;
        size_t sent;
    };
    // An initial AccessError makes the flow ask once more before the choice. In "granted when
    // asked again" the first NoError clears the refusal and the second supplies the position that
    // is sent, so that script needs two answers.
    const std::vector<Case> cases {
        { "no source", false, S::AllPositioningMethods, S::NoError, {}, false, { { u"error"_s, off, 4000 } }, 0 },
        { "disabled", true, S::NoPositioningMethods, S::NoError, {}, false, { { u"error"_s, off, 4000 } }, 0 },
        { "backend closed", true, S::AllPositioningMethods, S::ClosedError, {}, false, { { u"error"_s, off, 4000 } },
            0 },
        { "refused when asked again", true, S::AllPositioningMethods, S::AccessError, { S::AccessError }, false,
            { { u"error"_s, refused, 4000 } }, 0 },
        { "granted when asked again", true, S::AllPositioningMethods, S::AccessError, { S::NoError, S::NoError }, true,
            {}, 1 },
        { "refused at the position", true, S::AllPositioningMethods, S::NoError, { S::AccessError }, true,
            { { u"error"_s, refused, 4000 } }, 0 },
        { "no position", true, S::AllPositioningMethods, S::NoError, { S::UpdateTimeoutError }, true,
            { { u"error"_s, u"Could not get your location"_s, 1400 } }, 0 },
    };
    // The cases share one chat and its payloads add up, so each case is measured against the count
    // left by the one before.
    size_t sentBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_notices.clear();
        bool sheet = false;
        // Stands in for the sheet: it notes that the flow reached the choice and answers 0, the
        // current location, at once.
        m_flow.chooseShare = [&sheet]() -> QCoro::Task<std::optional<int>> {
            sheet = true;
            co_return 0;
        };
        // Each call builds a new source with its own copy of the answers, so a script starts from
        // its first entry. The reference to the row holds because the table outlives the loop.
        m_flow.positionSource = [&c](QObject* parent) -> QGeoPositionInfoSource* {
            return c.source ? new ScriptedSource(c.methods, c.initial, c.answers, parent) : nullptr;
        };
        m_flow.start();
        // Every case ends in either a notice or a location; waiting for whichever comes first lets
        // one loop serve both outcomes.
        VELKANI_WAIT_TRUE(!m_notices.empty() || locationsToPeer().size() > sentBefore);
        EXPECT_EQ(sheet, c.sheet);
        EXPECT_EQ(m_notices, c.notices);
        VELKANI_WAIT_EQ(locationsToPeer().size(), sentBefore + c.sent);
        sentBefore = locationsToPeer().size();
    }
}

} // namespace
} // namespace velkani::test
