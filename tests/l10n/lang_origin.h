#pragma once

// A language-pack origin for tests: the index and packs that
// tests/l10n/make_lang_origin.py signs with a throw-away key, served over
// plain HTTP on loopback once per test program. The program's deployment
// points at it (the web origin and the pack publisher key are read once per
// process), so the app reaches it through its own pack store.

#include "app/crypto/primitives/secret.h"
#include "app/data/sticker_packs.h"
#include "app/net/transport/deployment.h"
#include "app/util/json.h"
#include "relay/relay_server.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace velkani::test {

class LangOrigin : public ::testing::Environment {
public:
    static inline const QStringList kFiles { QStringLiteral("index.json"), QStringLiteral("de.vlkpack"),
        QStringLiteral("fr.vlkpack"), QStringLiteral("de_v2.vlkpack") };

    static LangOrigin& get() { return *s_origin; }

    void SetUp() override
    {
        // Made here, not at registration: that runs before the application object exists.
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<relay::RelayServer>();
        QProcess process;
        process.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                        : QStringLiteral("python3"),
            { qEnvironmentVariable("VELKANI_SOURCE_DIR") + QStringLiteral("/tests/l10n/make_lang_origin.py"),
                m_dir->path() });
        process.waitForFinished(30000);
        const auto out = Json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
        const QByteArray key = QByteArray::fromHex(
            QByteArray::fromStdString(out.is_object() ? out.value("public_key", std::string()) : std::string()));
        ASSERT_EQ(key.size(), 32) << "make_lang_origin.py gave no key";
        std::copy_n(key.constData(), 32, publisher.begin());
        for (const QString& name : kFiles) {
            m_server->route(
                "GET", QStringLiteral("/downloads/packs/lang/") + name, [this, name](const relay::RelayRequest&) {
                    ++fetches[name];
                    return indexUp || name != u"index.json"
                        ? relay::RelayResponse::text(200, files[name], "application/octet-stream")
                        : relay::RelayResponse::empty(503);
                });
        }
        m_server->addHook([this](const relay::RelayRequest&) -> std::optional<relay::HookAction> {
            return delayMs > 0 ? std::optional(relay::HookAction::delay(delayMs)) : std::nullopt;
        });
        const quint16 port = m_server->listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        url = QStringLiteral("http://127.0.0.1:") + QString::number(port);
        qputenv("VELKANI_WEB_ORIGIN", url.toUtf8());
        qputenv("VELKANI_PACK_PUBLISHER_KEY", key.toHex());
        // Both are read once per process: nothing may have read them before.
        ASSERT_EQ(Deployment::current().webOrigin, url);
        ASSERT_EQ(StickerPackFile::publisherKey(), publisher);
    }

    void TearDown() override
    {
        m_server.reset();
        m_dir.reset();
    }

    // The published files as made, every fetch forgotten and the index up.
    void reset()
    {
        for (const QString& name : kFiles) {
            QFile f(m_dir->filePath(name));
            files[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
        fetches.clear();
        indexUp = true;
        delayMs = 0;
    }

    PublicKey32 publisher {};
    QString url; // "http://127.0.0.1:<port>"
    std::map<QString, QByteArray> files; // what each route serves
    std::map<QString, int> fetches; // fetches per file since the last reset
    bool indexUp = true; // false: the index answers 503
    int delayMs = 0; // every answer comes this much later

private:
    static LangOrigin* s_origin;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<relay::RelayServer> m_server;
};

// Registered once per program, whichever of its files include this.
inline LangOrigin* LangOrigin::s_origin = static_cast<LangOrigin*>(::testing::AddGlobalTestEnvironment(new LangOrigin));

} // namespace velkani::test
