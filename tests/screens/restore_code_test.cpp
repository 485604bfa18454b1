// The restore page's "Code as text" over a fresh state: the key sheet's
// counter and warnings, its check code against an independent evaluation in
// Python, a wrong key logged and refused, and the right key, typed in
// capitals with commas, filling the twelve boxes.

#include "app/crypto/identity/recovery_qr.h"
#include "app/diag/event_log.h"
#include "app/screens/onboarding/code_key_sheet.h"
#include "app/screens/onboarding/restore_screen.h"
#include "tests/screens/relay_program_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kCodePhrase = u"legal winner thank year wave sausage worth useful legal winner thank yellow"_s;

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
        EXPECT_EQ(key.unlockEnabled(), row.words > 0);
    }
}

class RestoreCodeTest : public RelayProgramScreenTest {
protected:
    RestoreScreenController* page() const { return m_window->findChild<RestoreScreenController*>(); }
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
        tapShown("restore-code-text");
        VELKANI_WAIT_TRUE(visibleNamed(u"recovery-code-text"_s));
        visibleNamed(u"recovery-code-text"_s)->setProperty("text", code);
        tapShown("recovery-code-continue");
    }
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
    const QString code = await(RecoveryQr::seal(kCodePhrase, key.join(u' ')));

    QProcess python;
    python.start(u"python3"_s, { sourcePath(u"tests/screens/oracles/check_code.py"_s), code });
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        VELKANI_SKIP_OR_FAIL("python3 did not run the check-code oracle");
    const QString checkCode = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    ASSERT_EQ(checkCode.size(), 4);

    const size_t refusedBefore = qrOpens(false);
    pasteCode(code);
    VELKANI_WAIT_TRUE(visibleNamed(u"code-key.check"_s));
    EXPECT_EQ(visibleNamed(u"code-key.check"_s)->property("english").toString(), u"Opening code "_s + checkCode);
    QStringList wrong = key;
    wrong.swapItemsAt(0, 6);
    unlockWith(wrong.join(u' '));
    VELKANI_WAIT_TRUE(!page()->errorText().isEmpty());
    EXPECT_TRUE(page()->errorText().startsWith(u"That code key didn\u2019t open this code."_s));
    EXPECT_EQ(qrOpens(false), refusedBefore + 1);
    EXPECT_EQ(page()->filled(), 0);

    const size_t openedBefore = qrOpens(true);
    pasteCode(code);
    unlockWith(u"  "_s + key.join(u",  ").toUpper() + u"\n"_s);
    VELKANI_WAIT_EQ(page()->filled(), 12);
    EXPECT_EQ(page()->phraseText(), kCodePhrase);
    EXPECT_EQ(page()->errorText(), QString());
    EXPECT_EQ(qrOpens(true), openedBefore + 1);
}

} // namespace
} // namespace velkani::test
