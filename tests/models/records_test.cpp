// Story and call-log rows, pings and sound choices.
#include "app/models/call_log_entry.h"
#include "app/models/ping.h"
#include "app/models/presence_info.h"
#include "app/models/sound_choice.h"
#include "app/models/story_item.h"
#include "tests/models/model_test_support.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

using test::s;

} // namespace

// The two rows pin both ends of reading a stored story: one with its columns filled, one where
// nearly everything is null. Flags arrive as 0 or 1 integers and lists arrive as text inside a
// single column.
TEST(StoryItem, rows_read_with_their_column_defaults)
{
    // The viewers column is split at commas and empty pieces are dropped, so "a,,b," gives just a
    // and b. The reactions column is JSON text inside a JSON string, so it has to be parsed a
    // second time to become a map of two entries.
    const StoryItem full = StoryItem::fromRow(Json::parse(
        R"({"id":"st1","author":"acc_9","mine":0,"kind":"image","body":"sunset","blob_id":"b1","blob_key":"k",)"
        R"("content_type":"image/jpeg","ts":1000,"expires":86401000,"viewed":1,"viewers":"a,,b,",)"
        R"("reactions":"{\"a\":\"🔥\",\"b\":\"😂\"}","repliers":"c"})"));
    EXPECT_EQ(full.author, s("acc_9"));
    EXPECT_FALSE(full.mine);
    EXPECT_TRUE(full.viewed);
    EXPECT_EQ(full.viewers, (QStringList { s("a"), s("b") }));
    EXPECT_EQ(full.reactions.value(s("a")), s("🔥"));
    EXPECT_EQ(full.reactions.size(), 2);
    EXPECT_EQ(full.repliers, QStringList { s("c") });
    EXPECT_EQ(full.expires, 86401000);

    // Null columns fall back one by one: author to an empty string, kind to "text", ts to 0, while
    // body stays absent. A viewers value of "," holds only empty pieces and gives an empty list,
    // and "[1,2]" is valid JSON but no object, so it gives no reactions.
    const StoryItem bare = StoryItem::fromRow(Json::parse(
        R"({"id":"st2","author":null,"mine":1,"kind":null,"body":null,"ts":null,"expires":null,"viewed":null,)"
        R"("viewers":",","reactions":"[1,2]","repliers":null})"));
    EXPECT_EQ(bare.author, QString());
    EXPECT_TRUE(bare.mine);
    EXPECT_EQ(bare.kind, s("text"));
    EXPECT_FALSE(bare.body);
    EXPECT_EQ(bare.ts, 0);
    EXPECT_TRUE(bare.viewers.isEmpty());
    EXPECT_TRUE(bare.reactions.isEmpty());
    EXPECT_TRUE(bare.repliers.isEmpty());
}

TEST(StoryItem, reactions_with_any_non_text_entry_or_broken_json_are_dropped)
{
    // One bad value costs the whole map: in the first column "a" has proper text, yet it is lost
    // because "b" is a number. The others are broken JSON, an empty column, and valid JSON that is
    // text instead of an object.
    for (const char* column : { R"({"a":"x","b":1})", "{not json", "", "\"text\"" }) {
        SCOPED_TRACE(column);
        Json row = Json::object();
        row["id"] = "st";
        row["reactions"] = column;
        EXPECT_TRUE(StoryItem::fromRow(row).reactions.isEmpty());
    }
}

// A call counts as missed when it came in, was not connected and was not answered elsewhere. The
// base row meets these conditions, and the copies below break one each.
TEST(CallLogEntry, reason_defaults_and_missed_calls)
{
    const CallLogEntry missed
        = CallLogEntry::fromRow(Json::parse(R"({"id":4,"peer":"acc_1","video":1,"incoming":1,"reason":null,)"
                                            R"("connected":0,"ts":1714557600000,"duration":null})"));
    EXPECT_EQ(missed.id, 4);
    // A null reason reads as "hangup", which does not stop the call from counting as missed.
    EXPECT_EQ(missed.reason, s("hangup"));
    EXPECT_TRUE(missed.video);
    EXPECT_EQ(missed.duration, 0);
    EXPECT_TRUE(missed.missed());

    // Each copy starts again from the missed call and changes a single field, so a failing line
    // points at one condition.
    CallLogEntry elsewhere = missed;
    elsewhere.reason = s("answeredElsewhere");
    EXPECT_TRUE(elsewhere.answeredElsewhere());
    EXPECT_FALSE(elsewhere.missed());
    CallLogEntry outgoing = missed;
    outgoing.incoming = false;
    EXPECT_FALSE(outgoing.missed());
    CallLogEntry answered = missed;
    answered.connected = true;
    EXPECT_FALSE(answered.missed());
    // A row without an id column still reads, but its id tests false; callers can't assume that an
    // entry has one.
    EXPECT_FALSE(CallLogEntry::fromRow(Json::parse(R"({"peer":"g:G1"})")).id);
}

TEST(PresenceInfo, values_compare_by_both_parts)
{
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((PresenceInfo { true, 5 }), (PresenceInfo { true, 5 }));
    EXPECT_NE((PresenceInfo { true, 5 }), (PresenceInfo { true, std::nullopt }));
}

// The stored form is compared as text, so key names, key order and the leaving out of unset fields
// are part of the contract, not just the values.
TEST(Ping, json_round_trip_and_written_keys)
{
    const char* full = R"({"id":"p1714557600000123","n":"Call back","a":"ask about rent","at":1714600000000,)"
                       R"("c":1714557600000,"cid":"acc_1","mid":"m5","wid":"w5","p":"📷 Photo","d":true})";
    const auto p = Ping::fromJson(Json::parse(full));
    // The assertion ends the test here when nothing was read, so the dereferences below always
    // have a value.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->toJson().dump(), full);
    EXPECT_EQ(Ping::fromJson(p->toJson()), p);

    // Unset optional fields must leave no key at all instead of a null. A false done flag is
    // likewise left out, so "d" appears only when it is true.
    Ping open = *p;
    open.messageId.reset();
    open.messageWire.reset();
    open.preview.reset();
    open.done = false;
    EXPECT_EQ(open.toJson().dump(),
        R"({"id":"p1714557600000123","n":"Call back","a":"ask about rent",)"
        R"("at":1714600000000,"c":1714557600000,"cid":"acc_1"})");
}

// Only the id, the due time and the conversation are required, and their JSON types count. A due
// time of 5.0 is refused although it equals 5, because it was written as a real number.
TEST(Ping, reading_requires_id_integer_due_time_and_conversation)
{
    struct Row {
        const char* name;
        const char* json;
        bool ok;
    } rows[] = {
        { "minimal", R"({"id":"p1","at":5,"cid":"c"})", true },
        { "fractional due time", R"({"id":"p1","at":5.5,"cid":"c"})", false },
        { "integral real due time", R"({"id":"p1","at":5.0,"cid":"c"})", false },
        { "missing conversation", R"({"id":"p1","at":5})", false },
        { "numeric id", R"({"id":1,"at":5,"cid":"c"})", false },
        { "no object", R"([1])", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ping::fromJson(Json::parse(row.json)).has_value(), row.ok);
    }
    // Wrong types in the optional fields don't refuse the ping; each falls back on its own. The
    // number 12 becomes the name "12", a null action becomes empty text, 2.5 gives way to the due
    // time 5, the numeric "mid" is ignored, and 1 does not count as true for "d".
    const auto p = Ping::fromJson(Json::parse(R"({"id":"p1","at":5,"cid":"c","n":12,"a":null,"c":2.5,"mid":3,"d":1})"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, s("12"));
    EXPECT_EQ(p->action, QString());
    EXPECT_EQ(p->created, 5) << "a non-integer creation time falls back to the due time";
    EXPECT_FALSE(p->messageId);
    EXPECT_FALSE(p->done);
}

TEST(Ping, lists_keep_only_valid_pings_in_order)
{
    // Text that is empty, broken or a single object instead of an array gives an empty list, so
    // the caller has no error to handle.
    EXPECT_TRUE(Ping::decodeAll(QString()).isEmpty());
    EXPECT_TRUE(Ping::decodeAll(s(R"({"id":"p1","at":5,"cid":"c"})")).isEmpty());
    EXPECT_TRUE(Ping::decodeAll(s("[not json")).isEmpty());
    // The 7 in the middle is skipped without ending the read: p2 is kept and moves up to index 1.
    const auto list = Ping::decodeAll(s(R"([{"id":"p1","at":5,"cid":"c"},7,{"id":"p2","at":6,"cid":"c"}])"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].id, s("p2"));
    EXPECT_EQ(Ping::decodeAll(Ping::encodeAll(list)), list);
    // An empty list is written as "[]", not as empty text, though reading gives an empty list for
    // empty text too.
    EXPECT_EQ(Ping::encodeAll({}), s("[]"));
}

TEST(Ping, overdue_and_preview_clipping)
{
    // The values go in by position: after the three texts come the due time 100, the creation time
    // 50 and the conversation. Swapping the two times would still compile.
    Ping p { s("p1"), s("n"), s("a"), 100, 50, s("c") };
    // The due moment itself already counts as overdue: 100 is, 99 is not. A done ping is never
    // overdue, however late it gets.
    EXPECT_TRUE(p.overdue(100));
    EXPECT_FALSE(p.overdue(99));
    p.done = true;
    EXPECT_FALSE(p.overdue(1000));

    // The limit of 140 covers the kept text only, so a clipped preview is 141 long with its
    // ellipsis. At exactly 140 nothing is cut.
    EXPECT_EQ(Ping::clipPreview(QString(140, u'x')), QString(140, u'x'));
    EXPECT_EQ(Ping::clipPreview(QString(141, u'x')), QString(140, u'x') + QChar(0x2026));
    // The emoji takes two UTF-16 units, at positions 139 and 140, so a plain cut after 140 units
    // would keep only its first half. The cut moves back to 139 instead.
    const QString emojiAtCut = QString(139, u'x') + s("😀") + s("tail");
    EXPECT_EQ(Ping::clipPreview(emojiAtCut), QString(139, u'x') + QChar(0x2026)) << "no half emoji";
}

TEST(Ping, notification_ids_are_stable_and_in_range)
{
    // h("abc") = 96354; "polygenelubricants" hashes to the
    // most negative 32-bit value, whose absolute value must not overflow.
    EXPECT_EQ(Ping::notifIdFor(s("abc")), 60000 + 96354 % 50000);
    // The hash is -2147483648, and its absolute value does not fit into 32 bits. Taken in 64 bits
    // it gives 2147483648 % 50000 = 33648, hence the id 93648.
    EXPECT_EQ(Ping::notifIdFor(s("polygenelubricants")), 60000 + static_cast<int>(2147483648LL % 50000));
    // Ids lie from 60000 to 109999, as the remainder runs from 0 to 49999. The empty id hashes as
    // well, and asking twice must give the same number.
    for (const char* id : { "p1714557600000123", "p0", "", "pzzzzzzzzzzzzzzzzzzzz" }) {
        const int n = Ping::notifIdFor(s(id));
        EXPECT_GE(n, 60000);
        EXPECT_LE(n, 109999);
        EXPECT_EQ(n, Ping::notifIdFor(s(id)));
    }
}

TEST(SoundChoice, forms_targets_and_validity)
{
    // A choice is a bare word, "sys:" or "file:" text with an optional label after a bar. The
    // target is what stands between prefix and bar; bare words have none. Names are case
    // sensitive, so "Pulse" is invalid, and a prefix without a target is invalid even if a label
    // follows. Whatever is not a pack name gets the default ringtone asset.
    struct Row {
        const char* choice;
        const char* target;
        bool valid;
        bool pack;
        const char* asset;
    } rows[] = {
        { "phone", "", true, false, "audio/ringtone.wav" },
        { "velkani", "", true, true, "audio/ringtone.wav" },
        { "pulse", "", true, true, "audio/ring_pulse.wav" },
        { "ripple", "", true, true, "audio/ring_ripple.wav" },
        { "Pulse", "", false, false, "audio/ringtone.wav" },
        { "sys:content://media/42|Bells", "content://media/42", true, false, "audio/ringtone.wav" },
        { "sys:alarm_7", "alarm_7", true, false, "audio/ringtone.wav" },
        { "sys:|Bells", "", false, false, "audio/ringtone.wav" },
        { "file:/home/a/tones/bird.wav|Bird", "/home/a/tones/bird.wav", true, false, "audio/ringtone.wav" },
        { "file:", "", false, false, "audio/ringtone.wav" },
        { "", "", false, false, "audio/ringtone.wav" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.choice);
        EXPECT_EQ(SoundChoice::target(s(row.choice)), s(row.target));
        EXPECT_EQ(SoundChoice::isValid(s(row.choice)), row.valid);
        EXPECT_EQ(SoundChoice::isPack(s(row.choice)), row.pack);
        EXPECT_EQ(SoundChoice::packAsset(s(row.choice)), s(row.asset));
    }
    EXPECT_EQ(SoundChoice::system(s("id"), s("L")), s("sys:id|L"));
    EXPECT_EQ(SoundChoice::file(s("/p.wav"), s("P")), s("file:/p.wav|P"));
    // Only a "file:" choice turns into a device file. A "sys:" choice has no file to open here, so
    // its source is the bundled ringtone.
    EXPECT_EQ(SoundChoice::source(s("file:/p.wav|P")), (SoundSource { SoundSource::Kind::deviceFile, s("/p.wav") }));
    EXPECT_EQ(SoundChoice::source(s("chime")), (SoundSource { SoundSource::Kind::asset, s("audio/ring_chime.wav") }));
    EXPECT_EQ(SoundChoice::source(s("sys:x|X")), (SoundSource { SoundSource::Kind::asset, s("audio/ringtone.wav") }));
}

TEST(SoundChoice, labels)
{
    // The label is what follows the first bar, with later bars kept, as in "a|b". If it is empty
    // or missing, the target stands in: the last path part for a file, split at "/" only, which is
    // why the backslash path appears whole. An unknown word is labelled like the default pack.
    struct Row {
        const char* choice;
        const char* label;
    } rows[] = {
        { "phone", "This phone’s default" },
        { "rise", "Rise" },
        { "velkani", "Velkani" },
        { "mystery", "Velkani" },
        { "sys:alarm_7|Morning Bells", "Morning Bells" },
        { "sys:alarm_7", "alarm_7" },
        { "file:/home/a/tones/bird.wav|", "bird.wav" },
        { "file:/home/a/tones/bird.wav", "bird.wav" },
        { "file:C:\\Users\\a\\bird.wav", "C:\\Users\\a\\bird.wav" },
        { "file:/x/y.wav|a|b", "a|b" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.choice);
        EXPECT_EQ(SoundChoice::label(s(row.choice)), s(row.label));
    }
    // The second argument replaces the text shown for "phone" alone, so the same choice can read
    // differently for ringtones.
    EXPECT_EQ(SoundChoice::label(s("phone"), SoundChoice::phoneRingtoneLabel()), s("This phone’s ringtone"));
}

TEST(SoundChoice, channel_ids_use_the_unsigned_hash_of_the_target)
{
    EXPECT_EQ(SoundChoice::javaHash(s("abc")), 96354u);
    EXPECT_EQ(SoundChoice::javaHash(QString()), 0u);
    EXPECT_EQ(SoundChoice::javaHash(s("polygenelubricants")), 0x80000000u);
    // Without a target there is nothing to hash, so the base id is returned unchanged; that also
    // covers "sys:|x", which has only a label.
    EXPECT_EQ(SoundChoice::channel(s("velkani_calls"), s("phone")), s("velkani_calls"));
    EXPECT_EQ(SoundChoice::channel(s("velkani_calls"), s("sys:|x")), s("velkani_calls"));
    // The suffix is the target's hash in hex: "abc" gives 96354, which is 17862. The label "Bells"
    // plays no part, so renaming a sound keeps its channel.
    EXPECT_EQ(SoundChoice::channel(s("msg"), s("sys:abc|Bells")), s("msg_s17862"));
    // Read as a signed number this hash would be negative and put a minus sign into the id;
    // unsigned, it is 80000000.
    EXPECT_EQ(SoundChoice::channel(s("msg"), s("file:polygenelubricants|P")), s("msg_s80000000"));
}
