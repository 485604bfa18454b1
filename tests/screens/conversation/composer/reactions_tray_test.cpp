// GIFs, the reactions tray, stickers and pack files over the send road to
// the local relay, with the tray, the sticker sheet and the pickers as
// hooks: a face reaction carries the armed reply and clears it once sent, a
// refused one with the user's own face asks for a face card and keeps the
// reply; stickers come from the app's assets or their file under their last
// path segment; the first of several GIFs takes the reply and an oversized
// one is skipped; pack files that fail say why; a pack signed at test time
// (tests/media/oracle/pack_sign.py) installs, says so, reopens the tray and
// is offered with its stored pictures, while a face-reaction pack stays out
// of the sticker packs.
#include "app/data/secure_store.h"
#include "app/data/sticker_packs.h"
#include "app/data/velkani_storage.h"
#include "app/kit/emoji/sticker_assets.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/conversation/composer/gif_attach.h"
#include "app/screens/conversation/composer/reactions_tray.h"
#include "app/state/media/media_family.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/screens/conversation/composer_road_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// A 1 × 1 GIF.
const QByteArray kGif
    = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");

// Runs the attach flows against the real send road while hooks stand in for every sheet and
// picker. A test loads the answers first (m_trayAnswers, m_sticker, m_packFile, m_picked), awaits
// attachSticker or attachGif, and then reads the outcome from three places: the messages in the
// peer chat, the reply still armed on m_chat, and m_notices.
class ReactionsTrayTest : public ComposerRoadFixture {
protected:
    void SetUp() override
    {
        // Comes before the base set-up, so the limit is already announced when that runs. The GIF
        // test sizes its oversized file from singleBlobLimit and not from this number.
        LocalRelay::get().control->announceMediaLimit(2'065'536);
        SendRoadTest::SetUp();
        // A failed ASSERT in the base set-up only returns from that function, so without this
        // check the lines below would go on with a chat and composer that may not exist.
        if (HasFatalFailure())
            return;
        openChat();
        m_attach = std::make_unique<AttachFlow>();
        m_attach->setComposer(m_composer.get());
        // Folds kind, text and duration into one string, such as "info: Could not send sticker
        // (1400)", so that a single comparison covers all three.
        m_attach->notice = [this](QString text, QString kind, int ms) {
            m_notices.append(kind + u": "_s + text + u" ("_s + QString::number(ms) + u")"_s);
        };
        m_tray = std::make_unique<ReactionsTrayFlow>();
        m_tray->setAttach(m_attach.get());
        // Each opening is counted, even one that finds no answer left. Answers are taken from the
        // front, and an empty list gives nullopt, a tray closed without a choice; this is what
        // ends a flow that opens the tray again.
        m_tray->tray = [this](std::function<void()>) -> QCoro::Task<std::optional<QString>> {
            ++m_trays;
            co_return m_trayAnswers.isEmpty() ? std::nullopt : std::optional<QString>(m_trayAnswers.takeFirst());
        };
        // Reads m_sticker when the sheet opens, so a test may change it between two sends. The
        // value is copied out and stays set; the packs passed in are ignored here.
        m_tray->stickerSheet = [this](std::vector<StickerPack>) -> QCoro::Task<std::optional<QString>> {
            co_return std::as_const(m_sticker);
        };
        m_tray->pickPackFile = [this]() -> QCoro::Task<std::optional<QString>> { co_return std::as_const(m_packFile); };
        m_gifs = std::make_unique<GifAttachFlow>();
        m_gifs->setAttach(m_attach.get());
        m_gifs->pickGifs = [this]() -> QCoro::Task<QList<PickedFile>> { co_return std::as_const(m_picked); };
    }
    // The flows go before the members their hooks use. Left to the default order, m_notices,
    // m_trayAnswers and the other members declared after the flows would be destroyed first, with
    // hooks still pointing at them. Within the flows, m_attach goes last because the other two
    // were given its raw pointer.
    ~ReactionsTrayTest() override
    {
        m_gifs.reset();
        m_tray.reset();
        m_attach.reset();
    }

