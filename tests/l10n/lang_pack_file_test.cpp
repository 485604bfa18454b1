/*
 * Builds language pack containers in memory and checks which ones LangPackFile opens and with
 * which text it refuses the others. container() joins a manifest, often from manifestFor(), with a
 * data area, and the tests vary the length prefix, the offsets, the kind and the stored JSON.
 * expectRefused() compares the exact error text, so a reworded message fails here. The last test
 * covers language codes, which must be well formed and equal to the code inside the pack.
 */
#include "app/l10n/l10n_errors.h"
#include "app/l10n/lang_pack_file.h"
#include "app/util/json.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace velkani;

namespace {

const QByteArray kStrings = R"({"code":"de","strings":{"Chats":"Unterhaltungen"}})";

// A pack container: the manifest length, the manifest, then the data area.
QByteArray container(const QByteArray& manifest, const QByteArray& data)
{
    // The prefix is four bytes, big-endian, and counts the manifest alone: a manifest of 258 bytes
    // gives 00 00 01 02.
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(manifest.size()), out.data());
    return out + manifest + data;
}

// The strings member is listed second, behind another file at offset 0, so code that took the
// first entry instead of looking for the name would fail. Offsets count from the end of the
// manifest.
QByteArray manifestFor(qint64 offset, qint64 length, const char* kind = "lang")
{
    Json m { { "kind", kind },
        { "files",
            Json::array({ Json { { "n", "other.txt" }, { "o", 0 }, { "l", 1 } },
                Json { { "n", "strings.json" }, { "o", offset }, { "l", length } } }) } };
    return QByteArray::fromStdString(m.dump());
}

// Catches LangFormatError alone; an exception of another type escapes and fails the test.
void expectRefused(const QByteArray& payload, const char* text)
{
    try {
        LangPackFile::openVerified(payload, {});
        ADD_FAILURE() << "opened";
    } catch (const LangFormatError& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

} // namespace

TEST(LangPackFile, opens_the_strings_member_at_its_offset)
{
    // The leading "x" puts the 50-byte member at offset 1, and "tail" shows that reading stops at
    // the listed length.
    const QByteArray data = "x" + kStrings + "tail";
    const auto pack
        = LangPackFile::openVerified(container(manifestFor(1, kStrings.size()), data), QStringLiteral("abc"));
    EXPECT_EQ(pack->code(), u"de");
    EXPECT_EQ(pack->sha256(), u"abc");
    EXPECT_EQ(*pack->exactFor(QStringLiteral("Chats")), u"Unterhaltungen");
}

TEST(LangPackFile, broken_containers_are_refused_with_their_texts)
{
    const QByteArray manifest = manifestFor(0, kStrings.size());
    struct Row {
        const char* name;
        QByteArray payload;
        const char* text;
    };
    QByteArray pastEnd = container(manifest, kStrings);
    // The prefix now claims the size of the whole container, its own four bytes included, which is
    // four more than follow it.
    qToBigEndian<quint32>(quint32(pastEnd.size()), pastEnd.data());
    // In the "huge length" row, offset 1 plus the largest qint64 does not fit in a qint64, so a
    // bounds check that simply added the two would overflow. In the last row, 0xC3 starts a
    // two-byte UTF-8 sequence that 0x28 cannot continue.
    const Row rows[] = {
        { "short payload", QByteArray("\0\0", 2), "Corrupt language pack" },
        { "manifest length past the end", pastEnd, "Corrupt language pack" },
        { "member one byte past the payload", container(manifestFor(0, kStrings.size() + 1), kStrings),
            "Corrupt language pack" },
        { "negative offset", container(manifestFor(-1, 2), kStrings), "Corrupt language pack" },
        { "huge length", container(manifestFor(1, std::numeric_limits<qint64>::max()), kStrings),
            "Corrupt language pack" },
        { "wrong kind", container(manifestFor(0, kStrings.size(), "stickers"), kStrings),
            "Not a Velkani language pack" },
        { "files not a list", container(R"({"kind":"lang","files":{}})", kStrings), "Not a Velkani language pack" },
        { "no strings member", container(R"({"kind":"lang","files":[{"n":"a"}]})", kStrings), "Corrupt language pack" },
        { "offset not an integer",
            container(R"({"kind":"lang","files":[{"n":"strings.json","o":"0","l":3}]})", kStrings),
            "Corrupt language pack" },
        { "bad code inside", container(manifest, QByteArray(kStrings).replace("\"de\"", "\"DE\"")),
            "Not a Velkani language pack" },
        { "malformed UTF-8", container(manifestFor(0, 3), "\xC3\x28x"), "Language pack text is not valid UTF-8" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefused(row.payload, row.text);
    }
}

TEST(LangPackFile, requested_code_must_be_well_formed_and_match_the_pack)
{
    const QByteArray payload = container(manifestFor(0, kStrings.size()), kStrings);
    EXPECT_EQ(LangPackFile::openRequested(QStringLiteral("de"), payload, {})->code(), u"de");
    // The same payload opened as "de" just above, so this refusal comes from the code mismatch
    // alone.
    try {
        LangPackFile::openRequested(QStringLiteral("fr"), payload, {});
        ADD_FAILURE() << "a German pack opened as French";
    } catch (const LangFormatError& e) {
        EXPECT_EQ(e.kind(), LangFormatError::Kind::Corrupt);
    }
    EXPECT_THROW(LangPackFile::openRequested(QStringLiteral("../de"), payload, {}), LangFormatError);

    // A malformed code yields no file name at all, so path parts such as "../x" cannot end up in
    // one.
    EXPECT_EQ(LangPackFile::fileNameFor(QStringLiteral("pt-BR")), u"pt-BR.vlkpack");
    for (const char* bad : { "", "../x", "de/..", "DE", "de-br", "deutsch", "de\n", "d" })
        EXPECT_FALSE(LangPackFile::fileNameFor(QString::fromUtf8(bad)).has_value()) << bad;
}
