// Collecting the Data tab's lists from the chats on this device and the
// stored indexes: each message once (the loaded one wins), a captioned photo
// with a link in Media and Links, Focus copies only inside their collection,
// stickers and missing files out, newest first.

#include "app/screens/data/data_collect.h"
#include "tests/screens/screen_fixture.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Checks which messages collectData puts into the media, docs, voice and link lists, and in what
// order. Each test fills the shared state with chats through addChat, may hand over stored index
// entries as well, and compares the ids of the resulting lists. Media messages point at small real
// files in a temporary home, because a message whose file is gone must not be listed.
class DataCollectTest : public test::ScreenTest {
protected:
    // A media message whose file is on disk unless `missing`.
    Message media(const QString& id, qint64 t, MediaKind kind, const QString& name, bool missing = false)
    {
        Message m(id, false, QString(), t);
        m.setMediaKind(kind);
        m.setMediaName(name);
        const QString path = m_home.filePath(id + u".sealed"_s);
        if (!missing) {
            QFile file(path);
            // EXPECT is used since ASSERT cannot return from a function that yields a value.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("sealed");
        }
        // The path is set even when no file was written, so a missing item differs from a present
        // one only by what is on disk.
        m.setMediaPath(path);
        return m;
    }
    // Keeps the order of the list, unlike a sorted comparison, so the tests also prove newest
    // first.
    static QStringList ids(const QList<HubItem>& items)
    {
        QStringList out;
        for (const HubItem& item : items)
            out.append(item.message.id());
        return out;
    }

    const Contact ada { u"c-ada"_s, u"Ada"_s, u"ada"_s };
    const Contact focus { u"f:trip"_s, u"Trip"_s, QString() };
};

TEST_F(DataCollectTest, loaded_and_indexed_messages_are_listed_once_and_a_captioned_photo_is_also_a_link)
{
    Message photo = media(u"p1"_s, 300, MediaKind::image, u"beach.jpg"_s);
    photo.setText(u"look https://example.org/beach"_s);
    addChat(Conversation(ada, { photo, media(u"d1"_s, 100, MediaKind::file, u"plan.pdf"_s) }));
    // Copied after the caption was set, so it has the same id, time and link as the loaded photo
    // and differs only in its name. That name tells which of the two was kept.
    Message stale = photo;
    stale.setMediaName(u"old name.jpg"_s);
    const QList<HubItem> index { { stale, ada }, { media(u"p2"_s, 200, MediaKind::video, u"clip.mp4"_s), ada },
        { media(u"v1"_s, 50, MediaKind::voice, u"note.m4a"_s), ada } };

    // The same entries serve as both indexes. p1 thus arrives from the chat and from each index
    // but is listed once, p2 and v1 come from the index alone, and d1 from the chat alone.
    const DataLists lists = collectData(state(), std::nullopt, QString(), index, index);
    EXPECT_EQ(ids(lists.media), (QStringList { u"p1"_s, u"p2"_s })) << "newest first, each once";
    EXPECT_EQ(lists.media.first().message.mediaName(), u"beach.jpg"_s)
        << "the loaded message wins over its index entry";
    EXPECT_EQ(ids(lists.docs), QStringList { u"d1"_s });
    EXPECT_EQ(ids(lists.voice), QStringList { u"v1"_s });
    EXPECT_EQ(ids(lists.links), QStringList { u"p1"_s });
}

TEST_F(DataCollectTest, stickers_missing_files_and_unlisted_kinds_stay_out)
{
    // Both images are image/webp, yet Sticker.WEBP stays out and photo.webp is listed, so the
    // content type alone does not make a sticker.
    Message sticker = media(u"s1"_s, 40, MediaKind::image, u"Sticker.WEBP"_s);
    sticker.setContentType(u"image/webp"_s);
    Message renamed = media(u"s2"_s, 30, MediaKind::image, u"photo.webp"_s);
    renamed.setContentType(u"image/webp"_s);
    Message deleted = media(u"x1"_s, 20, MediaKind::image, u"gone.jpg"_s);
    deleted.setDeleted(true);
    // A view-once photo is left out although its file is on disk, just like the deleted one above.
    Message once = media(u"x2"_s, 10, MediaKind::image, u"once.jpg"_s);
    once.setViewOnce(true);
    addChat(Conversation(ada,
        { sticker, renamed, deleted, once, media(u"k1"_s, 9, MediaKind::sticker, u"k.png"_s),
            media(u"m1"_s, 8, MediaKind::image, u"missing.jpg"_s, true),
            media(u"m2"_s, 7, MediaKind::file, u"missing.pdf"_s, true),
            media(u"l1"_s, 6, MediaKind::location, u"here"_s) }));

    const DataLists lists = collectData(state(), std::nullopt, QString(), std::nullopt, std::nullopt);
    EXPECT_EQ(ids(lists.media), QStringList { u"s2"_s });
    EXPECT_TRUE(lists.docs.isEmpty());
    EXPECT_TRUE(lists.voice.isEmpty());
}

TEST_F(DataCollectTest, focus_copies_are_listed_only_inside_their_collection)
{
    Message copy = media(u"fc1"_s, 10, MediaKind::image, u"copy.jpg"_s);
    copy.setRefWire(u"w-source"_s);
    copy.setText(u"https://example.org"_s);
    addChat(Conversation(ada, { media(u"a1"_s, 20, MediaKind::image, u"own.jpg"_s) }));
    addChat(Conversation(focus, { copy }));

    // The copy is offered twice, by its loaded chat and by the link index, and must be dropped
    // from both while no chat is chosen.
    const DataLists all
        = collectData(state(), std::nullopt, QString(), std::nullopt, QList<HubItem> { { copy, focus } });
    EXPECT_EQ(ids(all.media), QStringList { u"a1"_s });
    EXPECT_TRUE(all.links.isEmpty());

    // With the collection's id as scope the same copy is listed, and its text makes it a link too.
    // Ada's a1 falls outside the scope.
    const DataLists scoped = collectData(state(), focus.id(), QString(), std::nullopt, std::nullopt);
    EXPECT_EQ(ids(scoped.media), QStringList { u"fc1"_s });
    EXPECT_EQ(ids(scoped.links), QStringList { u"fc1"_s });
}

TEST_F(DataCollectTest, the_search_matches_name_text_or_chat_in_any_case)
{
    Message captioned = media(u"c1"_s, 3, MediaKind::image, u"IMG_1.jpg"_s);
    captioned.setText(u"Sunset at the Pier"_s);
    addChat(Conversation(ada, { captioned, media(u"c2"_s, 2, MediaKind::image, u"Receipt.jpg"_s) }));
    addChat(
        Conversation(Contact(u"c-ben"_s, u"Ben"_s, u"benny"_s), { media(u"c3"_s, 1, MediaKind::image, u"x.jpg"_s) }));

    // The spaces around the word are ignored, and PIER finds "Pier" in the caption. The searches
    // below match a file name and then the chat: x.jpg has no caption, so only Ben's contact can
    // match BEN.
    EXPECT_EQ(ids(collectData(state(), std::nullopt, u"  PIER "_s, std::nullopt, std::nullopt).media),
        QStringList { u"c1"_s });
    EXPECT_EQ(ids(collectData(state(), std::nullopt, u"receipt"_s, std::nullopt, std::nullopt).media),
        QStringList { u"c2"_s });
    EXPECT_EQ(
        ids(collectData(state(), std::nullopt, u"BEN"_s, std::nullopt, std::nullopt).media), QStringList { u"c3"_s });
}

} // namespace
} // namespace velkani