    // The file is closed, and so flushed, when this returns, before the caller can use the path.
    // Writing the same name again replaces the earlier content.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // Builds a new list from the chat at each call, which lets the wait macros call it repeatedly
    // until a message turns up. The order is that of the chat.
    QList<Message> ofKind(MediaKind kind)
    {
        QList<Message> out;
        for (const Message& m : chat(kPeerChat).messages())
            if (m.mediaKind() == kind)
                out.append(m);
        return out;
    }
    // Pack and template are fixed and only the face varies: "ana" is sent as it is, while "self"
    // needs the user's own face card.
    static QString reaction(const QString& face) { return MmRef { u"toon_pack"_s, u"wave"_s, face }.encode(); }

    QTemporaryDir m_files;
    std::unique_ptr<AttachFlow> m_attach;
    std::unique_ptr<ReactionsTrayFlow> m_tray;
    std::unique_ptr<GifAttachFlow> m_gifs;
    QStringList m_notices;
    QStringList m_trayAnswers;
    int m_trays = 0;
    // Empty means the sheet was closed without a choice. A path picks that sticker, and
    // kAddStickerPack leads on to pickPackFile.
    std::optional<QString> m_sticker;
    std::optional<QString> m_packFile;
    QList<PickedFile> m_picked;
};

TEST_F(ReactionsTrayTest, a_sent_face_reaction_carries_the_armed_reply_and_clears_it)
{
    const Message quoted = placeMine(kPeerChat, u"see you there"_s);
    m_chat->armReply(quoted.id());
    m_trayAnswers = { reaction(u"ana"_s) };

    await(m_tray->attachSticker());

    const QList<Message> sent = ofKind(MediaKind::expression);
    ASSERT_EQ(sent.size(), 1);
    // Both sides are decoded, so the references are compared by content and not by their encoded
    // text.
    EXPECT_EQ(MmRef::decode(sent[0].text()), MmRef::decode(reaction(u"ana"_s)));
    EXPECT_EQ(sent[0].replyToText(), u"see you there"_s);
    EXPECT_EQ(sent[0].replyToWire(), quoted.wireId());
    EXPECT_TRUE(m_chat->replyToId().isEmpty());
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(u'\n').toStdString();
}

TEST_F(ReactionsTrayTest, a_reaction_with_my_face_asks_for_a_face_card_first_and_goes_with_the_reply_once_there_is_one)
{
    const Message quoted = placeMine(kPeerChat, u"hold on"_s);
    m_chat->armReply(quoted.id());
    m_trayAnswers = { reaction(u"self"_s) };
    await(m_tray->attachSticker());
    EXPECT_EQ(m_notices, QStringList { u"info: Set up your face first (1400)"_s });
    // The refusal must leave the reply armed, since the second attempt below relies on it and
    // never arms one again.
    EXPECT_EQ(m_chat->replyToId(), quoted.id());
    EXPECT_TRUE(ofKind(MediaKind::expression).isEmpty());

    await(state().ownAccount().setMyFaceCard(kGif));
    // Stops here if the card was not stored: the second attempt would only be refused again and
    // the checks after it would mislead.
    ASSERT_TRUE(await(state().media().hasMyFaceCard()));
    // The first attempt used up its answer, so the tray needs a new one.
    m_trayAnswers = { reaction(u"self"_s) };
    await(m_tray->attachSticker());
    // Still the one notice from the refusal; the list was not cleared, so a second notice would
    // make it 2.
    EXPECT_EQ(m_notices.size(), 1);
    VELKANI_WAIT_EQ(ofKind(MediaKind::expression).size(), 1);
    EXPECT_EQ(ofKind(MediaKind::expression)[0].replyToText(), u"hold on"_s);
    EXPECT_TRUE(m_chat->replyToId().isEmpty());
}

