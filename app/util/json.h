#pragma once

// The JSON type of every stored and wire form: nlohmann's ordered_json keeps
// key order and tells integers from reals. QString converts as UTF-8.

#include <QString>

#include <nlohmann/json.hpp>

namespace velkani {
using Json = nlohmann::ordered_json;

inline QString qstr(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}
} // namespace velkani

namespace nlohmann {
template <> struct adl_serializer<QString> {
    static void to_json(ordered_json& j, const QString& s) { j = s.toStdString(); }
    static void to_json(json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const ordered_json& j, QString& s) { s = QString::fromStdString(j.get<std::string>()); }
};
} // namespace nlohmann
