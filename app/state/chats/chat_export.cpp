/*
 * Turns one chat into a file in the temporary folder, as a readable transcript or a sealed
 * archive. Both load the messages from the database, build the whole content in memory and then
 * write it; the archive also reads the recovery phrase, derives a key from it and seals the
 * document before writing. Since the state can end during any wait, the life watch is checked
 * after each one, before the sources are used again. Failures do not reach the caller as
 * exceptions but as an absent path.
 */
#include "app/state/chats/chat_export.h"

#include "app/backup/backup_names.h"
#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/chats/chat_export_files.h"
#include "app/state/chats/disappearing_timers.h"
#include "app/state/common/state_log.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media/media_family.h"
#include "app/state/media/media_permissions.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr QStringView kPlaceholder = u"[not saved: the sender did not allow saving]";

// Gives "[photo · a.jpg]" for a photo named a.jpg. An empty name counts as none and the fallback
// takes its place: a nameless photo, whose fallback is empty, is just "[photo]", while a nameless
// file is "[file · attachment]".
QString named(const char16_t* kind, const std::optional<QString>& name, const QString& fallback)
{
    const QString shown = name && !name->isEmpty() ? *name : fallback;
    return u'[' + QString::fromUtf16(kind) + (shown.isEmpty() ? QString() : u" \u00b7 "_s + shown) + u']';
}

// What a message line says for the message's kind.
QString contentOf(const Message& m)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a media kind is added.
    switch (m.mediaKind()) {
    case MediaKind::none:
        return m.text();
    case MediaKind::image:
        return named(u"photo", m.mediaName(), QString());
    case MediaKind::file:
        return named(u"file", m.mediaName(), u"attachment"_s);
    case MediaKind::voice:
        return u"[voice note]"_s;
    case MediaKind::location:
        return u"[location \u00b7 "_s + m.text() + u']';
    case MediaKind::video:
        return u"[video]"_s;
    case MediaKind::pay:
        return u"[payment request]"_s;
    case MediaKind::sticker:
        return u"[sticker]"_s;
    case MediaKind::poll:
        return u"[poll]"_s;
    case MediaKind::contact:
        return u"[contact card]"_s;
    case MediaKind::expression:
        return u"[reaction]"_s;
    }
    // Reached only by a value outside the kinds above; its text is shown as for a plain message.
    return m.text();
}

} // namespace

std::pair<QString, int> ChatExport::transcriptText(
    const ChatExportSources& sources, const QString& label, const QList<Message>& messages, qint64 nowMs)
{
    QString body;
    int lines = 0;
    int withheld = 0;
    for (const Message& m : messages) {
        // Skipped before anything is counted, so these messages appear neither in the lines nor in
        // the header's numbers.
        if (m.deleted() || m.viewOnce())
            continue;
        // The sender's ban applies to received messages only; the user's own are written in full
        // without asking.
        const bool denied = !m.mine() && sources.media()._denied(m, MediaPermissions::kSaveBit);
        // A withheld message counts here and as a line too. Of five messages with one deleted and
        // one denied, the header says 4 messages and 1 not saved.
        withheld += denied ? 1 : 0;
        ++lines;
        body += u'[' + ExportFiles::localMinute(m.t()) + u"] "_s + (m.mine() ? u"Me"_s : label) + u": "_s
            + (denied ? kPlaceholder.toString() : contentOf(m)) + u'\n';
    }
    // The header is put together after the loop because it states the counts, and the body is
    // appended last.
    QString text = u"Velkani \u2014 chat export\n"_s + u"with:      "_s + label + u'\n' + u"exported:  "_s
        + ExportFiles::localMinute(nowMs) + u'\n' + u"messages:  "_s + QString::number(lines) + u'\n'
        + u"note: generated on-device \u00b7 view-once, unsent and not-to-be-saved messages are excluded by design\n"_s;
    // The line is left out when nothing was withheld.
    if (withheld > 0)
        text += u"not saved: "_s + QString::number(withheld) + u'\n';
    text += QString(40, u'-') + u'\n';
    return { text + body, lines };
}

