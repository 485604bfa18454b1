// The account-slot registry over a probing secure-storage backend.
#include "tests/data/store_fixture.h"
#include "tests/support/manual_clock.h"

#include <QRegularExpression>
#include <QSet>

using velkani::test::await;

namespace velkani::test {
namespace {

// Tests write the three global values straight into the backend, behind the registry's back, so
// AccountSlots sees them only after the next load().
class AccountSlotsTest : public StoreFixture {
protected:
    void setGlobals(std::optional<QString> accounts, std::optional<QString> active, std::optional<QString> signedIn)
    {
        // Empties the whole backend and not only the three globals, so nothing stored earlier in a
        // test survives this call.
        backend.entries().clear();
        const std::pair<const char*, std::optional<QString>> values[]
            = { { "accounts", accounts }, { "active_slot", active }, { "signed_in", signedIn } };
        for (const auto& [name, value] : values) {
            // nullopt leaves the key absent, which is a different case from a key that holds an
            // empty text.
            if (value)
                backend.entries()[QStringLiteral("flv:beta:g:") + QString::fromLatin1(name)] = *value;
        }
    }
    // Reads the backend and not the registry in memory, so it shows what was really written.
    std::optional<QString> storedAccounts() { return stored(QStringLiteral("flv:beta:g:accounts")); }
};

TEST_F(AccountSlotsTest, load_reads_the_registry_and_falls_back_on_a_malformed_one)
{
    const auto none = std::nullopt;
    const auto text = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
    struct Row {
        const char* name;
        std::optional<QString> accounts, active, signedIn;
        qsizetype entries;
        QString expectActive;
        bool expectSignedIn;
        QString current;
    };
    // A wrong field type or unreadable text drops more than the list: the stored active slot and
    // the "0" for signed out are ignored too, which leaves no active slot and signed in. An item
    // that is not an object is merely skipped. The stored text "0" means signed out, while "yes"
    // and an absent value mean signed in.
    const Row rows[] = {
        { "first start", none, none, none, 0, QString(), true, QString() },
        { "signed out", text("[{\"s\":\"a7k2mq9\",\"at\":5}]"), text("a7k2mq9"), text("0"), 1,
            QStringLiteral("a7k2mq9"), false, QStringLiteral("out") },
        { "yes counts as signed in", text("[]"), text("a7k2mq9"), text("yes"), 0, QStringLiteral("a7k2mq9"), true,
            QStringLiteral("a7k2mq9") },
        { "non-object items are skipped", text("[3,{\"s\":\"a7k2mq9\",\"h\":\"ann\"}]"), none, none, 1, QString(), true,
            QString() },
        { "wrong type resets", text("[{\"s\":5}]"), text("a7k2mq9"), text("0"), 0, QString(), true, QString() },
        { "time as text resets", text("[{\"s\":\"\",\"at\":\"5\"}]"), text("a7k2mq9"), text("0"), 0, QString(), true,
            QString() },
        { "no JSON resets", text("{oops"), text("a7k2mq9"), text("0"), 0, QString(), true, QString() },
        { "a map is no list", text("{\"s\":\"\"}"), text("a7k2mq9"), text("0"), 0, QString(), true, QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The registry is static and outlives a row, so each row first loads one known entry.
        // Otherwise a result left by the previous row could pass for the expected one.
        setGlobals(QStringLiteral("[{\"s\":\"old\"}]"), none, none);
        await(AccountSlots::load()); // a known state to start from
        setGlobals(row.accounts, row.active, row.signedIn);
        await(AccountSlots::load());
        // Without a stored accounts text one entry is expected, the same count as after the
        // starting load, and the row's own number is not used.
        EXPECT_EQ(AccountSlots::entries().size(), row.accounts ? row.entries : 1);
        EXPECT_EQ(AccountSlots::active(), row.expectActive);
        EXPECT_EQ(AccountSlots::signedIn(), row.expectSignedIn);
        // current() answers "out" while signed out and the active slot otherwise, which may be
        // empty.
        EXPECT_EQ(AccountSlots::current(), row.current);
    }
}

TEST_F(AccountSlotsTest, entries_keep_their_fields_and_json_form)
{
    // The first item has a null slot and a fractional time, the second has neither handle, account
    // id nor time.
    setGlobals(
        QStringLiteral("[{\"s\":null,\"h\":\"ann\",\"a\":\"acc123456\",\"at\":1792666012000.9},{\"s\":\"a7k2mq9\"}]"),
        std::nullopt, std::nullopt);
    await(AccountSlots::load());
    const auto entries = AccountSlots::entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].s, QString());
    // The fraction is cut off, not rounded: .9 would otherwise end in 001.
    EXPECT_EQ(entries[0].at, 1792666012000);
    EXPECT_EQ(entries[0].toJson().dump(), R"({"s":"","h":"ann","a":"acc123456","at":1792666012000})");
    // Absent optional fields are left out of the JSON, while a missing time is written as 0.
    EXPECT_EQ(entries[1].toJson().dump(), R"({"s":"a7k2mq9","at":0})");
}

TEST_F(AccountSlotsTest, remember_adds_updates_and_skips_unchanged_entries)
{
    ManualClock clock;
    setGlobals(QStringLiteral("[]"), std::nullopt, std::nullopt);
    await(AccountSlots::load());

    await(AccountSlots::remember(QStringLiteral("a7k2mq9"), std::nullopt, QStringLiteral("acc1")));
    EXPECT_EQ(storedAccounts(), QStringLiteral("[{\"s\":\"a7k2mq9\",\"a\":\"acc1\",\"at\":1792666012000}]"));

    // Remembering the same values again must not touch the backend, so the write counter is
    // compared and not just the stored text.
    const int writes = backend.writes;
    await(AccountSlots::remember(QStringLiteral("a7k2mq9"), std::nullopt, QStringLiteral("acc1")));
    EXPECT_EQ(backend.writes, writes);

    clock.advance(std::chrono::hours(1));
    const auto before = AccountSlots::entries();
    // nullopt leaves a field as it was, so acc1 stays. The entry also keeps its first time
    // although the clock has moved on an hour.
    await(AccountSlots::remember(QStringLiteral("a7k2mq9"), QStringLiteral("ann"), std::nullopt));
    EXPECT_EQ(
        storedAccounts(), QStringLiteral("[{\"s\":\"a7k2mq9\",\"h\":\"ann\",\"a\":\"acc1\",\"at\":1792666012000}]"));
    EXPECT_FALSE(before[0].h); // a copy taken earlier is not changed

    // The empty text is a slot name of its own. This entry is new, so it takes the current time:
    // 1792666012000 plus 3,600,000 ms gives 1792669612000.
    await(AccountSlots::remember(QString(), QStringLiteral("bob"), std::nullopt));
    await(AccountSlots::forget(QStringLiteral("a7k2mq9")));
    EXPECT_EQ(storedAccounts(), QStringLiteral("[{\"s\":\"\",\"h\":\"bob\",\"at\":1792669612000}]"));
}

TEST_F(AccountSlotsTest, set_active_writes_the_globals_and_takes_effect_at_the_next_load)
{
    setGlobals(QStringLiteral("[{\"s\":\"a7k2mq9\"}]"), std::nullopt, std::nullopt);
    await(AccountSlots::load());
    // The new values go to the backend at once, but current() keeps its loaded answer until the
    // next load(). showChooser() already takes the sign-out into account.
    await(AccountSlots::setActive(QStringLiteral("a7k2mq9"), false));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:g:active_slot")), QStringLiteral("a7k2mq9"));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:g:signed_in")), QStringLiteral("0"));
    EXPECT_EQ(AccountSlots::current(), QString());
    EXPECT_TRUE(AccountSlots::showChooser());
    await(AccountSlots::load());
    EXPECT_EQ(AccountSlots::current(), QStringLiteral("out"));

    // Forgetting the last entry leaves the chooser nothing to offer, so it stays hidden even while
    // signed out.
    await(AccountSlots::forget(QStringLiteral("a7k2mq9")));
    EXPECT_FALSE(AccountSlots::showChooser()); // signed out, but nobody to choose
    await(AccountSlots::setActive(QString(), true));
    EXPECT_FALSE(AccountSlots::showChooser());
}

