// The ways to prove a remembered account, over the slot of a quick-started
// account at the local relay program and the manual clock: the slot's PIN
// with its own limiter (the third miss locks that slot, also for the next
// sheet, until the clock passes), the words in any case and punctuation but
// not swapped, the recovery code as text with its key, and removal after
// its confirmation only, which from the chooser deletes the slot's keys,
// files and row.

#include "app/crypto/identity/recovery_qr.h"
#include "app/data/account_slots.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/message_store.h"
#include "app/data/pin_limiter.h"
#include "app/data/secure_store.h"
#include "app/screens/onboarding/account_sign_in_ways.h"
#include "app/screens/onboarding/choose_account_screen.h"
#include "app/state/account/account_family.h"
#include "tests/screens/relay_program_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Six digits long. The tests tap no confirm key after them, so the sixth digit is what submits the
// PIN.
const QString kSlotPin = u"582914"_s;

const char kChooserScene[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 480; height: 820; visible: true
        ChooseAccountScreen { anchors.fill: parent }
    })";

const char kSignInScene[] = R"(
    import QtQuick
    Window {
        width: 480; height: 820; visible: true
        Item { objectName: "sign-in-context"; anchors.fill: parent }
    })";

class AccountSignInTest : public RelayProgramScreenTest {
protected:
    // The order matters: the quick-started account comes first, then its PIN, and remembering it
    // adds the entry that the sign-in sheet and the chooser work from. The scene is loaded last,
    // once the entry and the phrase are at hand.
    void SetUp() override
    {
        ASSERT_TRUE(ensureCipherLibrary());
        // The load is not awaited here; the wait for dataReady is what holds the set up back until
        // the state can be used.
        auto loading = state().loadSettings();
        Q_UNUSED(loading);
        VELKANI_WAIT_TRUE(state().values().dataReady);
        ASSERT_EQ(await(state().account().quickStart()), std::nullopt);
        ASSERT_EQ(await(state().account().setAppPin(kSlotPin)), std::nullopt);
        await(AccountSlots::remember(
            AccountSlots::current(), state().settings().account.handle, state().values().accountId));
        const QList<AccountEntry> entries = AccountSlots::entries();
        ASSERT_EQ(entries.size(), 1);
        m_entry = entries.first();
        // Read straight from the storage backend under the key SecureStore builds, so the tests
        // hold the phrase as it is stored and not as a screen shows it.
        m_phrase = m_backend.entries()[SecureStore::_k(u"velkani.mnemonic"_s)];
        load(kSignInScene);
    }
    QQuickItem* context() const { return find<QQuickItem>("sign-in-context"); }
    // Starts a verification and hands back its task unfinished. A test keeps the task, works the
    // sheet through taps, then awaits it for the answer: true for a proven account, false for a
    // refusal, a closed sheet or a removal.
    QCoro::Task<bool> verify(std::function<QCoro::Task<>()> onRemove = {})
    {
        return AccountSignInWays::verify(context(), m_entry, std::move(onRemove));
    }
    void typePin(const QString& pin)
    {
        // The key's name is built as a temporary that lives until tapShown returns, so the pointer
        // from c_str() stays valid for the call.
        for (const QChar digit : pin)
            tapShown(("pin-key-" + QString(digit).toStdString()).c_str());
    }
    QQuickItem* pad() const { return visibleNamed(u"pin-sheet.pad"_s); }
    // pad() is null while no pad is visible, so wait for pad() before calling this.
    QString padError() const { return pad()->property("errorText").toString(); }
    // Fills the open prompt's field and confirms it.
    void answerPrompt(const QString& text)
    {
        VELKANI_WAIT_TRUE(visibleNamed(u"form-confirm"_s));
        // The prompt has either a field for several lines or one for a single line; whichever is
        // visible is filled.
        QQuickItem* field = visibleNamed(u"prompt-field-lines"_s);
        if (!field)
            field = visibleNamed(u"prompt-field"_s);
        ASSERT_TRUE(field);
        field->setProperty("text", text);
        tapShown("form-confirm");
    }
    // Reads the count from the slot's stored record, not from the sheet, so a match shows that the
    // miss was written down.
    qint64 slotFailures()
    {
        return PinLimiter::decode(await(SecureStore::readInSlot(m_entry.s, u"velkani.app_pin_fail"_s))).n();
    }

    ManualClock m_clock;
    AccountEntry m_entry;
    QString m_phrase;
};

