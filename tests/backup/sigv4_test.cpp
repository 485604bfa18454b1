// The request signer: the published S3 examples give their published
// signatures, and the edge cases of encoding, trimming, query and time sign
// byte for byte as python3-botocore's S3 signer does.

#include "app/backup/destinations/sigv4.h"
#include "tests/support/python_oracle.h"
#include "tests/support/qt_printers.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// One signing input, used on both sides: the signer under test takes the fields as they are, and
// rowJson turns them into the oracle's input. `payload` goes in as the payload hash, a hex digest
// or the literal UNSIGNED-PAYLOAD, and is not the body itself.
struct SignRow {
    std::string name;
    QString method;
    QString path;
    QueryMap query;
    HeaderList headers;
    QString payload;
    QDateTime time;
};

// The time crosses as milliseconds since the epoch, so its zone is dropped and a local time
// reaches the oracle as a bare instant.
Json rowJson(const SignRow& row)
{
    Json query = Json::object();
    for (const auto& [name, value] : row.query)
        query[name.toStdString()] = value.toStdString();
    // An array of pairs keeps the order of the headers and would keep a repeated name, which a
    // JSON object could not.
    Json headers = Json::array();
    for (const auto& [name, value] : row.headers)
        headers.push_back(Json::array({ name.toStdString(), value.toStdString() }));
    return Json { { "name", row.name }, { "method", row.method.toStdString() }, { "path", row.path.toStdString() },
        { "query", query }, { "headers", headers }, { "payload", row.payload.toStdString() },
        { "ms", row.time.toMSecsSinceEpoch() } };
}

// The match is case-sensitive, so asking for "authorization" also checks that the signer wrote the
// name in lower case. The "(absent)" marker tells a missing header from one with an empty value.
QString valueOf(const HeaderList& headers, const QString& name)
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return u"(absent)"_s;
}

