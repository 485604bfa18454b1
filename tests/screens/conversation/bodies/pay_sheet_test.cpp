// The payment-request card and the UPI pay sheet over the send road to the
// local relay: the link against Python's percent-encoding, the sheet's QR
// read back by zbarimg, saving the QR on a desktop, copying the UPI ID and
// a desktop with no UPI app; "Mark as paid" on the payer's card sends one
// pay_done through the relay, and that control turns the requester's own
// card paid once.
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/conversation/bodies/pay_card_facts.h"
#include "app/screens/conversation/bodies/upi_link.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/send/send_family.h"
#include "tests/screens/conversation/composer_sheet_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QQuickItemGrabResult>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

struct LinkCase {
    const char* name;
    QString vpa;
    QString amount;
    QString note;
};

const LinkCase kLinks[] = {
    { "at_sign_and_no_note", u"fay@bank"_s, u"250"_s, QString() },
    { "blank_ampersand_blank", u"fay@okbank"_s, u"99.50"_s, u"rent & food"_s },
    { "kept_marks", u"a-b_c.d!e~f*g'h(i)j@upi"_s, u"1"_s, u"-_.!~*'()"_s },
    { "reserved_marks", u"x+y=z@upi"_s, u"1,000"_s, u"a/b?c#d%e+f=g"_s },
    { "non_ascii", u"राम@upi"_s, u"₹5"_s, u"चाय ☕ ünd"_s },
    { "empty_everything", QString(), u"?"_s, QString() },
};

// The link as Python builds it: urllib.parse.quote with the marks
// - _ . ! ~ * ' ( ) left as they are.
std::optional<QString> pythonLink(const LinkCase& row)
{
    const QString script = uR"py(import sys, urllib.parse as u
q = lambda v: u.quote(v, safe="-_.!~*'()")
pa, am, tn = sys.argv[1:4]
s = "upi://pay?pa=" + q(pa) + "&am=" + q(am) + "&cu=INR"
if tn: s += "&tn=" + q(tn)
sys.stdout.write(s))py"_s;
    QProcess run;
    run.start(u"python3"_s, { u"-c"_s, script, row.vpa, row.amount, row.note });
    if (!run.waitForFinished(30'000) || run.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(run.readAllStandardOutput());
}

TEST(UpiLink, the_link_equals_pythons_percent_encoding)
{
    if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
        VELKANI_SKIP_OR_FAIL("python3 is needed as the encoding oracle");
    for (const LinkCase& row : kLinks) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> expected = pythonLink(row);
        ASSERT_TRUE(expected);
        EXPECT_EQ(upiLink(row.vpa, row.amount, row.note), *expected);
    }
    EXPECT_EQ(upiLink(u"fay@bank"_s, u"250"_s, {}), u"upi://pay?pa=fay%40bank&am=250&cu=INR"_s);
    EXPECT_TRUE(upiLink(u"f@b"_s, u"1"_s, u"rent & food"_s).endsWith(u"&tn=rent%20%26%20food"_s));
}