QCoro::Task<std::optional<QString>> ChatExport::transcript(
    const ChatExportSources& sources, LifeToken::Watch life, Conversation conversation)
{
    // Asked for first, so that without a folder no messages are loaded.
    const std::optional<QString> folder = ExportFiles::tmpFolder();
    if (!folder)
        co_return std::nullopt;
    try {
        auto loading = sources.messageStore().loadAllMessages(conversation.contact().id());
        QList<Message> messages = co_await std::move(loading);
        // Throws when the state has ended during the load, which leads to the catch below and
        // keeps the sources from being used afterwards.
        life.check();
        // When the database has no rows for the chat, the messages the conversation itself holds
        // are exported instead.
        if (messages.isEmpty())
            messages = conversation.messages();
        // One reading of the clock serves both the header and the file name, so the two agree.
        const qint64 now = Clock::instance().nowMs();
        const QString label = sources.contacts().contactDisplay(conversation);
        const std::pair<QString, int> built = transcriptText(sources, label, messages, now);
        const QString name
            = u"velkani_chat_"_s + ExportFiles::safeLabel(label) + u'_' + QString::number(now) + u".txt"_s;
        const QString path = ExportFiles::write(*folder, name, built.first.toUtf8());
        logState(u"msg", u"export_chat", Json { { "count", built.second } });
        co_return path;
    } catch (const std::exception&) {
        // A gone state, an unreadable store and a failed write alike.
        co_return std::nullopt;
    }
}

QByteArray ChatExport::archiveDocument(
    const DisappearingTimers& timers, const Contact& contact, const QList<Message>& messages, qint64 nowMs)
{
    Json entry { { "id", contact.id() }, { "nickname", contact.nickname() }, { "handle", contact.handle() } };
    // The key is left out when the contact has no account id, rather than written as null.
    if (contact.accountId())
        entry["account"] = *contact.accountId();
    Json stored = Json::array();
    for (const Message& m : messages)
        stored.push_back(m.toJson());
    // The contact's id ties the parts together: it is the id in the contact list and the key under
    // which the messages and the timer are stored. The arrays and objects allow several chats,
    // though here they hold one.
    Json document { { "v", 1 }, { "created", nowMs }, { "contacts", Json::array({ std::move(entry) }) },
        { "messages", Json { { contact.id().toStdString(), std::move(stored) } } } };
    // A timer of 0 leaves the key out. For the id "c1" and 60 seconds the document gets
    // "disappearing": {"c1": 60}.
    if (const qint64 seconds = timers.forChat(contact.id()); seconds > 0)
        document["disappearing"] = Json { { contact.id().toStdString(), seconds } };
    return QByteArray::fromStdString(document.dump());
}

QCoro::Task<std::optional<QString>> ChatExport::archive(const ChatExportSources& sources,
    const DisappearingTimers& timers, LifeToken::Watch life, Conversation conversation,
    std::function<QCoro::Task<QString>(QString phrase)> backupKeyFor)
{
    // The coroutine's own share of the store keeps it alive across the wait for the phrase, even
    // if the state lets go of it.
    const std::shared_ptr<SecureStore> store = sources.store;
    try {
        auto reading = store->readMnemonic();
        const std::optional<QString> phrase = co_await std::move(reading);
        // A phrase of blanks only counts as missing. The trimming serves this test alone; the
        // phrase goes to the key derivation as it was read.
        if (!phrase || phrase->trimmed().isEmpty())
            co_return std::nullopt;
        const Contact contact = conversation.contact();
        // Has to come before messageStore() is asked for, since the state may have ended while the
        // phrase was being read.
        life.check();
        auto loading = sources.messageStore().loadAllMessages(contact.id());
        const QList<Message> messages = co_await std::move(loading);
        life.check();
        // The timers are a reference into the state, so they are read only here, right after a
        // check and with no wait in between.
        QByteArray document = archiveDocument(timers, contact, messages, Clock::instance().nowMs());
        auto deriving = backupKeyFor(*phrase);
        const QString key = co_await std::move(deriving);
        life.check();
        // The document is moved into the sealing and must not be used after this line; what
        // follows needs only the sealed bytes and the message list.
        auto sealing = MediaCrypto::sealWithKey(std::move(document), key);
        const QByteArray sealed = co_await std::move(sealing);
        life.check();
        const std::optional<QString> folder = ExportFiles::tmpFolder();
        if (!folder)
            co_return std::nullopt;
        const QString name = u"velkani-chat-"_s
            + ExportFiles::safeLabel(sources.contacts().contactDisplay(conversation)) + u'-'
            + BackupNames::localMinute(Clock::instance().nowMs()) + u".velkani"_s;
        // The magic stands in front of the sealed bytes and is not sealed itself, so a reader can
        // tell the kind of file before it has a key.
        const QString path = ExportFiles::write(*folder, name, kArchiveMagic.toByteArray() + sealed);
        logState(u"backup", u"chat_export_ok", Json { { "msgs", messages.size() } });
        co_return path;
    } catch (const StateGone&) {
        // This handler must come before the general one, which would otherwise catch the same
        // exception. An ended state is no failure of the export, so nothing is logged.
        co_return std::nullopt;
    } catch (const std::exception& error) {
        // Another error can also surface after the state has ended; it is logged only while the
        // state still lives.
        if (!life.gone())
            logState(u"backup", u"chat_export_fail", Json { { "err", EventLog::ownErrText(error) } });
        co_return std::nullopt;
    }
}

} // namespace velkani