TEST_F(ReactionsTrayTest, stickers_come_from_the_assets_or_their_file_under_the_last_segment)
{
    const QString shipped = builtInStickerPath(u"heart");
    QFile asset(stickerAssetPath(shipped));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    // The same picture as the shipped one under another name and folder, so the two sends differ
    // only in where the sticker comes from. The name "cat.webp" can then only come from the path.
    const QString installed = file(u"cat.webp"_s, asset.readAll());
    const Message quoted = placeMine(kPeerChat, u"look"_s);
    m_chat->armReply(quoted.id());

    // This answer makes the flow open the sticker sheet, whose own answer is m_sticker.
    m_trayAnswers = { kTrayClassicStickers.toString() };
    m_sticker = shipped;
    await(m_tray->attachSticker());
    m_trayAnswers = { kTrayClassicStickers.toString() };
    m_sticker = installed;
    await(m_tray->attachSticker());

    VELKANI_WAIT_EQ(ofKind(MediaKind::sticker).size(), 2);
    const QList<Message> sent = ofKind(MediaKind::sticker);
    EXPECT_EQ(sent[0].mediaName(), u"heart.webp"_s);
    EXPECT_EQ(sent[0].replyToText(), u"look"_s);
    EXPECT_EQ(sent[1].mediaName(), u"cat.webp"_s);
    // The first sticker used up the reply, so the second goes without one.
    EXPECT_FALSE(sent[1].replyToText());
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(u'\n').toStdString();

    m_trayAnswers = { kTrayClassicStickers.toString() };
    // No such file was ever written, so reading it fails. The notices were empty up to here, which
    // is why the whole list can be compared below.
    m_sticker = m_files.filePath(u"gone.webp"_s);
    await(m_tray->attachSticker());
    EXPECT_EQ(m_notices, QStringList { u"info: Could not send sticker (1400)"_s });
}

TEST_F(ReactionsTrayTest, the_first_of_three_gifs_takes_the_reply_and_an_oversized_one_is_skipped)
{
    const Message quoted = placeMine(kPeerChat, u"mood"_s);
    m_chat->armReply(quoted.id());
    const QString big = m_files.filePath(u"big.gif"_s);
    {
        // Begins as a proper GIF and is then stretched to one byte over the limit, so size is the
        // only thing that sets it apart from the others. The inner scope closes it before the flow
        // looks at it.
        QFile out(big);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(kGif);
        out.resize(m_attach->singleBlobLimit() + 1);
    }
    // The oversized file stands second, so b.gif and c.gif show that skipping it does not end the
    // batch: four picked, three sent, one notice.
    m_picked = { { file(u"a.gif"_s, kGif), u"a.gif"_s, {} }, { big, u"big.gif"_s, {} },
        { file(u"b.gif"_s, kGif), u"b.gif"_s, {} }, { file(u"c.gif"_s, kGif), u"c.gif"_s, {} } };

    await(m_gifs->attachGif());

    VELKANI_WAIT_EQ(ofKind(MediaKind::image).size(), 3);
    const QList<Message> sent = ofKind(MediaKind::image);
    EXPECT_EQ(sent[0].mediaName(), u"a.gif"_s);
    EXPECT_EQ(sent[0].contentType(), u"image/gif"_s);
    EXPECT_EQ(sent[0].replyToText(), u"mood"_s);
    EXPECT_EQ(sent[1].mediaName(), u"b.gif"_s);
    EXPECT_FALSE(sent[1].replyToText());
    EXPECT_FALSE(sent[2].replyToText());
    EXPECT_TRUE(sent[2].caption().isEmpty());
    ASSERT_EQ(m_notices.size(), 1);
    // Only the start of the text is compared; the rest is left open.
    EXPECT_TRUE(m_notices[0].startsWith(u"error: This item is "_s)) << m_notices[0].toStdString();

    m_picked = { { m_files.filePath(u"missing.gif"_s), u"missing.gif"_s, {} } };
    await(m_gifs->attachGif());
    // Looks at the last entry because the notice about big.gif is still in the list.
    EXPECT_EQ(m_notices.last(), u"info: Could not attach GIF (1400)"_s);
}

