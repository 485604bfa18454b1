#include "relay/cloud_routes.h"

#include "app/util/json_parse.h"
#include "relay/relay_server.h"
#include "relay/relay_signatures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

namespace velkani::relay {

namespace {

// How far a request's "ts" may lie from the service's clock.
constexpr qint64 kSkewSeconds = 300;

QByteArray fromB64Url(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QString textIn(const Json& body, const char* key)
{
    return body.contains(key) && body[key].is_string() ? qstr(body[key].get<std::string>()) : QString();
}

QString token()
{
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

RelayResponse refused(int status, const char* word)
{
    return RelayResponse::json(status, Json { { "error", word } });
}

} // namespace

struct CloudService::State {
    struct Upload {
        QString pub;
        QString name;
        std::map<qint64, QByteArray> parts;
    };
    struct Account {
        std::map<QString, QByteArray> items;
        std::optional<QByteArray> profile;
    };
    std::function<qint64()> nowMs;
    std::map<QString, std::deque<RelayResponse>> once;
    std::map<QString, Account> accounts;
    std::map<QString, Upload> uploads;
    // Download address token to (pub, name).
    std::map<QString, std::pair<QString, QString>> downloads;
};

CloudService::CloudService(RelayServer& server, QString region, std::function<qint64()> nowMs)
    : m_region(std::move(region)), m_state(std::make_unique<State>())
{
    m_state->nowMs = nowMs ? std::move(nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); };
    State& st = *m_state;

    server.routePrefix("POST", QStringLiteral("/v1/"), [this, &st](const RelayRequest& request) {
        const QString operation = request.path.mid(4);
        const QByteArray signature = fromB64Url(QString::fromLatin1(request.header("x-vlk-sig").value_or("")));
        const Json body = parseJson(request.body);
        if (!body.is_object())
            return refused(400, "bad_json");
        const QString pub = textIn(body, "pub");
        const QByteArray signedText = "velkani/cloud/v1|/v1/" + operation.toUtf8() + '|' + request.body;
        if (!ed25519Valid(fromB64Url(pub), signedText, signature))
            return refused(401, "bad_signature");
        m_requests.push_back(Captured { operation, request.body, request.header("x-vlk-sig").value_or("") });
        if (!body.contains("ts") || !body["ts"].is_number_integer()
            || std::abs(st.nowMs() / 1000 - body["ts"].get<qint64>()) > kSkewSeconds)
            return refused(401, "stale");
        if (auto planned = st.once.find(operation); planned != st.once.end() && !planned->second.empty()) {
            RelayResponse answer = std::move(planned->second.front());
            planned->second.pop_front();
            return answer;
        }
        const QString origin = QStringLiteral("https://") + QString::fromLatin1(request.header("host").value_or(""));
        State::Account& account = st.accounts[pub];
        const QString name = textIn(body, "name");
        if (operation == u"list") {
            Json items = Json::array();
            for (const auto& [stored, bytes] : account.items)
                items.push_back(Json { { "name", stored }, { "size", bytes.size() } });
            return RelayResponse::json(200, Json { { "items", items }, { "chains", m_chains } });
        }
        if (operation == u"wipe") {
            st.accounts.erase(pub);
            return RelayResponse::json(200, Json::object());
        }
        if (operation == u"profile") {
            auto data = QByteArray::fromBase64Encoding(
                textIn(body, "data").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!data)
                return refused(400, "bad_data");
            account.profile = *data;
            return RelayResponse::json(200, Json::object());
        }
        if (operation == u"profile_get") {
            if (!account.profile)
                return refused(404, "no_profile");
            return RelayResponse::json(200, Json { { "data", account.profile->toBase64().toStdString() } });
        }
        if (operation == u"start") {
            if (name.isEmpty() || !body.contains("size") || !body["size"].is_number_integer())
                return refused(400, "bad_upload");
            const QString id = token();
            st.uploads[id] = State::Upload { pub, name, {} };
            const qint64 size = body["size"].get<qint64>();
            return RelayResponse::json(
                200, Json { { "upload_id", id }, { "part_size", std::max<qint64>(size, 1) }, { "parts", 1 } });
        }
        const QString id = textIn(body, "upload_id");
        const auto upload = st.uploads.find(id);
        const bool ownUpload = upload != st.uploads.end() && upload->second.pub == pub;
        if (operation == u"parts") {
            if (!ownUpload)
                return refused(404, "no_upload");
            return RelayResponse::json(200,
                Json { { "parts", Json::array({ { { "n", 1 }, { "url", origin + u"/put/"_qs + id + u"/1"_qs } } }) } });
        }
        if (operation == u"done") {
            if (!ownUpload)
                return refused(404, "no_upload");
            QByteArray whole;
            for (const auto& [n, bytes] : upload->second.parts)
                whole += bytes;
            account.items[upload->second.name] = whole;
            st.uploads.erase(upload);
            return RelayResponse::json(200, Json::object());
        }
        if (operation == u"abort") {
            if (ownUpload)
                st.uploads.erase(upload);
            return RelayResponse::json(200, Json::object());
        }
        if (operation == u"get") {
            if (!account.items.count(name))
                return refused(404, "not_found");
            const QString address = token();
            st.downloads[address] = { pub, name };
            return RelayResponse::json(
                200, Json { { "url", origin + u"/get/"_qs + address }, { "size", account.items[name].size() } });
        }
        if (operation == u"del") {
            account.items.erase(name);
            return RelayResponse::json(200, Json::object());
        }
        return refused(404, "unknown_operation");
    });

    // The one-part upload and download addresses: the path is the capability.
    server.routePrefix("PUT", QStringLiteral("/put/"), [&st](const RelayRequest& request) {
        const QStringList parts = request.path.mid(5).split(u'/');
        const auto upload = parts.size() == 2 ? st.uploads.find(parts[0]) : st.uploads.end();
        if (upload == st.uploads.end())
            return RelayResponse::empty(403);
        upload->second.parts[parts[1].toLongLong()] = request.body;
        RelayResponse answer = RelayResponse::empty(200);
        answer.headers.emplace_back(
            "etag", '"' + QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toHex() + '"');
        return answer;
    });
    server.routePrefix("GET", QStringLiteral("/get/"), [&st](const RelayRequest& request) {
        const auto address = st.downloads.find(request.path.mid(5));
        if (address == st.downloads.end())
            return RelayResponse::empty(404);
        const auto [pub, name] = address->second;
        const auto& items = st.accounts[pub].items;
        const auto item = items.find(name);
        if (item == items.end())
            return RelayResponse::empty(404);
        return RelayResponse::text(200, item->second, "application/octet-stream");
    });
}

CloudService::~CloudService() = default;

void CloudService::answerOnce(const QString& operation, int status, QByteArray body)
{
    RelayResponse answer = RelayResponse::text(status, std::move(body), "application/json");
    m_state->once[operation].push_back(std::move(answer));
}

std::vector<QString> CloudService::names(const QString& pub) const
{
    std::vector<QString> out;
    const auto account = m_state->accounts.find(pub);
    if (account != m_state->accounts.end()) {
        for (const auto& [name, bytes] : account->second.items)
            out.push_back(name);
    }
    return out;
}

} // namespace velkani::relay