TEST(SigV4Test, published_s3_examples_give_their_signatures)
{
    QFile file(test::sourceDir() + u"/tests/backup/data/sigv4_s3_examples.json"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json vectors = Json::parse(file.readAll().toStdString());
    // The region comes from the data file but is spelled out as us-east-1 in the expected scope
    // below, so the two have to agree.
    const SigV4 signer(qstr(vectors["access"]), qstr(vectors["secret"]), qstr(vectors["region"]), u"s3"_s);
    const QDateTime time = QDateTime(QDate(2013, 5, 24), QTime(0, 0), QTimeZone::utc());
    for (const Json& row : vectors["rows"]) {
        SCOPED_TRACE(row["name"].get<std::string>());
        QueryMap query;
        for (const auto& [name, value] : row["query"].items())
            query[QString::fromStdString(name)] = qstr(value);
        HeaderList headers;
        for (const Json& header : row["headers"])
            headers.emplace_back(qstr(header[0]), qstr(header[1]));
        const HeaderList result
            = signer.sign(headers, qstr(row["method"]), time, qstr(row["path"]), qstr(row["payload"]), query);
        EXPECT_EQ(valueOf(result, u"x-amz-date"_s), qstr(vectors["date"]));
        EXPECT_EQ(valueOf(result, u"authorization"_s),
            u"AWS4-HMAC-SHA256 Credential="_s + qstr(vectors["access"]) + u"/20130524/us-east-1/s3/aws4_request, "_s
                + u"SignedHeaders="_s + qstr(row["signed_headers"]) + u", Signature="_s + qstr(row["signature"]));
    }
}

TEST(SigV4Test, edge_cases_sign_as_botocore_does)
{
    const QString access = u"AKIDVELKANI"_s;
    const QString secret = u"se/cr+et key"_s;
    const SigV4 signer(access, secret, u"eu-central-1"_s, u"s3"_s);
    const QDateTime utc(QDate(2026, 3, 29), QTime(1, 30, 5), QTimeZone::utc());
    // On this date Berlin moves to summer time at 01:00 UTC, so the instant reads 03:30:05 there,
    // two hours ahead.
    const QDateTime local = utc.toTimeZone(QTimeZone("Europe/Berlin"));
    const QString host = u"velkani.s3.example:9000"_s;
    const QString empty = SigV4::hashHex({});
    // The checks after the loop pick rows by index (0 for trimming, 1 for the path, 2 and 3 for
    // the query), so their order matters. The names key the oracle's output and must be unique.
    const std::vector<SignRow> rows = {
        { "trimmed_value_keeps_inner_spaces", u"GET"_s, u"/b/k"_s, {},
            { { u"Host"_s, host }, { u"X-Amz-Meta-Note"_s, u"  two  spaces inside "_s } }, empty, utc },
        { "path_with_space_plus_accent_tilde", u"PUT"_s, u"/b/a b+c\u00e9~d/x.velkani"_s, {},
            { { u"host"_s, host }, { u"content-length"_s, u"12"_s } }, u"UNSIGNED-PAYLOAD"_s, utc },
        { "query_value_with_slash", u"GET"_s, u"/b/"_s, { { u"list-type"_s, u"2"_s }, { u"prefix"_s, u"velkani/"_s } },
            { { u"host"_s, host } }, empty, utc },
        { "uploads_with_empty_value", u"POST"_s, u"/b/velkani/k"_s, { { u"uploads"_s, QString() } },
            { { u"host"_s, host } }, empty, utc },
        { "local_time_instant", u"DELETE"_s, u"/b/k"_s, { { u"uploadId"_s, u"a/b=c"_s } }, { { u"host"_s, host } },
            empty, local },
    };
    Json input { { "access", access.toStdString() }, { "secret", secret.toStdString() }, { "region", "eu-central-1" },
        { "rows", Json::array() } };
    for (const SignRow& row : rows)
        input["rows"].push_back(rowJson(row));
    const test::OracleRun oracle = test::runPythonOracle(u"tests/backup/oracle/sigv4_oracle.py"_s, input);
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();

    for (const SignRow& row : rows) {
        SCOPED_TRACE(row.name);
        const HeaderList result = signer.sign(row.headers, row.method, row.time, row.path, row.payload, row.query);
        EXPECT_EQ(valueOf(result, u"authorization"_s), qstr(oracle.output[row.name]["authorization"]));
        // This holds for the local row too: signing its wall-clock time would give
        // 20260329T033005Z.
        EXPECT_EQ(valueOf(result, u"x-amz-date"_s), u"20260329T013005Z"_s);
        EXPECT_EQ(valueOf(result, u"x-amz-content-sha256"_s), row.payload);
        EXPECT_EQ(result.back().first, u"authorization"_s);
    }
    const HeaderList trimmed = signer.sign(rows[0].headers, u"GET"_s, utc, u"/"_s, empty, {});
    EXPECT_EQ(valueOf(trimmed, u"x-amz-meta-note"_s), u"two  spaces inside"_s);
    // Names that differ in case alone merge into one header, and the later value wins. The four
    // entries are then host, the date, the payload hash and authorization.
    const HeaderList twice
        = signer.sign({ { u"Host"_s, u"a"_s }, { u"HOST"_s, u"b"_s } }, u"GET"_s, utc, u"/"_s, empty, {});
    EXPECT_EQ(twice.front(), std::make_pair(u"host"_s, u"b"_s));
    EXPECT_EQ(twice.size(), 4u);
    // The space becomes %20, the plus %2B and the accented e its two UTF-8 bytes %C3%A9, while ~
    // and the slashes stay. In a query value the slash is encoded, as the next check shows.
    EXPECT_EQ(SigV4::encode(rows[1].path, true), u"/b/a%20b%2Bc%C3%A9~d/x.velkani"_s);
    EXPECT_EQ(SigV4::canonicalQuery(rows[2].query), u"list-type=2&prefix=velkani%2F"_s);
    // A parameter without a value still gets its "=".
    EXPECT_EQ(SigV4::canonicalQuery(rows[3].query), u"uploads="_s);
    EXPECT_EQ(SigV4::canonicalQuery({}), QString());
}

} // namespace
} // namespace velkani