TEST_F(ReactionsTrayTest, pack_files_that_fail_say_why_and_change_nothing)
{
    // One row for each way to fail. The first file can be read, 7 bytes of heading and 80 of
    // filler, but carries no valid signature; the second does not exist.
    const struct {
        const char* name;
        std::optional<QString> file;
        QString notice;
    } cases[] = {
        { "unsigned_file", file(u"pack.vlk"_s, QByteArray("VLKPK1\n") + QByteArray(80, 'x')),
            u"error: Signature check failed — this pack was not published by Velkani, or it was modified after it "
            u"was. (4000)"_s },
        { "missing_file", m_files.filePath(u"gone.vlk"_s), u"info: Could not read that file (1400)"_s },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both rows share one fixture, so the notices and the count start afresh or the second row
        // would see what the first left.
        m_notices.clear();
        m_trays = 0;
        m_trayAnswers = { kTrayClassicStickers.toString() };
        // The sheet answers with the add entry, which sends the flow on to the pack file picker.
        m_sticker = kAddStickerPack.toString();
        m_packFile = row.file;
        await(m_tray->attachSticker());
        EXPECT_EQ(m_notices, QStringList { row.notice });
        EXPECT_EQ(m_trays, 1) << "the tray opens again only after an install";
        EXPECT_TRUE(state().collections().stickerPacks.empty());
    }
}

// Pack files signed with a throw-away key; `publisher` gets its public half.
QStringList signedPacks(
    QTemporaryDir& dir, const std::vector<std::pair<Json, QByteArray>>& packs, PublicKey32& publisher)
{
    Json job { { "packs", Json::array() } };
    QStringList out;
    for (std::size_t i = 0; i < packs.size(); ++i) {
        const QByteArray manifest = QByteArray::fromStdString(packs[i].first.dump());
        // The payload is the manifest's length in four big-endian bytes, the manifest, then the
        // pictures' bytes joined together. A manifest of 300 bytes starts with 00 00 01 2c.
        QByteArray payload(4, '\0');
        qToBigEndian<quint32>(quint32(manifest.size()), payload.data());
        payload += manifest + packs[i].second;
        const QString in = dir.filePath(QStringLiteral("payload%1").arg(i));
        QFile file(in);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(payload) == payload.size());
        // The oracle reads this file from another process, so the buffered bytes have to be on
        // disk first.
        file.close();
        // Kept in the order of `packs`, so out[i] is the signed form of packs[i].
        out.append(in + u".vlkpk"_s);
        job["packs"].push_back({ { "payload", in.toStdString() }, { "out", out.last().toStdString() } });
    }
    // A single run signs the whole job, which is why one public key serves for all the packs.
    const OracleRun run = runPythonOracle(u"tests/media/oracle/pack_sign.py"_s, job);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QByteArray key = QByteArray::fromHex(QByteArray::fromStdString(run.output.value("public_key", "")));
    EXPECT_EQ(key.size(), 32);
    // The size check above does not stop the function, so the copy is capped by what was really
    // decoded. With no key in the output nothing is copied and `publisher` keeps its value.
    std::copy_n(
        reinterpret_cast<const std::uint8_t*>(key.constData()), std::min<qsizetype>(key.size(), 32), publisher.begin());
    return out;
}

Json entry(const char* name, int offset, int length)
{
    // The offset counts from the first byte after the manifest. In "bbbaa", offset 3 and length 2
    // give "aa".
    return Json { { "n", name }, { "o", offset }, { "l", length } };
}

