// The published ML-KEM edge cases, read from the shared test-vector folder
// when it is there: decapsulation comparisons that stop at a zero byte,
// matrix sampling that needs more than the usual XOF output, and
// encapsulation keys with an unreduced coefficient.

#include "libs/pq/mlkem.h"
#include "tests/libs/pq/pq_test_libs.h"
#include "tests/libs/pq/pq_test_util.h"
#include "tests/support/prerequisite.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

using namespace velkani::pq;
using velkani::pq::test::hex;
using velkani::pq::test::unhex;

namespace {

QString vectorDir()
{
    const QString fromEnv = qEnvironmentVariable("VELKANI_PQ_EDGE_VECTORS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return velkani::pq::test::sourceDir() + QStringLiteral("/../shared/test-vectors/ml-kem");
}

// "name = hex" lines; the first occurrence of each name wins.
std::map<std::string, std::string> readFields(const QString& path)
{
    std::map<std::string, std::string> fields;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fields;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        const qsizetype eq = line.indexOf(" = ");
        if (eq > 0)
            fields.emplace(line.left(eq).toStdString(), line.mid(eq + 3).toStdString());
    }
    return fields;
}

struct SetCase {
    const char* file;
    const KemParams* params;
};
const SetCase kSets[] = { { "ML-KEM-768.txt", &kMlKem768 }, { "ML-KEM-1024.txt", &kMlKem1024 } };

#define REQUIRE_VECTORS()                                                                                              \
    if (!QDir(vectorDir()).exists())                                                                                   \
        VELKANI_SKIP_OR_FAIL("shared ML-KEM edge vectors absent at " + vectorDir().toStdString());

} // namespace

TEST(PqEdgeVectors, decaps_compare_does_not_stop_at_zero_byte)
{
    REQUIRE_VECTORS();
    for (const SetCase& set : kSets) {
        SCOPED_TRACE(set.file);
        auto f = readFields(vectorDir() + QStringLiteral("/strcmp/") + QLatin1StringView(set.file));
        ASSERT_TRUE(f.count("dk") && f.count("c") && f.count("K"));
        const auto dk = unhex(f["dk"]), c = unhex(f["c"]);
        ASSERT_EQ(dk.size(), set.params->dkBytes());
        ASSERT_EQ(c.size(), set.params->ctBytes());
        uint8_t k[32];
        ASSERT_TRUE(mlkemDecaps(*set.params, k, c.data(), dk.data()));
        EXPECT_EQ(hex(k, 32), f["K"]);
    }
}

// The keys of these files were made with the draft standard's key
// generation (it hashed d without the rank byte), so they are taken as given:
// encapsulation re-samples the unlucky matrix from the key's rho.
TEST(PqEdgeVectors, unlucky_matrix_sampling_gives_published_outputs)
{
    REQUIRE_VECTORS();
    for (const SetCase& set : kSets) {
        SCOPED_TRACE(set.file);
        auto f = readFields(vectorDir() + QStringLiteral("/unluckysample/") + QLatin1StringView(set.file));
        const auto ek = unhex(f["ek"]), dk = unhex(f["dk"]), m = unhex(f["m"]);
        ASSERT_EQ(ek.size(), set.params->ekBytes());
        ASSERT_EQ(dk.size(), set.params->dkBytes());
        std::vector<uint8_t> c(set.params->ctBytes());
        uint8_t k[32], back[32];
        ASSERT_TRUE(mlkemEncaps(*set.params, c.data(), k, ek.data(), m.data()));
        EXPECT_EQ(hex(c), f["c"]);
        EXPECT_EQ(hex(k, 32), f["K"]);
        ASSERT_TRUE(mlkemDecaps(*set.params, back, c.data(), dk.data()));
        EXPECT_EQ(hex(back, 32), f["K"]);
    }
}

TEST(PqEdgeVectors, unreduced_encapsulation_keys_are_refused)
{
    REQUIRE_VECTORS();
    for (const SetCase& set : kSets) {
        SCOPED_TRACE(set.file);
        QProcess gz;
        gz.start(QStringLiteral("gzip"),
            { QStringLiteral("-dc"),
                vectorDir() + QStringLiteral("/modulus/") + QLatin1StringView(set.file) + QStringLiteral(".gz") });
        ASSERT_TRUE(gz.waitForFinished(60000));
        const QList<QByteArray> lines = gz.readAllStandardOutput().split('\n');
        int keys = 0;
        std::vector<uint8_t> c(set.params->ctBytes());
        const uint8_t m[32] = {};
        for (const QByteArray& line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            const auto ek = unhex(line.trimmed().toStdString());
            ASSERT_EQ(ek.size(), set.params->ekBytes());
            uint8_t k[32];
            EXPECT_FALSE(mlkemEncaps(*set.params, c.data(), k, ek.data(), m)) << "key " << keys;
            ++keys;
        }
        EXPECT_GT(keys, 0);
    }
}