TEST(UpiLink, a_request_body_reads_as_typed_and_falls_back_when_malformed)
{
    const struct {
        const char* name;
        QString body;
        QString amount, note, vpa;
        bool paid;
    } cases[] = {
        { "text_amount", uR"({"am":"12.50","note":"tea","vpa":"fay@bank","paid":true})"_s, u"12.50"_s, u"tea"_s,
            u"fay@bank"_s, true },
        { "number_amount_shown_as_text", uR"({"am":250,"vpa":"fay@bank"})"_s, u"250"_s, {}, u"fay@bank"_s, false },
        { "paid_only_when_true", uR"({"am":"1","paid":"true"})"_s, u"1"_s, {}, {}, false },
        { "no_amount", uR"({"note":"x"})"_s, u"?"_s, u"x"_s, {}, false },
        { "not_json", u"pay me"_s, u"?"_s, {}, {}, false },
        { "not_an_object", u"[1,2]"_s, u"?"_s, {}, {}, false },
        { "wrong_types", uR"({"am":null,"note":5,"vpa":["a"]})"_s, u"?"_s, {}, {}, false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const PayRequest request = PayRequest::fromBody(row.body);
        EXPECT_EQ(request.amount, row.amount);
        EXPECT_EQ(request.note, row.note);
        EXPECT_EQ(request.vpa, row.vpa);
        EXPECT_EQ(request.paid, row.paid);
    }
}

// The card of a message, as the bubble places it.
constexpr char kCard[] = "import Velkani.Screens\nPayCard { x: 20; y: 20; width: 244; contactId: \"c1001\" }";

class PaySheetTest : public ComposerSheetFixture {
protected:
    void SetUp() override
    {
        // A desktop without any UPI app: the handler lookup finds none.
        qputenv("XDG_CONFIG_HOME", m_desktop.filePath(u"config"_s).toUtf8());
        qputenv("XDG_DATA_DIRS", m_desktop.filePath(u"share"_s).toUtf8());
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        openChatPage(kPeerChat);
    }

    // A payment request the peer sent: stored, shown and with its wire id.
    Message requestFromPeer(const QString& body)
    {
        m_clock.advance(std::chrono::seconds(1));
        Message message(state().ids().nextLocalId(u"in"), false, body, m_clock.nowMs());
        message.setWireId(state().send()._newWireId());
        message.setSenderId(m_peer.id);
        message.setMediaKind(MediaKind::pay);
        state().placement().placeMessage(chat(kPeerChat), message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(kPeerChat, message)));
        return message;
    }

    // Shows the card of the message on the chat page, in place of the last one.
    void showCard(const QString& messageId)
    {
        delete m_card;
        QQmlComponent component(&m_engine);
        component.setData(kCard, QUrl(u"card.qml"_s));
        m_card = qobject_cast<QQuickItem*>(component.beginCreate(m_engine.rootContext()));
        ASSERT_TRUE(m_card) << component.errorString().toStdString();
        m_card->setProperty("messageId", messageId);
        QQuickItem* page = m_window->findChild<QQuickItem*>(u"page"_s);
        m_card->setParent(page);
        m_card->setParentItem(page);
        component.completeCreate();
    }

    static QString notice()
    {
        QQuickItem* current = NoticeSlot::instance()->current();
        return current ? current->property("english").toString() : QString();
    }
    // What zbarimg reads from the item as drawn.
    QString decodeQr(QQuickItem* qr)
    {
        QSharedPointer<QQuickItemGrabResult> grab = qr->grabToImage(QSize(392, 392));
        bool ready = false;
        QObject::connect(grab.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
        EXPECT_TRUE(waitUntil([&] { return ready; }));
        // A quiet zone around the code, as a scanner expects.
        QImage framed(472, 472, QImage::Format_RGB32);
        framed.fill(Qt::white);
        QPainter(&framed).drawImage(40, 40, grab->image());
        const QString file = m_desktop.filePath(u"qr.png"_s);
        EXPECT_TRUE(framed.save(file));
        QProcess run;
        run.start(u"zbarimg"_s, { u"--raw"_s, u"-q"_s, file });
        EXPECT_TRUE(run.waitForFinished(30'000));
        return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir m_desktop;
    QPointer<QQuickItem> m_card;
};

TEST_F(PaySheetTest, the_payers_sheet_shows_the_link_as_qr_and_its_buttons_answer)
{
    if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        VELKANI_SKIP_OR_FAIL("zbarimg is needed to read the QR code back");
    const QString body = uR"({"am":"499","note":"rent & food · ₹","vpa":"fay@okbank"})"_s;
    const Message request = requestFromPeer(body);
    ASSERT_NO_FATAL_FAILURE(showCard(request.id()));
    VELKANI_WAIT_TRUE(shown(u"pay-buttons"_s) != nullptr);
    EXPECT_EQ(shown(u"pay-amount"_s)->property("english").toString(), u"₹499"_s);
    EXPECT_EQ(shown(u"pay-waiting"_s), nullptr);

    tap(u"pay-copy-id"_s);
    VELKANI_WAIT_EQ(notice(), u"UPI ID copied — paste in any UPI app"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"fay@okbank"_s);

    tap(u"pay-open-sheet"_s);
    VELKANI_WAIT_TRUE(shown(u"upi-qr"_s) != nullptr);
    EXPECT_EQ(shown(u"upi-title"_s)->property("english").toString(), u"Pay ₹499 to fay@okbank"_s);
    QQuickItem* qr = shown(u"upi-qr"_s);
    const QString link = upiLink(u"fay@okbank"_s, u"499"_s, u"rent & food · ₹"_s);
    EXPECT_EQ(qr->property("data").toString(), link);
    EXPECT_EQ(decodeQr(qr), link);
    saveScreenShots(m_window.get(), u"pay-sheet"_s);

    tap(u"upi-save-qr"_s);
    VELKANI_WAIT_EQ(notice(), u"Could not save the QR."_s);
    EXPECT_EQ(NoticeSlot::instance()->current()->property("kind").toString(), u"error"_s);

    tap(u"upi-copy-id"_s);
    VELKANI_WAIT_EQ(notice(), u"UPI ID copied — paste in any UPI app"_s);

    tap(u"upi-open-app"_s);
    VELKANI_WAIT_TRUE(shown(u"upi-qr"_s) == nullptr);
    VELKANI_WAIT_EQ(notice(), u"No UPI app found on this device"_s);
}

TEST_F(PaySheetTest, mark_as_paid_shows_paid_on_both_sides_once)
{
    const size_t heldBefore = relayItems(m_peer.id).size();
    const Message request = requestFromPeer(uR"({"am":"250","vpa":"fay@bank"})"_s);
    ASSERT_NO_FATAL_FAILURE(showCard(request.id()));
    tap(u"pay-mark-paid"_s);
    VELKANI_WAIT_TRUE(shown(u"pay-paid"_s) != nullptr);
    EXPECT_EQ(shown(u"pay-buttons"_s), nullptr);
    // The screen's stale copy marks nothing twice.
    m_card->findChild<PayCardFacts*>()->markPaid();
    state().messages().markPaid(chat(kPeerChat), request);

    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "pay_done").size(), 1u);
    // The relay keeps it for the requester (beside the read receipt of the request).
    VELKANI_WAIT_TRUE(relayItems(m_peer.id).size() > heldBefore);
    settle();
    const size_t held = relayItems(m_peer.id).size();
    EXPECT_EQ(controlsFor(m_peer.id, "pay_done").size(), 1u);
    const Json sent = controlsFor(m_peer.id, "pay_done")[0]["ctl"];
    EXPECT_EQ(sent, Json({ { "op", "pay_done" }, { "target", *request.wireId() } }));
    EXPECT_TRUE(waitUntil([&] {
        for (const Message& m : storedIn(kPeerChat))
            if (m.id() == request.id())
                return m.text().contains(u"\"paid\":true"_s);
        return false;
    }));

    // The requester's side: its own request waits, then the payer's pay_done
    // (the control sealed above, for its own wire id) marks it once.
    const Message mine = placeMine(
        kPeerChat, uR"({"am":"250","vpa":"me@bank"})"_s, [](Message& m) { m.setMediaKind(MediaKind::pay); });
    ASSERT_NO_FATAL_FAILURE(showCard(mine.id()));
    VELKANI_WAIT_TRUE(shown(u"pay-waiting"_s) != nullptr);
    EXPECT_EQ(shown(u"pay-buttons"_s), nullptr);
    Json paid = sent;
    paid["target"] = mine.wireId()->toStdString();
    await(state().inbound()._applyControl(m_peer.id, paid, std::nullopt));
    VELKANI_WAIT_TRUE(shown(u"pay-paid"_s) != nullptr);
    EXPECT_EQ(shown(u"pay-waiting"_s), nullptr);
    const QString once = last(kPeerChat).text();
    await(state().inbound()._applyControl(m_peer.id, paid, std::nullopt));
    EXPECT_EQ(last(kPeerChat).text(), once);
    settle();
    EXPECT_EQ(controlsFor(m_peer.id, "pay_done").size(), 1u);
    EXPECT_EQ(relayItems(m_peer.id).size(), held);
}

} // namespace
} // namespace velkani::test
