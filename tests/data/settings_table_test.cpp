// The typed settings: how each kind reads stored text, what each save
// writes, the keys with encodings of their own, and the settings log lines.
#include "tests/data/store_fixture.h"

#include <QRegularExpression>

#include <functional>

using velkani::test::await;

namespace velkani::test {
namespace {

using SettingsTableTest = StoreFixture;

std::string show(const std::optional<QString>& v)
{
    return v ? '"' + v->toStdString() + '"' : "none";
}
std::string show(const QString& v)
{
    return show(std::optional<QString>(v));
}
std::string show(bool v)
{
    return v ? "true" : "false";
}
std::string show(const std::optional<bool>& v)
{
    return v ? show(*v) : "none";
}
std::string show(qint64 v)
{
    return std::to_string(v);
}
std::string show(const std::optional<qint64>& v)
{
    return v ? show(*v) : "none";
}
std::string show(const SecureStore::NumberSlots& v)
{
    return '[' + show(v[0]) + ',' + show(v[1]) + ']';
}
std::string show(const QStringList& v)
{
    return v.join(u'|').toStdString();
}

template <typename Read> std::function<std::string(SecureStore&)> reader(Read read)
{
    return [read](SecureStore& store) { return show(await(std::invoke(read, store))); };
}

TEST_F(SettingsTableTest, typed_reads_follow_their_kinds_rules)
{
    struct Row {
        const char* name;
        std::optional<QString> raw;
        std::function<std::string(SecureStore&)> read;
        std::string expected;
    };
    const auto none = std::nullopt;
    const auto text = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
    const Row rows[] = {
        // flag(true): everything but "0"; flag(false): only "1"
        { "velkani.link_previews", none, reader(&SecureStore::readLinkPreviews), "true" },
        { "velkani.link_previews", text("yes"), reader(&SecureStore::readLinkPreviews), "true" },
        { "velkani.link_previews", text("0"), reader(&SecureStore::readLinkPreviews), "false" },
        { "velkani.app_lock", none, reader(&SecureStore::readAppLock), "false" },
        { "velkani.app_lock", text("yes"), reader(&SecureStore::readAppLock), "false" },
        { "velkani.app_lock", text("1"), reader(&SecureStore::readAppLock), "true" },
        { "velkani.switcher_privacy", text(""), reader(&SecureStore::readSwitcherPrivacy), "true" },
        // switch, marker, tri-state
        { "velkani.desktop_list_hidden", text("true"), reader(&SecureStore::readDesktopListHidden), "false" },
        { "velkani.onboarded", text("true"), reader(&SecureStore::readOnboarded), "false" },
        { "velkani.onboarded", text("1"), reader(&SecureStore::readOnboarded), "true" },
        { "velkani.safety_blur", none, reader(&SecureStore::readSafetyBlur), "none" },
        { "velkani.safety_blur", text("yes"), reader(&SecureStore::readSafetyBlur), "false" },
        { "velkani.connected", text("1"), reader(&SecureStore::readConnected), "true" },
        { "velkani.connected", none, reader(&SecureStore::readConnected), "none" },
        { "velkani.tour_seen", text("maybe"), reader(&SecureStore::readTourSeenRaw), "\"maybe\"" },
        // numbers that fail to parse
        { "velkani.calls_seen_at", text("abc"), reader(&SecureStore::readCallsSeenAt), "none" },
        { "velkani.calls_seen_at", text("1792665412000"), reader(&SecureStore::readCallsSeenAt), "1792665412000" },
        { "velkani.security_notice_cursor", text("abc"), reader(&SecureStore::readNoticeCursor), "0" },
        { "velkani.security_notice_cursor", none, reader(&SecureStore::readNoticeCursor), "0" },
        { "velkani.backup_run_at", text("12x"), reader(&SecureStore::readBackupRunAt), "0" },
        { "velkani.media_max_bytes", text("104857600"), reader(&SecureStore::readMediaMaxBytes), "104857600" },
        // texts with rules of their own
        { "notify_policy", text("none"), reader(&SecureStore::readNotifyPolicy), "\"all\"" },
        { "notify_policy", text("bg"), reader(&SecureStore::readNotifyPolicy), "\"bg\"" },
        { "velkani.echo_consent", none, reader(&SecureStore::readEchoConsent), "\"\"" },
        { "velkani.backup_folder", text(""), reader(&SecureStore::readBackupFolder), "none" },
        { "velkani.disc_key_fp", text(""), reader(&SecureStore::readDiscKeyFp), "none" },
        { "velkani.disc_number", text(""), reader(&SecureStore::readDiscNumber), "none" },
        { "velkani.double_tap", text("open"), reader(&SecureStore::readDoubleTapAction), "\"open\"" },
        // per-account value: only for the account it was resolved for
        { "velkani.data_region", text("acc1|eu|west"),
            [](SecureStore& s) { return show(await(s.readDataRegion(QStringLiteral("acc1")))); }, "\"eu|west\"" },
        { "velkani.data_region", text("acc1|eu"),
            [](SecureStore& s) { return show(await(s.readDataRegion(QStringLiteral("acc2")))); }, "none" },
        { "velkani.data_region", text("|eu"), [](SecureStore& s) { return show(await(s.readDataRegion(QString()))); },
            "none" },
        { "velkani.data_region", text("acc1|eu"),
            [](SecureStore& s) { return show(await(s.readDataRegion(std::nullopt))); }, "none" },
        // lists with fixed slots
        { "velkani.disc_numbers", text("[\"+4915\",5]"), reader(&SecureStore::readDiscNumbers), "[\"+4915\",none]" },
        { "velkani.disc_numbers", text("[\"\",\"+33\"]"), reader(&SecureStore::readDiscNumbers), "[none,\"+33\"]" },
        { "velkani.disc_numbers", text("{not json"), reader(&SecureStore::readDiscNumbers), "[none,none]" },
        { "velkani.disc_my_tokens", text("[\"\",7]"), reader(&SecureStore::readDiscMyTokensBySlot), "[\"\",none]" },
        { "velkani.disc_my_tokens", text("{\"a\":1}"), reader(&SecureStore::readDiscMyTokensBySlot), "[none,none]" },
        { "velkani.duress_visible", text("c1\n\nc2\n"), reader(&SecureStore::readDuressVisible), "c1|c2" },
        { "velkani.duress_visible", none, reader(&SecureStore::readDuressVisible), "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " = " + show(row.raw));
        backend.entries().clear();
        if (row.raw)
            backend.entries()[QStringLiteral("flv:beta:") + QString::fromUtf8(row.name)] = *row.raw;
        SecureStore store;
        EXPECT_EQ(row.read(store), row.expected);
    }
}

TEST_F(SettingsTableTest, disc_numbers_fall_back_to_the_older_single_number)
{
    backend.entries()[QStringLiteral("flv:beta:velkani.disc_number")] = QStringLiteral("+4930");
    SecureStore store;
    EXPECT_EQ(show(await(store.readDiscNumbers())), "[\"+4930\",none]");
}

TEST_F(SettingsTableTest, saves_write_their_kinds_encoding_or_delete)
{
    struct Row {
        const char* name;
        std::function<QCoro::Task<>(SecureStore&)> save;
        std::optional<QString> expected; // none: the key is deleted
    };
    const Row rows[] = {
        { "velkani.app_lock", [](SecureStore& s) { return s.saveAppLock(true); }, QStringLiteral("1") },
        { "velkani.noise_cancel", [](SecureStore& s) { return s.saveNoiseCancel(false); }, QStringLiteral("0") },
        { "velkani.onboarded", [](SecureStore& s) { return s.saveOnboarded(); }, QStringLiteral("1") },
        { "velkani.disc_box_v", [](SecureStore& s) { return s.saveDiscBoxV(); }, QStringLiteral("3") },
        { "velkani.pin_must_change", [](SecureStore& s) { return s.savePinMustChange(true); }, QStringLiteral("1") },
        { "velkani.pin_must_change", [](SecureStore& s) { return s.savePinMustChange(false); }, std::nullopt },
        { "velkani.pin_reset_due", [](SecureStore& s) { return s.savePinResetDue(0); }, std::nullopt },
        { "velkani.pin_reset_due", [](SecureStore& s) { return s.savePinResetDue(1792665412000); },
            QStringLiteral("1792665412000") },
        { "velkani.phrase_pending", [](SecureStore& s) { return s.savePhrasePending(std::nullopt); }, std::nullopt },
        { "velkani.phrase_pending", [](SecureStore& s) { return s.savePhrasePending(42); }, QStringLiteral("42") },
        { "velkani.my_status", [](SecureStore& s) { return s.saveMyStatus(QString()); }, std::nullopt },
        { "velkani.locale", [](SecureStore& s) { return s.saveLocale(std::nullopt); }, std::nullopt },
        { "velkani.backup_retry_at", [](SecureStore& s) { return s.saveBackupRetryAt(QString()); }, std::nullopt },
        { "velkani.disc_number", [](SecureStore& s) { return s.saveDiscNumber(std::nullopt); }, QString() },
        { "velkani.data_region",
            [](SecureStore& s) { return s.saveDataRegion(QStringLiteral("acc1"), QStringLiteral("eu")); },
            QStringLiteral("acc1|eu") },
        { "velkani.duress_visible",
            [](SecureStore& s) {
                return s.saveDuressVisible({ QStringLiteral("c1"), QString(), QStringLiteral("c2") });
            },
            QStringLiteral("c1\nc2") },
        { "velkani.disc_my_tokens",
            [](SecureStore& s) {
                return s.saveDiscMyTokens({ QStringLiteral("t1"), std::nullopt });
            },
            QStringLiteral("[\"t1\",null]") },
        { "velkani.backup_secret.p1",
            [](SecureStore& s) { return s.saveBackupSecret(QStringLiteral("p1"), QStringLiteral("pw")); },
            QStringLiteral("pw") },
        { "velkani.backup_secret.p1", [](SecureStore& s) { return s.deleteBackupSecret(QStringLiteral("p1")); },
            std::nullopt },
    };
    for (const Row& row : rows) {
        const QString key = QStringLiteral("flv:beta:") + QString::fromUtf8(row.name);
        SCOPED_TRACE(row.name);
        backend.entries().clear();
        backend.entries()[key] = QStringLiteral("before");
        SecureStore store;
        await(row.save(store));
        EXPECT_EQ(stored(key), row.expected);
    }
}

TEST_F(SettingsTableTest, save_account_writes_id_then_token_and_disc_numbers_keep_the_single_number_in_step)
{
    SecureStore store;
    await(store.saveAccount(QStringLiteral("acc1"), QStringLiteral("tok")));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.account_id")), QStringLiteral("acc1"));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.token")), QStringLiteral("tok"));