TEST_F(ReactionsTrayTest, a_signed_pack_installs_says_so_reopens_the_tray_and_is_offered)
{
    PublicKey32 publisher {};
    // The first pack lists b.webp before a.png on purpose, so the order checked later can only
    // come from sorting. The second has a kind, characters and templates, which make it a
    // face-reaction pack.
    const QStringList packs = signedPacks(m_files,
        {
            { { { "id", "cats_2" }, { "name", "Cats" },
                  { "files", Json::array({ entry("b.webp", 0, 3), entry("a.png", 3, 2) }) } },
                QByteArrayLiteral("bbbaa") },
            { { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", "faces" }, { "name", "Faces" },
                  { "characters", Json::array({ { { "id", "bo" }, { "name", "Bo" }, { "face", "bo_face.webp" } } }) },
                  { "templates",
                      Json::array({ { { "id", "wave" }, { "kind", "sticker" }, { "character", "bo" },
                          { "file", "wave.webp" }, { "n", 1 }, { "fps", 0 }, { "w", 64 }, { "h", 64 },
                          { "track", Json::array({ Json::array({ 32, 32, 10, 10, 0 }) }) } } }) },
                  { "files", Json::array({ entry("bo_face.webp", 0, 2), entry("wave.webp", 2, 3) }) } },
                QByteArrayLiteral("ffwww") },
        },
        publisher);
    ASSERT_EQ(packs.size(), 2);
    // Checks the signature against the throw-away key of this test. The key is captured by value,
    // so the hook holds its own copy.
    m_tray->installPack = [this, publisher](QByteArray bytes) {
        return state().media().packs().installStickerPack(std::move(bytes), publisher);
    };
    std::vector<std::vector<StickerPack>> offered;
    QStringList sheetAnswers;
    // Replaces the sheet from SetUp to record what each opening was offered. It refers to locals
    // of this test, so it must not be called once the test body has ended.
    m_tray->stickerSheet = [&](std::vector<StickerPack> shown) -> QCoro::Task<std::optional<QString>> {
        offered.push_back(std::move(shown));
        co_return sheetAnswers.isEmpty() ? std::nullopt : std::optional<QString>(sheetAnswers.takeFirst());
    };
    const QString success = u" installed ("_s + QString::number(NoticeSlot::kDefaultDurationMs) + u")"_s;

    // Two tray answers for one call: the first leads to the sheet and the add entry, the second is
    // for the tray that opens after the install. The sheet then has no answer left, and the flow
    // ends.
    m_trayAnswers = { kTrayClassicStickers.toString(), kTrayClassicStickers.toString() };
    sheetAnswers = { kAddStickerPack.toString() };
    m_packFile = packs[0];
    await(m_tray->attachSticker());
    VELKANI_WAIT_EQ(offered.size(), 2u);
    EXPECT_EQ(m_notices, QStringList { u"success: Cats"_s + success });
    EXPECT_EQ(m_trays, 2) << "the tray opened again after the install";

    // The pictures sit in the pack's own folder, kept by their sorted full paths.
    const QString folder = *VelkaniStorage::instance().dirFor(u"stickers") + u"/cats_2"_s;
    const QStringList pictures { folder + u"/a.png"_s, folder + u"/b.webp"_s };
    const Json kept = state().collections().stickerPacks.at(u"cats_2"_s);
    EXPECT_EQ(kept, (Json { { "n", "Cats" }, { "files", { pictures[0].toStdString(), pictures[1].toStdString() } } }));
    // Compared as parsed JSON, so the spacing of the saved text does not matter. The table is
    // keyed by pack id, not by name.
    EXPECT_EQ(Json::parse(m_backend.entries()[SecureStore::_k(u"velkani.sticker_packs"_s)].toStdString()),
        (Json { { "cats_2", kept } }))
        << "the table is saved";
    QFile picture(pictures[0]);
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll(), QByteArrayLiteral("aa"));
    // The first sheet opened before the install and had nothing to offer; the second opened after
    // it and has the pack.
    EXPECT_TRUE(offered[0].empty());
    ASSERT_EQ(offered[1].size(), 1u);
    EXPECT_EQ(offered[1][0].name, u"Cats"_s);
    EXPECT_EQ(offered[1][0].stickers, pictures);
    for (const QString& path : pictures)
        EXPECT_TRUE(stickerInPack(offered[1][0], path)) << path.toStdString();

    // A face-reaction pack installs beside its manifest and is no sticker pack.
    m_notices.clear();
    m_trayAnswers = { kTrayClassicStickers.toString(), kTrayClassicStickers.toString() };
    sheetAnswers = { kAddStickerPack.toString() };
    m_packFile = packs[1];
    await(m_tray->attachSticker());
    // `offered` was not cleared: two openings from the first install and two from this one.
    // offered[3] is therefore the sheet shown after the faces pack went in.
    VELKANI_WAIT_EQ(offered.size(), 4u);
    EXPECT_EQ(m_notices, QStringList { u"success: Faces"_s + success });
    EXPECT_TRUE(QFileInfo::exists(*VelkaniStorage::instance().dirFor(u"stickers") + u"/faces/manifest.json"_s));
    EXPECT_FALSE(state().collections().stickerPacks.contains(u"faces"_s));
    // Still just the one pack, so the install neither added the faces pack nor dropped Cats.
    ASSERT_EQ(offered[3].size(), 1u);
    EXPECT_EQ(offered[3][0].name, u"Cats"_s);
}

} // namespace
} // namespace velkani::test