TEST(AccountEntry, label_names_the_account_by_handle_or_account_id)
{
    struct Row {
        std::optional<QString> h, a;
        QString label;
    };
    // A handle wins over the account id, and an empty handle counts as none. The id is cut to its
    // first six characters, so acc12345 shows as acc123; an id shorter than six, such as abc, is
    // not shown.
    const Row rows[] = {
        { QStringLiteral("ann"), QStringLiteral("acc12345"), QStringLiteral(":ann") },
        { QString(), QStringLiteral("abc"), QStringLiteral("Account") },
        { QString(), QStringLiteral("acc12345"), QStringLiteral("Account acc123") },
        { std::nullopt, std::nullopt, QStringLiteral("Account") },
        { std::nullopt, QStringLiteral("acc123"), QStringLiteral("Account acc123") },
    };
    for (const Row& row : rows) {
        AccountEntry entry { QString(), row.h, row.a, 0 };
        EXPECT_EQ(entry.label(), row.label);
    }
}

TEST_F(AccountSlotsTest, new_slot_ids_have_the_slot_form_and_spread_over_the_alphabet)
{
    // The slot is a fixed "a" and six characters from an alphabet without i, l, o, 0 and 1.
    const QRegularExpression form(QStringLiteral("^a[abcdefghjkmnpqrstuvwxyz23456789]{6}$"));
    QSet<QString> ids;
    QSet<QChar> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = AccountSlots::newSlot();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
        // Skips the fixed first letter, which would otherwise mark "a" as seen even if no draw
        // could produce it.
        for (QChar c : QStringView(id).mid(1))
            seen.insert(c);
    }
    // Independent draws from 32^6 ids: two of a thousand meet about once in
    // 2,000 runs (taken slots are drawn again, these are not stored), two
    // pairs about once in ten million.
    EXPECT_GE(ids.size(), 999);
    // A thousand ids give 6,000 drawn characters, so one that is missing points to a draw that
    // cannot reach it and not to chance.
    EXPECT_EQ(seen.size(), AccountSlots::kAlphabet.size());
}

} // namespace
} // namespace velkani::test