TEST_F(AccountSignInTest, the_third_wrong_pin_locks_the_slot_for_the_next_sheet_until_the_clock_passes)
{
    auto proving = verify();
    VELKANI_WAIT_TRUE(visibleNamed(u"sign-in.code"_s));
    EXPECT_FALSE(visibleNamed(u"sign-in.remove"_s)) << "removal offered without a remove action";
    tapShown("sign-in.pin");
    VELKANI_WAIT_TRUE(pad());
    const QString refusal = u"That is not the PIN for "_s + m_entry.label() + u"."_s;
    // The guesses are 000001, 000002 and 000003. Waiting for the stored count before the next
    // guess keeps digits from landing on a pad that is still checking the last one.
    for (int n = 1; n <= 3; ++n) {
        typePin(u"00000"_s + QString::number(n));
        VELKANI_WAIT_EQ(slotFailures(), n);
        // The third miss shows no refusal: the lockout hint takes its place, as checked after the
        // loop.
        if (n < 3)
            VELKANI_WAIT_EQ(padError(), refusal);
    }
    VELKANI_WAIT_TRUE(!pad()->isEnabled());
    EXPECT_EQ(padError(), QString());
    EXPECT_EQ(pad()->property("hintText").toString(), u"Too many attempts. Try again in 30:00"_s);
    tapShown("corner-close");
    EXPECT_FALSE(await(std::move(proving)));

    // The slot keeps the lockout: the next sheet starts locked.
    auto again = verify();
    VELKANI_WAIT_TRUE(visibleNamed(u"sign-in.pin"_s));
    tapShown("sign-in.pin");
    VELKANI_WAIT_TRUE(pad());
    EXPECT_FALSE(pad()->isEnabled());
    // Moves the clock by exactly the 30:00 that was shown, while the sheet is open, so the pad
    // must unlock by itself without being opened again.
    m_clock.advance(30min);
    EXPECT_TRUE(pad()->isEnabled()) << "the sheet stayed locked once the lockout ended";
    typePin(kSlotPin);
    EXPECT_TRUE(await(std::move(again)));
    // A right PIN clears the count, here from 3 to 0.
    EXPECT_EQ(slotFailures(), 0);
}

TEST_F(AccountSignInTest, the_words_match_in_any_case_and_punctuation_but_not_swapped)
{
    QStringList words = m_phrase.split(u' ');
    QString typed;
    // Words at odd indexes are in capitals. After indexes 0, 3, 6 and so on come a comma and a
    // line break, after the others a semicolon and two spaces, so the words a b c d are typed as
    // a, B; c; D, with those gaps.
    for (int i = 0; i < words.size(); ++i)
        typed += (i % 2 ? words[i].toUpper() : words[i]) + (i % 3 == 0 ? u",\n"_s : u";  "_s);
    struct Row {
        const char* name;
        QString text;
        bool proves;
    };
    QStringList swapped = words;
    swapped.swapItemsAt(3, 4);
    const QList<Row> rows {
        { "capitals, commas, line breaks", typed, true },
        { "two words swapped", swapped.join(u' '), false },
        { "a word missing", words.mid(1).join(u' '), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto proving = verify();
        VELKANI_WAIT_TRUE(visibleNamed(u"sign-in.phrase"_s));
        tapShown("sign-in.phrase");
        answerPrompt(row.text);
        EXPECT_EQ(await(std::move(proving)), row.proves);
        if (!row.proves) {
            EXPECT_EQ(noticeText(), u"That is not the phrase for "_s + m_entry.label() + u"."_s);
        }
    }
    // The digit counts as a separator just as the punctuation does, so zoo9yes becomes two words;
    // case is folded and the outer blanks go.
    EXPECT_EQ(AccountSignInWays::norm(u"  Abandon,ABOUT;\n zoo9yes "_s), u"abandon about zoo yes"_s);
}

TEST_F(AccountSignInTest, a_recovery_code_opens_with_its_key_and_not_with_another)
{
    const QStringList key = RecoveryQr::generatePassphrase();
    const QString code = await(RecoveryQr::seal(m_phrase, key.join(u' ')));
    struct Row {
        const char* name;
        QString pasted;
        std::optional<QString> key; // none: no key is asked
        bool proves;
        QString notice;
    };
    QStringList wrongKey = key;
    wrongKey.swapItemsAt(0, 1);
    const QList<Row> rows {
        { "not a code", u"hello there"_s, std::nullopt, false, u"That is not a Velkani recovery code."_s },
        { "the wrong key", code, wrongKey.join(u' '), false, u"The code did not open with those words."_s },
        { "its own key", code, key.join(u' '), true, QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto proving = verify();
        VELKANI_WAIT_TRUE(visibleNamed(u"sign-in.code"_s));
        tapShown("sign-in.code");
        VELKANI_WAIT_TRUE(visibleNamed(u"recovery-code-text"_s));
        visibleNamed(u"recovery-code-text"_s)->setProperty("text", row.pasted);
        tapShown("recovery-code-continue");
        // Text that is no code is refused inside the entry sheet, which stays open until it is
        // closed. A wrong key is found out after the prompt, and its refusal comes as a notice
        // once the verification has ended.
        if (row.key) {
            answerPrompt(*row.key);
        } else {
            // The entry itself refuses the text before any key is asked.
            VELKANI_WAIT_EQ(visibleNamed(u"recovery-code-error"_s)->property("english").toString(), row.notice);
            EXPECT_FALSE(visibleNamed(u"form-confirm"_s));
            tapShown("corner-close");
        }
        EXPECT_EQ(await(std::move(proving)), row.proves);
        if (row.key && !row.proves) {
            EXPECT_EQ(noticeText(), row.notice);
        }
    }
}

TEST_F(AccountSignInTest, removal_runs_only_after_its_confirmation_and_proves_nothing)
{
    int removed = 0;
    const auto remove = [&removed]() -> QCoro::Task<> {
        ++removed;
        co_return;
    };
    // The counter is not reset between rounds, so cancelling has to come first: it must leave 0,
    // and confirming then makes it 1.
    for (const bool confirm : { false, true }) {
        SCOPED_TRACE(confirm);
        auto proving = verify(remove);
        VELKANI_WAIT_TRUE(visibleNamed(u"sign-in.remove"_s));
        tapShown("sign-in.remove");
        VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s));
        tapShown(confirm ? "dialog-confirm" : "dialog-cancel");
        EXPECT_FALSE(await(std::move(proving)));
        EXPECT_EQ(removed, confirm ? 1 : 0);
    }
}

