// The restore page's other sources of the words over a fresh state. "Code as
// text": the key sheet's counter and warnings, its check code against an
// independent evaluation in Python, a wrong key logged and refused, and the
// right key, typed in capitals with commas, filling the twelve boxes.
// "Trusted contacts": pieces made with our Shamir split, refused when empty,
// repeated or of another key, a forged set refused, and the second distinct
// piece of a 2-of-3 key closing the page and filling the boxes.

#include "app/crypto/identity/bip39.h"
#include "app/crypto/identity/recovery_qr.h"
#include "app/crypto/identity/share_recovery.h"
#include "app/crypto/primitives/bytes.h"
#include "app/diag/event_log.h"
#include "app/screens/onboarding/code_key_sheet.h"
#include "app/screens/onboarding/restore_screen.h"
#include "app/screens/onboarding/share_recover_screen.h"
#include "tests/screens/relay_program_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Twelve words, one for each box of the restore page, so a full restore is seen as filled()
// reaching 12.
const QString kCodePhrase = u"legal winner thank year wave sausage worth useful legal winner thank yellow"_s;

// Drives the controller directly, with no window. The counter includes misspelt words: "abandon
// abilty able abuot" gives "4 of 7 words" and a warning that counts two.
TEST(CodeKeyWords, the_counter_and_the_warning_follow_the_typed_words)
{
    struct Row {
        const char* name;
        QString text;
        int words;
        QString warning;
    };
    const QList<Row> rows {
        { "seven recovery words", u"abandon ability able about above absent absorb"_s, 7, QString() },
        { "one misspelt", u"Abandon, ABILITY able abuot above absent absorb"_s, 7,
            u"\u201cabuot\u201d is not a recovery word"_s },
        { "two misspelt", u"abandon abilty able abuot"_s, 4, u"2 of these are not recovery words"_s },
        { "blanks and punctuation only", u"  ,;\n - "_s, 0, QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CodeKeyController key;
        key.setText(row.text);
        EXPECT_EQ(key.counter(), QString::number(row.words) + u" of 7 words"_s);
        EXPECT_EQ(key.warning(), row.warning);
        // Unlocking depends on there being a word at all, not on spelling or on reaching seven:
        // the four-word row with two misspellings still expects it enabled.
        EXPECT_EQ(key.unlockEnabled(), row.words > 0);
    }
}

class RestoreCodeTest : public RelayProgramScreenTest {
protected:
    RestoreScreenController* page() const { return m_window->findChild<RestoreScreenController*>(); }
    // Counts the "qr_open" events whose "ok" equals the argument. An event without "ok" defaults
    // to the opposite value and so counts for neither. The log outlives a single attempt, so
    // callers compare counts taken before and after.
    static size_t qrOpens(bool ok)
    {
        size_t n = 0;
        for (const DiagEvent& event : EventLog::instance().events())
            n += event.cat == u"crypto" && event.action == u"qr_open" && event.data
                && event.data->value("ok", !ok) == ok;
        return n;
    }
    // "Code as text" with `code` pasted, up to the key sheet.
    void pasteCode(const QString& code)
    {
        // Starts from the row on the restore page, so it can be called again for a second attempt.
        // The wait comes before setProperty() because visibleNamed() gives null until the field is
        // shown.
        tapShown("restore-code-text");
        VELKANI_WAIT_TRUE(visibleNamed(u"recovery-code-text"_s));
        visibleNamed(u"recovery-code-text"_s)->setProperty("text", code);
        tapShown("recovery-code-continue");
    }
    // Expects the key sheet to be coming up, as pasteCode() leaves it. The text is set in one go,
    // so blanks, commas and line ends reach the field as given.
    void unlockWith(const QString& key)
    {
        VELKANI_WAIT_TRUE(visibleNamed(u"code-key.field"_s));
        visibleNamed(u"code-key.field"_s)->setProperty("text", key);
        tapShown("code-key.unlock");
    }
};

TEST_F(RestoreCodeTest, a_wrong_key_is_logged_and_refused_and_the_right_one_fills_the_boxes)
{
    load(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Velkani.Screens
        Window {
            width: 420; height: 900; visible: true
            StackView { anchors.fill: parent; initialItem: RestoreScreen {} }
        })");
    const QStringList key = RecoveryQr::generatePassphrase();
    // The key's words are joined by single blanks for sealing; the right key is later typed in a
    // different form to show that both open the code.
    const QString code = await(RecoveryQr::seal(kCodePhrase, key.join(u' ')));

    QProcess python;
    python.start(u"python3"_s, { sourcePath(u"tests/screens/oracles/check_code.py"_s), code });
    // A python3 that is missing, takes over 30 seconds or exits with an error goes to the
    // prerequisite macro, as there is then no check code to compare with.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        VELKANI_SKIP_OR_FAIL("python3 did not run the check-code oracle");
    const QString checkCode = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    ASSERT_EQ(checkCode.size(), 4);

    const size_t refusedBefore = qrOpens(false);
    pasteCode(code);
    VELKANI_WAIT_TRUE(visibleNamed(u"code-key.check"_s));
    EXPECT_EQ(visibleNamed(u"code-key.check"_s)->property("english").toString(), u"Opening code "_s + checkCode);
    QStringList wrong = key;
    // The key keeps its own words and changes only their order, so the spelling check has nothing
    // to object to and the refusal has to come from opening the code.
    wrong.swapItemsAt(0, 6);
    unlockWith(wrong.join(u' '));
    VELKANI_WAIT_TRUE(!page()->errorText().isEmpty());
    EXPECT_TRUE(page()->errorText().startsWith(u"That code key didn\u2019t open this code."_s));
    // One attempt logs exactly one refusal, and the next line checks that it left the boxes empty.
    EXPECT_EQ(qrOpens(false), refusedBefore + 1);
    EXPECT_EQ(page()->filled(), 0);

    const size_t openedBefore = qrOpens(true);
    pasteCode(code);
    // Outer blanks, commas with double blanks, capitals and a line end must all be ignored for
    // this to match the key used in seal().
    unlockWith(u"  "_s + key.join(u",  ").toUpper() + u"\n"_s);
    VELKANI_WAIT_EQ(page()->filled(), 12);
    EXPECT_EQ(page()->phraseText(), kCodePhrase);
    EXPECT_EQ(page()->errorText(), QString());
    EXPECT_EQ(qrOpens(true), openedBefore + 1);
}

// The pieces of `phrase` split `t` of `n`, labelled with `fp` (the
// phrase's own share fingerprint unless given).
QStringList piecesOf(const QString& phrase, int n, int t, std::optional<QString> fp = std::nullopt)
{
    // A share holds a part of the phrase's entropy, not of its words. value() throws if `phrase`
    // is not a valid mnemonic, so callers pass valid ones.
    const QByteArray entropy = bip39::entropyFromMnemonic(phrase).value();
    const QString label = fp.value_or(shareFingerprintOf(phrase));
    QStringList texts;
    // Pieces are numbered from 1 while the list counts from 0: pieces[1] is "piece 2" in the
    // sheet's messages.
    const std::vector<QByteArray> split = Shamir::split(bytesOf(entropy), n, t);
    for (size_t k = 0; k < split.size(); ++k)
        texts << RecoveryShare { label, t, n, int(k) + 1, split[k] }.encode();
    return texts;
}

TEST_F(RestoreCodeTest, trusted_contacts_pieces_refuse_repeats_and_strangers_and_two_of_three_fill_the_boxes)
{
    load(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Velkani.Screens
        Window {
            width: 420; height: 900; visible: true
            StackView { anchors.fill: parent; initialItem: RestoreScreen {} }
        })");
    const QStringList pieces = piecesOf(kCodePhrase, 3, 2);
    // Sixteen bytes of entropy make another twelve-word phrase, whose pieces carry a fingerprint
    // of their own.
    const QStringList stranger = piecesOf(bip39::generateMnemonic(16), 3, 2);
    tapShown("restore-contacts");
    VELKANI_WAIT_TRUE(visibleNamed(u"share-recover-screen"_s));
    auto* shares = m_window->findChild<ShareRecoverController*>();
    // findChild() follows QObject parents, and a page shown in a stack can lie outside the
    // window's QObject tree, so the search is repeated from the parent of the visible screen.
    if (!shares)
        shares = visibleNamed(u"share-recover-screen"_s)->parent()->findChild<ShareRecoverController*>();
    ASSERT_TRUE(shares);
    EXPECT_EQ(shares->counter(), u"0 of 2 pieces"_s);

    // The clipboard belongs to the whole process and may still hold text from an earlier test.
    QGuiApplication::clipboard()->clear();
    tapShown("share-recover.paste");
    EXPECT_EQ(shares->errorText(), u"Nothing to paste."_s);
    // Adding an empty field and pasting an empty clipboard are refused with different sentences.
    tapShown("share-recover.add");
    EXPECT_EQ(shares->errorText(), u"That is not a Velkani recovery piece."_s);

    QQuickItem* field = visibleNamed(u"share-recover.field"_s);
    field->setProperty("text", pieces[1]);
    tapShown("share-recover.add");
    EXPECT_EQ(shares->errorText(), QString());
    EXPECT_EQ(field->property("text").toString(), QString()) << "the field kept an accepted piece";
    EXPECT_EQ(shares->counter(), u"1 of 2 pieces"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"share-recover.chip-0"_s));

    struct Row {
        const char* name;
        QString text;
        QString refusal;
    };
    // The stranger's piece is number 1, which has not been added yet, so it is refused for its
    // fingerprint and not as a repeat.
    const QList<Row> refused {
        { "the same piece again", pieces[1], u"You already added piece 2."_s },
        { "a piece of another key", stranger[0],
            u"That piece belongs to a different key than the ones you already added."_s },
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        field->setProperty("text", row.text);
        tapShown("share-recover.add");
        EXPECT_EQ(shares->errorText(), row.refusal);
        EXPECT_EQ(shares->counter(), u"1 of 2 pieces"_s);
    }

    // Paste adds the clipboard's piece without a tap on Add. Piece 3 joins piece 2, which reaches
    // the threshold of two.
    QGuiApplication::clipboard()->setText(pieces[2]);
    tapShown("share-recover.paste");
    VELKANI_WAIT_TRUE(!visibleNamed(u"share-recover-screen"_s));
    VELKANI_WAIT_EQ(page()->filled(), 12);
    EXPECT_EQ(page()->phraseText(), kCodePhrase);
}

