#pragma once

// LinkPreview: the card of a web link carried inside a message and kept in
// the message database, with its JSON form {"u", "h", "t"?, "d"?, "i"?}.
// Header-only value type: no QML, no Qt JSON.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace velkani {

class LinkPreview {
public:
    static constexpr qsizetype kTitleMax = 120;
    static constexpr qsizetype kDescriptionMax = 220;
    static constexpr qsizetype kImageMaxBytes = 65536;

    LinkPreview(
        QString url, QString host, QString title, QString description, std::optional<QByteArray> image = std::nullopt)
        : m_url(std::move(url)), m_host(std::move(host)), m_title(clip(title, kTitleMax)),
          m_description(clip(description, kDescriptionMax)), m_image(std::move(image))
    {
    }

    const QString& url() const { return m_url; }
    const QString& host() const { return m_host; }
    const QString& title() const { return m_title; }
    const QString& description() const { return m_description; }
    const std::optional<QByteArray>& image() const { return m_image; }

    Json toJson() const
    {
        Json j = Json::object();
        j["u"] = m_url;
        j["h"] = m_host;
        if (!m_title.isEmpty())
            j["t"] = m_title;
        if (!m_description.isEmpty())
            j["d"] = m_description;
        if (m_image)
            j["i"] = m_image->toBase64().toStdString();
        return j;
    }

    // A preview only for an object whose "u" is an http or https link; the
    // host always comes from the link itself, never from "h". An image that
    // is not valid base64 of 1 to 65,536 bytes is dropped. Never throws.
    static std::optional<LinkPreview> fromJson(const Json& value)
    {
        if (!value.is_object())
            return std::nullopt;
        const auto u = value.find("u");
        if (u == value.end() || !u->is_string())
            return std::nullopt;
        const QString link = qstr(u->get<std::string>());
        if (link.isEmpty())
            return std::nullopt;
        const QUrl parsed(link, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid() || (scheme != u"http" && scheme != u"https"))
            return std::nullopt;
        return LinkPreview(link, parsed.host(), textAt(value, "t"), textAt(value, "d"), imageAt(value));
    }

    // Whitespace runs become one blank and the ends are trimmed; a longer
    // text keeps n - 1 code units and gains "…". A cut never splits a
    // surrogate pair, so the result stays valid UTF-16.
    static QString clip(const QString& text, qsizetype n)
    {
        QString s = text.simplified();
        if (s.size() <= n)
            return s;
        qsizetype keep = n - 1;
        if (keep > 0 && s.at(keep - 1).isHighSurrogate())
            --keep;
        return s.left(keep) + QChar(0x2026);
    }

    bool operator==(const LinkPreview&) const = default;

private:
    static QString textAt(const Json& map, const char* key)
    {
        const auto it = map.find(key);
        return it != map.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
    }

    static std::optional<QByteArray> imageAt(const Json& map)
    {
        const auto it = map.find("i");
        if (it == map.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(it->get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > kImageMaxBytes)
            return std::nullopt;
        return decoded.decoded;
    }

    QString m_url;
    QString m_host;
    QString m_title;
    QString m_description;
    std::optional<QByteArray> m_image;
};

} // namespace velkani
