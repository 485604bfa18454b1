// What the relay database keeps of the values that sign in: relay tokens,
// device tokens, PIN verifiers, recovery codes and PIN shares never appear in
// its files, yet every one of them still works; a database written before
// (the same tables, plain values) is brought to that on open and its
// accounts still sign in with what they had.

#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>

using velkani::test::await;

namespace velkani {
namespace {

// An Ed25519 pair for the account's login signatures.
class SigningKey {
public:
    SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) { }

    QString publicKey() const
    {
        QByteArray raw(32, Qt::Uninitialized);
        size_t length = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return QString::fromLatin1(raw.toBase64());
    }

    QString sign(const QByteArray& message) const
    {
        QByteArray signature(64, Qt::Uninitialized);
        size_t length = size_t(signature.size());
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        return QString::fromLatin1(signature.toBase64());
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

const Json kStoredSignedPrekey { { "key_id", 1 }, { "public_key", "AA==" }, { "signature", "AA==" } };

// The account "acc" as the relay keeps it, with device "dev1" holding `deviceToken`.
Json accountDoc(const SigningKey& key, const std::string& deviceToken)
{
    return Json { { "identity_key", "idkey" }, { "signing_key", key.publicKey().toStdString() },
        { "bundle", Json { { "identity_key", "idkey" }, { "signed_prekey", kStoredSignedPrekey } } },
        { "devices", Json::array({ Json { { "device_id", "dev1" }, { "token", deviceToken } } }) },
        { "notices", Json::array() } };
}

class RelayStoredSecrets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void start()
    {
        db = std::make_unique<relay::RelayDb>(dir.path());
        server = std::make_unique<relay::RelayServer>();
        server->addStandardRoutes();
        relay::registerRestRoutes(*server, *db, pow);
        port = server->listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // Closes the database, so its write-ahead log is folded into the file.
    void stop()
    {
        server.reset();
        db.reset();
    }

    std::pair<int, Json> send(const QByteArray& method, const QString& path, const Json& body,
        const QString& token = {}, const QString& deviceToken = {})
    {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + path);
        if (!token.isEmpty())
            request.headers.set("authorization", "Bearer " + token.toUtf8());
        if (!deviceToken.isEmpty())
            request.headers.set("x-velkani-device", deviceToken.toUtf8());
        if (!body.is_null()) {
            request.headers.set("content-type", "application/json");
            request.body = QByteArray::fromStdString(body.dump());
        }
        HttpResponse response = await(client.send(request));
        const QByteArray answer = await(response.readAll());
        return { response.status(), Json::parse(answer.toStdString(), nullptr, false) };
    }

    // A challenge signed by `key`, with the rest of the verify body.
    std::pair<int, Json> signIn(const SigningKey& key, Json verify)
    {
        const auto [status, challenge]
            = send("POST", QStringLiteral("/api/login/challenge"), Json { { "identity_key", "idkey" } });
        EXPECT_EQ(status, 200);
        const QByteArray nonce = QByteArray::fromBase64(QByteArray::fromStdString(challenge.value("nonce", "")));
        verify["challenge"] = challenge.value("challenge", "");
        verify["signature"] = key.sign(nonce).toStdString();
        return send("POST", QStringLiteral("/api/login/verify"), verify);
    }

    // Every file of the data folder but the key, as one byte string.
    QByteArray storedBytes() const
    {
        QByteArray all;
        for (const QFileInfo& file : QDir(dir.path()).entryInfoList(QDir::Files)) {
            if (file.fileName() == u"relay.key")
                continue;
            QFile f(file.filePath());
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            all += f.readAll();
        }
        return all;
    }

    QTemporaryDir dir;
    std::unique_ptr<relay::RelayDb> db;
    relay::RelayPow pow { 0 };
    std::unique_ptr<relay::RelayServer> server;
    quint16 port = 0;
    HttpClient client { std::make_shared<DirectConnectionFactory>(Resolver::system()) };
};

TEST_F(RelayStoredSecrets, issued_tokens_pins_recovery_codes_and_shares_work_but_are_not_in_the_files)
{
    const SigningKey key;
    start();
    const QString deviceToken = QStringLiteral("device-token-fixture-0123456789");
    const QString relayToken = QStringLiteral("relay-token-fixture-0123456789");
    db->saveAccount(QStringLiteral("acc"), QStringLiteral("idkey"), accountDoc(key, deviceToken.toStdString()));
    db->addToken(relayToken, QStringLiteral("acc"));

    const QString firstPin = QStringLiteral("pin-verifier-first-0123456789");
    const QString secondPin = QStringLiteral("pin-verifier-second-0123456789");
    const QString recovery = QStringLiteral("recovery-code-0123456789");
    const auto [set, first]
        = send("PUT", QStringLiteral("/api/pin"), Json { { "pin", firstPin } }, relayToken, deviceToken);
    ASSERT_EQ(set, 200);
    EXPECT_EQ(
        send("PUT", QStringLiteral("/api/pin/recovery"), Json { { "recovery", recovery } }, relayToken, deviceToken)
            .first,
        200);
    const auto [changed, second]
        = send("PUT", QStringLiteral("/api/pin"), Json { { "pin", secondPin } }, relayToken, deviceToken);
    ASSERT_EQ(changed, 200);

    // The stored forms still answer: a wrong PIN is wrong, the right one signs in with its share.
    EXPECT_EQ(signIn(key, Json { { "pin", firstPin } }).first, 403);
    const auto [signedIn, login] = signIn(key, Json { { "pin", secondPin } });
    ASSERT_EQ(signedIn, 200);
    EXPECT_EQ(login["share"], second["share"]);
    const QString loginToken = qstr(login.value("token", ""));
    EXPECT_EQ(send("GET", QStringLiteral("/api/me"), Json(), loginToken).first, 200);
    EXPECT_EQ(send("GET", QStringLiteral("/api/security/notices"), Json(), loginToken, deviceToken).first, 200);
    // A stored hash presented as a token names no one.
    const QString storedDeviceToken = qstr(db->account(QStringLiteral("acc")).value()["devices"][0]["token"]);
    EXPECT_NE(storedDeviceToken, deviceToken);
    EXPECT_EQ(send("GET", QStringLiteral("/api/security/notices"), Json(), loginToken, storedDeviceToken).first, 403);

    stop();
    const QByteArray files = storedBytes();
    for (const std::string& issued : { relayToken.toStdString(), loginToken.toStdString(), deviceToken.toStdString(),
             firstPin.toStdString(), secondPin.toStdString(), recovery.toStdString(), first["share"].get<std::string>(),
             second["share"].get<std::string>() }) {
        SCOPED_TRACE(issued);
        ASSERT_GT(issued.size(), 8u);
        EXPECT_EQ(files.indexOf(QByteArray::fromStdString(issued)), -1);
    }
    // The key that makes the stored forms is the owner's alone.
    struct stat keyFile { };
    ASSERT_EQ(
        ::stat(QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("relay.key"))).constData(), &keyFile), 0);
    EXPECT_EQ(keyFile.st_mode & 0777, 0600u);
}

