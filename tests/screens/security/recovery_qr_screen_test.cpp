// The recovery code page over a quick-started account at the local relay:
// a first code without a warning, the copied code opened by the independent
// Python reader with the words shown, two codes apart in salt, key and
// check code, the clipboard marked secret and cleared after a minute, and
// the next visit's warning with the date as Python writes it and the
// question before another code.

#include "app/crypto/identity/recovery_qr.h"
#include "app/screens/security/recovery_qr_screen.h"
#include "app/screens/security/secret_clipboard.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

class RecoveryQrScreenTest : public AccountControlTest {
protected:
    RecoveryQrController* controller() const { return m_window->findChild<RecoveryQrController*>(); }
    void open() { load(u"RecoveryQrScreen {}"_s, true); }
    // Makes a code on the page shown and copies it as text.
    QString makeAndCopy()
    {
        EXPECT_TRUE(waitUntil([this] { return controller()->made(); })) << controller()->error().toStdString();
        tap(u"recovery-code-copy"_s);
        return QGuiApplication::clipboard()->text();
    }
    static RecoveryQr::Parsed parsed(const QString& code)
    {
        const std::optional<RecoveryQr::Parsed> parts = RecoveryQr::parse(code);
        EXPECT_TRUE(parts);
        return parts.value_or(RecoveryQr::Parsed {});
    }
};

TEST_F(RecoveryQrScreenTest, a_code_opens_in_python_with_the_words_shown_and_the_next_visit_warns_with_its_date)
{
    AppState& s = ready();
    // A day and month of one digit each, so the leading zeros show.
    m_clock.set(std::chrono::milliseconds(QDateTime(QDate(2027, 1, 5), QTime(12, 0)).toMSecsSinceEpoch()));
    open();
    EXPECT_FALSE(shown(u"recovery-qr.made-before"_s));
    EXPECT_EQ(shown(u"recovery-qr.create"_s)->property("label").toString(), u"Create my recovery code"_s);
    tap(u"recovery-qr.create"_s);
    const QString first = makeAndCopy();
    EXPECT_TRUE(first.startsWith(u"VLKQ1."_s));
    EXPECT_EQ(noticeText(), u"Code copied as text \u2014 paste it where you restore"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(u"x-kde-passwordManagerHint"_s), "secret");
    EXPECT_TRUE(shown(u"recovery-qr.code"_s));
    EXPECT_FALSE(shown(u"recovery-qr.key"_s)) << "the key shows only once revealed";
    tap(u"recovery-qr.reveal"_s);
    VELKANI_WAIT_TRUE(shown(u"recovery-qr.key"_s));
    saveScreenShots(m_window.get(), u"recovery-code-made"_s);
    const QStringList words = shown(u"recovery-qr.key"_s)->property("words").toStringList();
    ASSERT_EQ(words.size(), 7);

    const OracleRun reader = runPythonOracle(u"tests/crypto/identity/oracle/recovery_qr_oracle.py"_s,
        Json { { "code", first.toStdString() }, { "code_key", words.join(u' ').toStdString() },
            { "phrase", s.phraseWords().join(u' ').toStdString() } });
    EXPECT_EQ(reader.exitCode, 0) << reader.errors.toStdString();

    // The clipboard is cleared a minute later, while it still holds the code.
    m_clock.advance(SecretClipboard::kClearAfter - 1s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first);
    m_clock.advance(1s);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

    const qint64 madeAt = s.settings().chat.recoveryCodeAt.value_or(0);
    EXPECT_EQ(madeAt, m_clock.nowMs() - 60'000);
    const OracleRun date
        = runPythonOracle(u"tests/screens/security/oracle/local_date_oracle.py"_s, Json { { "ms", madeAt } });
    ASSERT_EQ(date.exitCode, 0) << date.errors.toStdString();
    EXPECT_EQ(date.output["date"], "05/01/2027");

    // The next visit: the warning with the date, and a question before a second code.
    m_window.reset();
    open();
    EXPECT_EQ(shown(u"recovery-qr.made-on"_s)->property("english").toString(),
        u"You already made a code on "_s + QString::fromStdString(date.output["date"].get<std::string>()));
    EXPECT_EQ(shown(u"recovery-qr.create"_s)->property("label").toString(), u"Make ANOTHER code"_s);
    saveScreenShots(m_window.get(), u"recovery-code-again"_s);
    tap(u"recovery-qr.create"_s);
    VELKANI_WAIT_TRUE(shown(u"dialog-cancel"_s));
    EXPECT_TRUE(textShown(u"Make a second code?"_s));
    tap(u"dialog-cancel"_s);
    VELKANI_WAIT_TRUE(!shown(u"dialog-cancel"_s));
    EXPECT_FALSE(controller()->made()) << "declined: nothing made";
    tap(u"recovery-qr.create"_s);
    VELKANI_WAIT_TRUE(shown(u"dialog-confirm"_s));
    tap(u"dialog-confirm"_s);
    const QString second = makeAndCopy();
    const QStringList secondWords = controller()->keyWords();

    EXPECT_NE(parsed(first).salt, parsed(second).salt);
    EXPECT_NE(secondWords, words);
    EXPECT_NE(RecoveryQr::fingerprint(first), RecoveryQr::fingerprint(second));
    EXPECT_EQ(
        await(RecoveryQr::open(second, secondWords.join(u' '))), RecoveryQr::normalise(s.phraseWords().join(u' ')));
}

} // namespace
} // namespace velkani::test
