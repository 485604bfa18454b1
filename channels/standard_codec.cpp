/*
 * Encodes values, method calls and results as tagged bytes and decodes them again. A value is a
 * type byte followed by its payload; Writer appends to one buffer and Reader walks the same
 * layout, so the two must change together. Padding is counted from the start of the whole message,
 * not of the value. Reader checks the remaining length before it reads and throws CodecError on
 * malformed input, and the decode functions also reject leftover bytes.
 */
#include "channels/standard_codec.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace velkani::channels {
namespace {

// These numbers go on the wire, so both sides must agree on them. 5 is not assigned, and the
// reader rejects it as an unknown type.
enum Type : quint8 {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    Float64 = 6,
    String = 7,
    Bytes = 8,
    Int32List = 9,
    Int64List = 10,
    Float64List = 11,
    List = 12,
    Map = 13,
    Float32List = 14,
};

class Writer {
public:
    QByteArray bytes;

    void byte(quint8 b) { bytes.append(char(b)); }

    template <typename T> void raw(T v)
    {
        v = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }

    // Pads with zeros up to the next multiple of `to`: at 10 bytes, align(8) adds 6; at 16 it adds
    // none.
    void align(int to)
    {
        while (bytes.size() % to != 0)
            byte(0);
    }

    // A size takes 1, 3 or 5 bytes. 253 is the single byte 253; 254 becomes 254, 254, 0; 65536
    // becomes 255, 0, 0, 1, 0.
    void size(size_t n)
    {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xFFFF) {
            byte(254);
            raw(quint16(n));
        } else {
            byte(255);
            raw(quint32(n));
        }
    }

    template <typename T> void typedList(Type type, const std::vector<T>& list)
    {
        // The padding goes between the count and the elements, even for an empty list, because the
        // reader skips it there unconditionally.
        byte(type);
        size(list.size());
        align(sizeof(T));
        for (T v : list)
            raw(v);
    }

    void value(const EncodableValue& value)
    {
        // Picks the write() overload for the held type; lists and maps come back here for each
        // item.
        std::visit([this](const auto& v) { write(v); }, value.variant());
    }

private:
    void write(std::monostate) { byte(Null); }
    void write(bool v) { byte(v ? True : False); }
    void write(std::int64_t v)
    {
        // The value decides the width: 2147483647 takes 5 bytes with its tag, 2147483648 takes 9.
        // The reader widens both to 64 bits, so the difference is gone after decoding.
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
            byte(Int32);
            raw(std::int32_t(v));
        } else {
            // Unlike a double, a single 64-bit integer follows its tag without padding.
            byte(Int64);
            raw(v);
        }
    }
    void write(double v)
    {
        byte(Float64);
        // The tag comes before the padding: a double at offset 0 has its tag at 0, zeros at 1 to 7
        // and its bits at 8 to 15.
        align(8);
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        raw(bits);
    }
    void write(const QString& v)
    {
        const QByteArray utf8 = v.toUtf8();
        byte(String);
        // The length counts UTF-8 bytes, not QString's UTF-16 units: "é" is one unit but has
        // length 2.
        size(size_t(utf8.size()));
        bytes.append(utf8);
    }
    void write(const QByteArray& v)
    {
        byte(Bytes);
        size(size_t(v.size()));
        bytes.append(v);
    }
    void write(const std::vector<std::int32_t>& v) { typedList(Int32List, v); }
    void write(const std::vector<std::int64_t>& v) { typedList(Int64List, v); }
    void write(const std::vector<double>& v)
    {
        byte(Float64List);
        size(v.size());
        align(8);
        for (double d : v) {
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            raw(bits);
        }
    }
    void write(const std::vector<float>& v)
    {
        byte(Float32List);
        size(v.size());
        align(4);
        for (float f : v) {
            quint32 bits;
            std::memcpy(&bits, &f, sizeof bits);
            raw(bits);
        }
    }
    void write(const EncodableList& v)
    {
        byte(List);
        size(v.size());
        for (const auto& item : v)
            value(item);
    }
    void write(const EncodableMap& v)
    {
        byte(Map);
        size(v.size());
        for (const auto& [key, item] : v.entries()) {
            // Keys are written as full string values with their own tag, since the reader decodes
            // them through value().
            write(key);
            value(item);
        }
    }
};