// Writes "relay.db" as a relay did before: the same tables, every value plain.
void writeOldDatabase(const QString& folder, const Json& doc, const std::string& token)
{
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(folder).filePath(QStringLiteral("relay.db")).toUtf8().constData(), &old), SQLITE_OK);
    const std::string sql = "CREATE TABLE accounts(id TEXT PRIMARY KEY, identity_key TEXT UNIQUE NOT NULL, doc TEXT "
                            "NOT NULL);"
                            "CREATE TABLE tokens(token TEXT PRIMARY KEY, account TEXT NOT NULL);"
                            "INSERT INTO accounts VALUES('acc', 'idkey', '"
        + doc.dump() + "');INSERT INTO tokens VALUES('" + token + "', 'acc');";
    ASSERT_EQ(sqlite3_exec(old, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(old);
    sqlite3_close(old);
}

TEST_F(RelayStoredSecrets, old_database_with_plain_values_opens_protected_and_its_account_still_signs_in)
{
    const SigningKey key;
    const std::string token = "old-relay-token-0123456789";
    const std::string deviceToken = "old-device-token-0123456789";
    const std::string pin = "old-pin-verifier-0123456789";
    const std::string share = "old-pin-share-0123456789";
    const std::string previousShare = "old-previous-share-0123456789";
    Json doc = accountDoc(key, deviceToken);
    doc["pin"] = pin;
    doc["share"] = share;
    doc["previous_share"] = Json { { "share", previousShare }, { "available_at", 0 } };
    writeOldDatabase(dir.path(), doc, token);

    start();
    EXPECT_EQ(send("GET", QStringLiteral("/api/me"), Json(), qstr(token)).first, 200);
    EXPECT_EQ(send("GET", QStringLiteral("/api/security/notices"), Json(), qstr(token), qstr(deviceToken)).first, 200);
    EXPECT_EQ(
        send("GET", QStringLiteral("/api/pin/previous-share"), Json(), qstr(token)).second["share"], previousShare);
    const auto [status, login] = signIn(key, Json { { "pin", pin } });
    ASSERT_EQ(status, 200);
    EXPECT_EQ(login["share"], share);

    stop();
    const QByteArray files = storedBytes();
    for (const std::string& plain : { token, deviceToken, pin, share, previousShare }) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(files.indexOf(QByteArray::fromStdString(plain)), -1);
    }
    // Opened again, nothing is hashed twice.
    start();
    EXPECT_EQ(send("GET", QStringLiteral("/api/me"), Json(), qstr(token)).first, 200);
    EXPECT_EQ(signIn(key, Json { { "pin", pin } }).first, 200);
}

} // namespace
} // namespace velkani
