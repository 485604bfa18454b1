#pragma once

// A throw-away pack publisher for one test program: a random Ed25519 seed
// made at start, whose public half becomes the program's pack publisher key
// (read once per process, so nothing may have read it before), and pack
// files signed with it by tests/media/oracle/pack_sign.py.

#include "app/data/sticker_packs.h"
#include "app/util/json.h"
#include "tests/support/python_oracle.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

namespace velkani::test {

class PackPublisher : public ::testing::Environment {
public:
    static PackPublisher& get() { return *s_publisher; }

    void SetUp() override
    {
        QByteArray seed(32, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(seed.data()), 8);
        m_seed = QString::fromLatin1(seed.toHex());
        const OracleRun run = runPythonOracle(QStringLiteral("tests/media/oracle/pack_sign.py"),
            Json { { "seed", m_seed.toStdString() }, { "packs", Json::array() } });
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QByteArray key = QByteArray::fromStdString(run.output.value("public_key", std::string()));
        ASSERT_EQ(key.size(), 64);
        qputenv("VELKANI_PACK_PUBLISHER_KEY", key);
        ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(StickerPackFile::publisherKey().data()), 32).toHex(), key);
    }

    // A pack file: the manifest, then `data` holding the files it names.
    QByteArray sign(const Json& manifest, const QByteArray& data) const
    {
        const QByteArray text = QByteArray::fromStdString(manifest.dump());
        QByteArray payload(4, '\0');
        qToBigEndian<quint32>(quint32(text.size()), payload.data());
        payload += text + data;
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("payload"));
        const QString out = in + QStringLiteral(".vlkpack");
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size())
            return {};
        file.close();
        const OracleRun run = runPythonOracle(QStringLiteral("tests/media/oracle/pack_sign.py"),
            Json { { "seed", m_seed.toStdString() },
                { "packs", Json::array({ { { "payload", in.toStdString() }, { "out", out.toStdString() } } }) } });
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        QFile signedFile(out);
        return signedFile.open(QIODevice::ReadOnly) ? signedFile.readAll() : QByteArray();
    }

    // The seed, for the program's other signing scripts.
    const QString& seed() const { return m_seed; }

private:
    static PackPublisher* s_publisher;
    QString m_seed;
};

inline PackPublisher* PackPublisher::s_publisher
    = static_cast<PackPublisher*>(::testing::AddGlobalTestEnvironment(new PackPublisher));

} // namespace velkani::test