TEST_F(AccountSignInTest, the_chooser_lists_the_remembered_accounts_and_offers_removal_from_a_row)
{
    load(kChooserScene);
    EXPECT_EQ(find<QObject>("choose-account.title")->property("english").toString(), u"Who is this?"_s);
    QQuickItem* row = visibleNamed(u"choose-account.row-0"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("title").toString(), m_entry.label());
    EXPECT_FALSE(visibleNamed(u"choose-account.row-1"_s));
    tapShown("choose-account.row-0");
    VELKANI_WAIT_TRUE(visibleNamed(u"sign-in.remove"_s));
    EXPECT_TRUE(visibleNamed(u"sign-in.pin"_s));
    tapShown("corner-close");
    VELKANI_WAIT_TRUE(!visibleNamed(u"sign-in.remove"_s));
    EXPECT_FALSE(m_window->findChild<ChooseAccountController*>()->busy());
}

TEST_F(AccountSignInTest, removing_from_the_chooser_deletes_the_slots_keys_media_database_files_and_row)
{
    // An empty slot id means the folder is named velkani; an id such as x1 gives velkani-x1.
    const QString suffix = m_entry.s.isEmpty() ? QString() : u"-"_s + m_entry.s;
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString database = getDatabasesPath() + u'/' + MessageStore::databaseFileName(m_entry.s);
    const QString storeB = MessageStore::storeBPath();
    // Without these two checks a wrong path would pass the test, since the file would be missing
    // after the removal as well as before.
    ASSERT_TRUE(QFileInfo::exists(database)) << "the account's database was not where it is looked for";
    ASSERT_TRUE(QFileInfo::exists(storeB));
    QStringList files { support + u"/velkani"_s + suffix + u"/media/photo.enc"_s };
    // Two databases with four endings, plus the photo, make nine paths.
    for (const QString& db : { database, storeB }) {
        for (const QString& ending : { QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s })
            files << db + ending;
    }
    for (const QString& path : std::as_const(files)) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // Files already there are left alone, since WriteOnly would truncate the real databases;
        // the missing ones get one byte so that there is something to delete.
        if (!file.exists()) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("x") == 1) << path.toStdString();
        }
    }
    ASSERT_TRUE(m_backend.entries().contains(SecureStore::_k(u"velkani.mnemonic"_s)));
    ASSERT_TRUE(m_backend.entries().contains(SecureStore::_k(u"velkani.app_pin"_s)));

    load(kChooserScene);
    tapShown("choose-account.row-0");
    VELKANI_WAIT_TRUE(visibleNamed(u"sign-in.remove"_s));
    tapShown("sign-in.remove");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s));
    tapShown("dialog-confirm");
    // The row going away is the sign that the removal has run; the files and keys are looked at
    // after that.
    VELKANI_WAIT_TRUE(!visibleNamed(u"choose-account.row-0"_s));

    for (const QString& path : std::as_const(files))
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(support + u"/velkani"_s + suffix));
    QStringList left;
    for (const auto& [key, value] : m_backend.entries()) {
        if (SecureStore::_mine(key))
            left << key;
    }
    EXPECT_EQ(left, QStringList()) << "keys of the removed slot were kept";
    EXPECT_EQ(AccountSlots::entries().size(), 0);
}

} // namespace
} // namespace velkani::test