    await(store.saveDiscNumbers({ std::nullopt, QStringLiteral("+33") }));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.disc_numbers")), QStringLiteral("[null,\"+33\"]"));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.disc_number")), QStringLiteral("+33"));
    await(store.saveDiscNumbers({}));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.disc_numbers")), QString());
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.disc_number")), QString());
    EXPECT_EQ(show(await(store.readDiscNumbers())), "[none,none]");
}

TEST_F(SettingsTableTest, duress_salt_and_store_key_are_kept_only_at_their_exact_length)
{
    const QString salt32(32, u'a');
    struct Row {
        QString stored;
        bool kept;
    };
    const Row rows[] = { { salt32, true }, { QString(31, u'a'), false }, { QString(33, u'a'), false } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.size());
        backend.entries()[QStringLiteral("flv:beta:velkani.duress_salt")] = row.stored;
        SecureStore store;
        const QString salt = await(store.readOrCreateDuressSalt());
        EXPECT_EQ(salt.size(), 32);
        EXPECT_EQ(salt == row.stored, row.kept);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(salt).hasMatch() || row.kept);
        EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.duress_salt")), salt);
    }
    SecureStore store;
    const QString key = await(store.readOrCreateStoreBKey());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch());
    EXPECT_EQ(await(store.readOrCreateStoreBKey()), key);
}