// Keeps a reference to the bytes, which must outlive it. The position moves only after a length
// check, so it never passes the end.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) { }

    bool atEnd() const { return m_pos == m_bytes.size(); }

    quint8 byte()
    {
        need(1);
        return quint8(m_bytes[m_pos++]);
    }

    template <typename T> T raw()
    {
        need(sizeof(T));
        T v;
        // Copied rather than read through a cast pointer, because the position may be unaligned
        // for T.
        std::memcpy(&v, m_bytes.constData() + m_pos, sizeof v);
        m_pos += sizeof v;
        return qFromLittleEndian(v);
    }

    void align(int to)
    {
        const qsizetype mod = m_pos % to;
        if (mod != 0)
            skip(to - mod);
    }

    size_t size()
    {
        const quint8 b = byte();
        if (b < 254)
            return b;
        // A longer form than needed is accepted as well: 254, 5, 0 reads as 5.
        if (b == 254)
            return raw<quint16>();
        return raw<quint32>();
    }

    QByteArray take(size_t n)
    {
        need(n);
        QByteArray out = m_bytes.mid(m_pos, qsizetype(n));
        m_pos += qsizetype(n);
        return out;
    }

    EncodableValue value(int depth = 0)
    {
        // The outermost value has depth 0, so one nested 64 levels down still decodes and the next
        // level throws.
        if (depth > kMaxDepth)
            throw CodecError("nesting too deep");
        const quint8 type = byte();
        switch (type) {
        case Null:
            return {};
        case True:
            return true;
        case False:
            return false;
        case Int32:
            return std::int64_t(raw<std::int32_t>());
        case Int64:
            return raw<std::int64_t>();
        case Float64:
            align(8);
            return bitsToDouble(raw<quint64>());
        case String:
            // Invalid UTF-8 does not throw here; Qt substitutes replacement characters.
            return QString::fromUtf8(take(size()));
        case Bytes:
            return take(size());
        case Int32List:
            return typedList<std::int32_t>();
        case Int64List:
            return typedList<std::int64_t>();
        case Float64List: {
            // The check ignores padding. If skipping it leaves too few bytes for n elements, a
            // later read throws.
            const size_t n = countOf(8);
            align(8);
            std::vector<double> out;
            out.reserve(n);
            for (size_t i = 0; i < n; ++i)
                out.push_back(bitsToDouble(raw<quint64>()));
            return out;
        }
        case Float32List: {
            const size_t n = countOf(4);
            align(4);
            std::vector<float> out;
            out.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                const quint32 bits = raw<quint32>();
                float f;
                std::memcpy(&f, &bits, sizeof f);
                out.push_back(f);
            }
            return out;
        }
        case List: {
            // Each item takes at least its type byte, so the count, and with it the reserve(), is
            // limited by the bytes left.
            const size_t n = countOf(1);
            EncodableList out;
            out.reserve(n);
            for (size_t i = 0; i < n; ++i)
                out.push_back(value(depth + 1));
            return out;
        }
        case Map: {
            const size_t n = countOf(2);
            EncodableMap out;
            for (size_t i = 0; i < n; ++i) {
                EncodableValue key = value(depth + 1);
                const auto* text = key.get<QString>();
                if (!text)
                    throw CodecError("map key is not a string");
                // A repeated key keeps its first position but takes the last value.
                out.set(*text, value(depth + 1));
            }
            return out;
        }
        default:
            throw CodecError("unknown type byte");
        }
    }