TEST(SharePieces, a_set_whose_words_make_another_identity_is_refused_and_stays_listed)
{
    // Pieces of another phrase, labelled with this phrase's fingerprint.
    const QStringList forged = piecesOf(bip39::generateMnemonic(16), 3, 2, shareFingerprintOf(kCodePhrase));
    ShareRecoverController shares;
    QString rebuilt;
    QObject::connect(&shares, &ShareRecoverController::rebuilt, [&](const QString& phrase) { rebuilt = phrase; });
    // Both pieces are accepted one by one, since their labels, counts and numbers agree. The
    // mismatch shows only once the second completes the set and the rebuilt phrase has another
    // fingerprint than the label.
    EXPECT_TRUE(shares.add(forged[0]));
    EXPECT_TRUE(shares.add(forged[2]));
    // Still empty, so the signal never carried the wrong phrase to a listener.
    EXPECT_EQ(rebuilt, QString());
    EXPECT_EQ(shares.errorText(),
        u"These pieces do not add up to a key. Check that they all come from the same person and try again."_s);
    EXPECT_EQ(shares.chips().size(), 2);

    const QStringList genuine = piecesOf(kCodePhrase, 5, 3);
    std::vector<RecoveryShare> decoded;
    for (const QString& text : genuine)
        decoded.push_back(RecoveryShare::decode(text).value());
    // Pieces 5, 1 and 3: any three distinct pieces will do, in any order and with gaps. The next
    // line also passes three, but only two are distinct, which is below the threshold.
    EXPECT_EQ(mnemonicFromShares({ decoded[4], decoded[0], decoded[2] }), kCodePhrase);
    EXPECT_EQ(mnemonicFromShares({ decoded[4], decoded[4], decoded[0] }), std::nullopt) << "a repeat counted twice";
}

} // namespace
} // namespace velkani::test