TEST_F(SettingsTableTest, listed_settings_log_their_change_and_secrets_never_do)
{
    ASSERT_EQ(QStringLiteral("skin 2, bubble 12, wall forest, font big").size(), 40);
    SecureStore store;
    const QString forty = QStringLiteral("skin 2, bubble 12, wall forest, font big");
    const QString fiftySeven(57, u'y');
    await(store.saveAppLock(true));
    await(store.saveChatSkin(forty));
    await(store.saveSurfaceSkin(forty + u'z'));
    await(store.saveStickerPacks(fiftySeven)); // not a listed setting
    await(store.saveTranscriptLang(fiftySeven));
    await(store.saveLocale(std::nullopt));
    await(store.saveRelayUrl(QStringLiteral("https://ann:hunter2@relay.example:8443/v1")));
    await(store.saveIdentity(QStringLiteral("secret words of the recovery phrase")));
    await(store.saveAccount(QStringLiteral("acc1"), QStringLiteral("token")));
    await(store.saveDeviceSeed(QStringLiteral("c2VlZA==")));
    await(store.savePinVerifier(QStringLiteral("verifier")));

    const QStringList expected = {
        QStringLiteral("[settings] set  {\"k\":\"app_lock\",\"v\":\"1\"}"),
        QStringLiteral("[settings] set  {\"k\":\"chat_skin\",\"v\":\"") + forty + QStringLiteral("\"}"),
        QStringLiteral("[settings] set  {\"k\":\"surface_skin\",\"v\":\"(41 chars)\"}"),
        QStringLiteral("[settings] set  {\"k\":\"transcript_lang\",\"v\":\"(57 chars)\"}"),
        QStringLiteral("[settings] cleared  {\"k\":\"locale\"}"),
        QStringLiteral("[settings] set  {\"k\":\"relay_url\",\"v\":\"https://relay.example:8443/v1\"}"),
    };
    EXPECT_EQ(loggedSince(), expected);
}

} // namespace
} // namespace velkani::test