private:
    static constexpr int kMaxDepth = 64; // bounds recursion on hostile input

    static double bitsToDouble(quint64 bits)
    {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // A count whose elements need at least `minBytes` each cannot exceed what is left.
    size_t countOf(size_t minBytes)
    {
        // Checked before memory is reserved. With 20 bytes left and 8 per element, a count of 2
        // passes and 3 throws. Dividing avoids the overflow that n * minBytes could have with a
        // 32-bit size_t.
        const size_t n = size();
        if (n > size_t(m_bytes.size() - m_pos) / minBytes)
            throw CodecError("count exceeds message");
        return n;
    }

    template <typename T> std::vector<T> typedList()
    {
        const size_t n = countOf(sizeof(T));
        align(sizeof(T));
        std::vector<T> out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i)
            out.push_back(raw<T>());
        return out;
    }

    void need(size_t n) const
    {
        if (n > size_t(m_bytes.size() - m_pos))
            throw CodecError("message truncated");
    }
    void skip(qsizetype n)
    {
        need(size_t(n));
        m_pos += n;
    }

    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

void expectEnd(const Reader& reader)
{
    if (!reader.atEnd())
        throw CodecError("trailing bytes");
}

} // namespace

MethodResult MethodResult::success(EncodableValue value)
{
    MethodResult r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, EncodableValue details)
{
    MethodResult r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.details = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    return {};
}

QByteArray encodeValue(const EncodableValue& value)
{
    Writer w;
    w.value(value);
    return w.bytes;
}

EncodableValue decodeValue(const QByteArray& bytes)
{
    Reader r(bytes);
    EncodableValue v = r.value();
    expectEnd(r);
    return v;
}

QByteArray encodeMethodCall(const MethodCall& call)
{
    Writer w;
    // Both values share one buffer, so the name's length shifts the padding in the arguments. A
    // method "ab" fills offsets 0 to 3; a double after it has its tag at 4 and its bits from 8.
    w.value(call.method);
    w.value(call.arguments);
    return w.bytes;
}

MethodCall decodeMethodCall(const QByteArray& bytes)
{
    Reader r(bytes);
    EncodableValue method = r.value();
    const auto* name = method.get<QString>();
    if (!name)
        throw CodecError("method name is not a string");
    MethodCall call { *name, r.value() };
    expectEnd(r);
    return call;
}

QByteArray encodeResult(const MethodResult& result)
{
    Writer w;
    switch (result.kind) {
    case MethodResult::Kind::NotImplemented:
        // Nothing is written: the empty reply itself means not implemented, the same answer
        // ChannelPipe gives when no handler is set.
        break;
    case MethodResult::Kind::Success:
        // This envelope byte is separate from the value's tag. A null success is therefore 0, 0,
        // which cannot be confused with an empty reply.
        w.byte(0);
        w.value(result.value);
        break;
    case MethodResult::Kind::Error:
        w.byte(1);
        w.value(result.errorCode);
        // An empty message travels as null, and decodeResult() turns it back into an empty string.
        w.value(result.errorMessage.isEmpty() ? EncodableValue() : EncodableValue(result.errorMessage));
        w.value(result.details);
        break;
    }
    return w.bytes;
}

MethodResult decodeResult(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return MethodResult::notImplemented();
    Reader r(bytes);
    const quint8 tag = r.byte();
    if (tag == 0) {
        MethodResult result = MethodResult::success(r.value());
        expectEnd(r);
        return result;
    }
    if (tag != 1)
        throw CodecError("unknown envelope");
    // Read in separate statements to fix the order, since C++ does not specify the order in which
    // function arguments are evaluated.
    EncodableValue code = r.value();
    EncodableValue message = r.value();
    EncodableValue details = r.value();
    if (!r.atEnd())
        r.value(); // an optional stack trace may follow; it is not kept
    expectEnd(r);
    const auto* codeText = code.get<QString>();
    if (!codeText)
        throw CodecError("error code is not a string");
    // Only the code has to be a string; a message of another type becomes empty instead of failing
    // the decode.
    return MethodResult::error(*codeText, message.toString(), std::move(details));
}

} // namespace velkani::channels
