#include "relay/log_redaction.h"

#include "app/util/json_parse.h"

#include <QCryptographicHash>

#include <vector>

namespace velkani::relay {
namespace {

// Longer texts in a frame are keys, envelopes or ciphertexts under some name.
constexpr qsizetype kLongestLoggedText = 256;
// Frames above this are not parsed a second time for the log.
constexpr qsizetype kLargestScrubbedFrame = 64 * 1024;

bool isCredentialHeader(const QByteArray& name)
{
    return name == "authorization" || name == "proxy-authorization" || name == "x-velkani-device" || name == "cookie"
        || name == "set-cookie";
}

// One-time codes and board passes prove an account to whoever holds them.
bool isSecretMember(const std::string& name)
{
    return name == "ciphertext" || name == "otp" || name == "pass" || name.find("token") != std::string::npos;
}

// Walks the document with a list of its own rather than the stack, so no
// nesting can exhaust the stack however it got here.
void scrub(Json& document)
{
    std::vector<std::pair<Json*, bool>> pending { { &document, false } };
    while (!pending.empty()) {
        auto [value, secret] = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            const std::string& text = value->get_ref<const std::string&>();
            if (secret || qsizetype(text.size()) > kLongestLoggedText)
                *value = redacted(QByteArray::fromStdString(text));
        } else if (value->is_object()) {
            for (auto& [name, member] : value->items())
                pending.emplace_back(&member, secret || isSecretMember(name));
        } else if (value->is_array()) {
            for (Json& element : *value)
                pending.emplace_back(&element, secret);
        }
    }
}

} // namespace

std::string redacted(const QByteArray& secret)
{
    const QByteArray id = QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex().left(6);
    return '[' + std::to_string(secret.size()) + " bytes #" + id.toStdString() + ']';
}

std::string escapedBytes(const QByteArray& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size_t(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
            continue;
        }
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
    }
    return out;
}

Json loggedHeaders(const std::map<QByteArray, QByteArray>& headers)
{
    Json out = Json::object();
    for (const auto& [name, value] : headers)
        out[escapedBytes(name)] = isCredentialHeader(name) ? redacted(value) : escapedBytes(value);
    return out;
}

std::string loggedQuery(const QUrlQuery& query)
{
    QUrlQuery out;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (name.contains(u"token", Qt::CaseInsensitive))
            out.addQueryItem(name, QString::fromStdString(redacted(value.toUtf8())));
        else
            out.addQueryItem(name, value);
    }
    return out.toString(QUrl::FullyEncoded).toStdString();
}

std::string loggedFrameText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kLargestScrubbedFrame)
        return redacted(utf8);
    Json frame = parseJson(utf8);
    if (!frame.is_array() && !frame.is_object())
        return redacted(utf8);
    scrub(frame);
    return frame.dump();
}

} // namespace velkani::relay
