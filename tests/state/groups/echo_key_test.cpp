// Echo share links: finding one in a text, its limits, and the written form.
#include "app/state/groups/echo_key.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace velkani;

namespace {

TEST(EchoKey, finds_the_link_inside_a_text_and_cuts_it_where_it_ends)
{
    // The handle's escaped "::" is dropped and its letters are lowered, and "+" in the name reads
    // as a space. The link ends at the space before "<-", so the full stop still belongs to the
    // name.
    const auto key
        = EchoKey::tryParse(u"join us: velkani://echo?g=G1&c=C1&k=K1&h=%3A%3ANight_Owls&n=Late+Club. <- tap it"_qs);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, (EchoKey { u"G1"_qs, u"C1"_qs, u"K1"_qs, u"night_owls"_qs, u"Late Club."_qs }));
    // None of these characters may end up in the last value, or the handle would not be exactly
    // "abc".
    for (const char* end : { " x", "<b>", ">", "\"q" })
        EXPECT_EQ(EchoKey::tryParse(u"velkani://echo?g=a&c=b&k=c&h=abc"_qs + QLatin1StringView(end))->handle, u"abc"_qs)
            << end;
}

TEST(EchoKey, refuses_incomplete_or_oversized_keys)
{
    // The two lengths lie on either side of the limit: a key of 64 characters passes and one of 65
    // does not.
    const QString k64(64, u'k');
    const QString k65(65, u'k');
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        { u""_qs, false },
        { u"velkani://add?a=1234567"_qs, false },
        { u"velkani://echo?g=a&c=b&k=c"_qs, false }, // no handle
        { u"velkani://echo?g=a&c=b&k=c&h=ab"_qs, false }, // handle too short
        { u"velkani://echo?g=a&c=b&k=c&h=a-b-c"_qs, false }, // not a handle
        { u"velkani://echo?g=a&c=b&k=&h=abc"_qs, false }, // empty key
        { u"velkani://echo?g=a&c=b&k="_qs + k65 + u"&h=abc"_qs, false },
        { u"velkani://echo?g=a&c=b&k="_qs + k64 + u"&h=abc"_qs, true },
        { u"velkani://echo?g=%20a%20&c=b&k=c&h=ABC"_qs, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EchoKey::tryParse(c.text).has_value(), c.valid) << c.text.toStdString();
}

TEST(EchoKey, writes_a_link_that_reads_back)
{
    // Each value holds something that must be escaped. A bare "+" would read back as a space, so
    // it has to become %2B; "ü" is two bytes in UTF-8 and becomes %C3%BC.
    const EchoKey named { u"g/1"_qs, u"c 1"_qs, u"k+1"_qs, u"night_owls"_qs, u"Late Club ü"_qs };
    EXPECT_EQ(named.toUri(), u"velkani://echo?g=g%2F1&c=c%201&k=k%2B1&h=night_owls&n=Late%20Club%20%C3%BC"_qs);
    EXPECT_EQ(EchoKey::tryParse(named.toUri()), named);
    // Without a name the link has no "n" part at all, and the shared text puts ":::" before the
    // handle.
    const EchoKey unnamed { u"g"_qs, u"c"_qs, u"k"_qs, u"owls"_qs, QString() };
    EXPECT_EQ(unnamed.toUri(), u"velkani://echo?g=g&c=c&k=k&h=owls"_qs);
    EXPECT_EQ(unnamed.shareText(), u"Attune to :::owls on Velkani — velkani://echo?g=g&c=c&k=k&h=owls"_qs);
}

// encodeURIComponent written out from its definition: UTF-8 bytes, every
// byte but A-Z, a-z, 0-9 and - _ . ! ~ * ' ( ) as %XX in upper case.
QString encodedComponent(const QString& value)
{
    static const QByteArray kKept = "-_.!~*'()";
    QString out;
    for (const char c : value.toUtf8()) {
        // The character functions need a value from 0 to 255, while a plain char may be negative
        // for bytes of non-ASCII text.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || kKept.contains(c))
            out += QLatin1Char(c);
        else
            out += QString::asprintf("%%%02X", byte);
    }
    return out;
}

TEST(EchoKey, encodes_each_value_as_an_independent_uri_component_encoding_does)
{
    const QString values[] = { u"a b"_qs, u"~*'()!-_."_qs, u"ä/€?&=#+%"_qs, u"日本 🚀"_qs, u"[x]{y}|^`\\"_qs };
    for (const QString& value : values) {
        // The same value serves as group id and as name, so both the first and the last part of
        // the link are checked.
        const EchoKey key { value, u"c"_qs, u"k"_qs, u"owls"_qs, value };
        EXPECT_EQ(key.toUri(),
            u"velkani://echo?g="_qs + encodedComponent(value) + u"&c=c&k=k&h=owls&n="_qs + encodedComponent(value))
            << value.toStdString();
        EXPECT_EQ(EchoKey::tryParse(key.toUri()), key) << value.toStdString();
    }
}

} // namespace
