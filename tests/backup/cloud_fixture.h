#pragma once

// What the cloud destination tests share: the manual clock at New Year
// 2026, a folder for files, the local cloud service put back as it was
// (clock, host, part size) after each test, and the failure of a call.

#include "app/backup/cloud_destination.h"
#include "tests/backup/local_cloud.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani::test {

inline const QByteArray kCloudSeed
    = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// 2026-01-01T00:00:00Z.
inline constexpr std::chrono::seconds kNewYear { 1767225600 };

class CloudFixture : public ::testing::Test {
protected:
    CloudFixture() : m_clock(kNewYear) { LocalCloud::get().skewMs = 0; }
    ~CloudFixture() override
    {
        LocalCloud& service = LocalCloud::get();
        service.pointInAt(LocalCloud::InHost::served);
        for (relay::CloudService* region : { &service.eu(), &service.in() }) {
            region->setPartSize(relay::CloudService::kPartSize);
            region->failParts(0, 0);
        }
    }

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.path() + u'/' + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        return path;
    }
    // The failure of `call`, which must fail.
    template <typename Call> BackupDestError failureOf(Call call)
    {
        try {
            await(call());
        } catch (const BackupDestError& error) {
            return error;
        }
        ADD_FAILURE() << "no failure";
        return BackupDestError(u"none", QString());
    }
    // How many captured requests of `operation` came after the first `from`.
    static int countOf(const relay::CloudService& region, size_t from, const QString& operation)
    {
        const auto& requests = region.requests();
        return int(std::count_if(requests.begin() + qsizetype(from), requests.end(),
            [&](const relay::CloudService::Captured& request) { return request.operation == operation; }));
    }

    ManualClock m_clock;
    QTemporaryDir m_dir;
};

} // namespace velkani::test
