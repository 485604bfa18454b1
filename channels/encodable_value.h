#pragma once

// The values that cross a platform channel: null, bool, integer, double,
// string, bytes, typed numeric lists, lists and maps with string keys.
// Maps keep their insertion order, as the wire form does.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace velkani::channels {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;

class EncodableMap {
public:
    using Entry = std::pair<QString, EncodableValue>;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key, else appends.
    void set(const QString& key, EncodableValue value);
    const EncodableValue* find(QStringView key) const;
    const std::vector<Entry>& entries() const { return m_entries; }
    // Out of line: the entry type is complete only after EncodableValue.
    size_t size() const;
    bool operator==(const EncodableMap& other) const;

private:
    std::vector<Entry> m_entries;
};

class EncodableValue {
public:
    using Variant
        = std::variant<std::monostate, bool, std::int64_t, double, QString, QByteArray, std::vector<std::int32_t>,
            std::vector<std::int64_t>, std::vector<double>, std::vector<float>, EncodableList, EncodableMap>;

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) { }
    EncodableValue(bool v) : m_value(v) { }
    EncodableValue(int v) : m_value(std::int64_t(v)) { }
    EncodableValue(std::int64_t v) : m_value(v) { }
    EncodableValue(double v) : m_value(v) { }
    EncodableValue(QString v) : m_value(std::move(v)) { }
    EncodableValue(const char16_t* v) : m_value(QString::fromUtf16(v)) { }
    EncodableValue(QByteArray v) : m_value(std::move(v)) { }
    EncodableValue(std::vector<std::int32_t> v) : m_value(std::move(v)) { }
    EncodableValue(std::vector<std::int64_t> v) : m_value(std::move(v)) { }
    EncodableValue(std::vector<double> v) : m_value(std::move(v)) { }
    EncodableValue(std::vector<float> v) : m_value(std::move(v)) { }
    EncodableValue(EncodableList v) : m_value(std::move(v)) { }
    EncodableValue(EncodableMap v) : m_value(std::move(v)) { }

    const Variant& variant() const { return m_value; }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }

    template <typename T> const T* get() const { return std::get_if<T>(&m_value); }

    // Convenience readers for handlers: the value when it has that type, else `fallback`.
    QString toString(const QString& fallback = {}) const;
    std::int64_t toInt(std::int64_t fallback = 0) const;
    bool toBool(bool fallback = false) const;
    const EncodableMap* map() const { return get<EncodableMap>(); }

    bool operator==(const EncodableValue& other) const { return m_value == other.m_value; }

private:
    Variant m_value;
};

} // namespace velkani::channels
