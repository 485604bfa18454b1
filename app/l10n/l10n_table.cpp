/*
 * Serves the built-in English wording by key and lists the locales to offer for a chosen language.
 * The table is built on the first lookup and only read afterwards, so `L10n::t` needs no set-up
 * call. What it returns is still English: it must go through `Lang::t` or `tx` to appear in the
 * active pack's language. The two halves are independent; the locale list never consults the table
 * or the active pack.
 */
#include "app/l10n/l10n_table.h"

#include <QHash>

namespace velkani {
namespace {

// Only English is built in; other languages come from packs, which translate
// these texts like any other English text.
const QHash<QString, QString>& englishTable()
{
    // The static is filled by a lambda so that it can be const and complete before anyone sees it:
    // the language guarantees that a local static is initialised once, even when two threads make
    // the first call together. The returned reference therefore stays valid for later callers.
    static const QHash<QString, QString> table = [] {
        const std::pair<const char16_t*, const char16_t*> rows[] = {
            { u"nav_chats", u"Chats" },
            { u"nav_calls", u"Calls" },
            { u"calls_title_records", u"Call Recordings" },
            { u"calls_title_logs", u"Call Logs" },
            { u"nav_settings", u"Settings" },
            { u"nav_data", u"Data" },
            { u"nav_echoes", u"Echoes" },
            { u"edited", u"edited" },
            { u"keys_on_device", u"Your keys are generated on this device" },
            { u"restore_title", u"Restore identity" },
            { u"restore_headline", u"Enter your recovery phrase" },
            { u"restore_body",
                u"Type or paste your 12 secret words, separated by spaces. They never leave this device \u2014 we use "
                u"them to re-derive your keys and prove your identity to the relay." },
            { u"restore_cta", u"Restore" },
            { u"recovery_title", u"Recovery phrase" },
            { u"recovery_headline", u"These 12 words are your account" },
            { u"recovery_reveal", u"Tap to reveal" },
            { u"recovery_watch", u"Make sure no one is watching" },
            { u"recovery_saved", u"I\u2019ve saved my recovery phrase safely" },
            { u"e2e_banner",
                u"Messages are end-to-end encrypted, with post-quantum protection. Not even Velkani can read them." },
            { u"e2e_banner_classical",
                u"Messages are end-to-end encrypted. Not even Velkani can read them. This chat\u2019s current session "
                u"is classical, without post-quantum protection." },
            { u"message_hint", u"Message" },
            { u"view_once", u"View once" },
            { u"view_once_tap", u"Tap to view once" },
            { u"view_once_opened", u"Opened" },
            { u"view_once_done", u"Done" },
            { u"reply", u"Reply" },
            { u"copy", u"Copy" },
            { u"replying", u"Replying to" },
            { u"msg_deleted", u"This message was deleted" },
            { u"clear_chat", u"Clear chat" },
            { u"clear_chat_confirm", u"Delete all messages in this chat from this device?" },
            { u"delete_chat", u"Delete conversation" },
            { u"delete_chat_confirm",
                u"Delete this conversation and its messages from this device? This cannot be undone." },
            { u"p2p_title", u"Device to device when it can" },
            { u"p2p_body",
                u"Calls try to connect your devices directly. When a network blocks that, the encrypted audio and "
                u"video pass through our relay, which cannot decrypt them." },
            { u"no_recent_calls", u"No recent calls" },
            { u"start_from_chat", u"Start one from any chat." },
            { u"connect_title", u"Connect with a :Handle" },
            { u"connect_body",
                u"No phone numbers here. Scan their QR in person, open their invite link, or enter their :Handle." },
            { u"your_code", u"Your code \u2014 let them scan it" },
            { u"or_by_handle", u"Or add by :Handle" },
            { u"add_contact", u"Add :Handle" },
            { u"private_session", u"A private session opens automatically" },
            { u"contact_added", u":Handle added" },
            { u"delete_identity", u"Delete my identity on this device" },
            { u"delete_identity_sub",
                u"Erase this identity and all messages from this device only \u2014 your other devices keep working, "
                u"and the 12 words still bring you back" },
            { u"delete_confirm_title", u"Delete your identity on this device?" },
            { u"delete_confirm_body",
                u"This wipes your identity, keys, and every message from this device. It cannot be undone here \u2014 "
                u"you can return only with your recovery phrase (and your encrypted backup, if you kept one)." },
            { u"delete_confirm_cta", u"Delete from this device" },
            { u"identity_deleted", u"Identity and all data erased from this device." },
            { u"delete_account_everywhere", u"Delete my account everywhere" },
            { u"delete_account_everywhere_sub",
                u"Remove your account from Velkani's relay and every device, then erase this one. Nothing can bring it "
                u"back \u2014 not even the 12 words" },
            { u"delete_everywhere_title", u"Delete your account everywhere?" },
            { u"delete_everywhere_body",
                u"Your account leaves the relay: linked devices can no longer connect, your keys are removed, and a "
                u"passkey recovery, if you set one, is deleted. Then this device is wiped and your recovery phrase "
                u"will open nothing." },
            { u"delete_everywhere_cta", u"Delete everywhere" },
            { u"account_deleted", u"Your account is gone from Velkani, and this device is erased." },
            { u"what_we_know", u"What we know about you" },
            { u"know_nothing",
                u"No name, age, phone or email. Your account is a random ID and a key on your devices. If people can "
                u"find you by number, we hold only a blinded fingerprint of it." },
            { u"kv_name", u"Name" },
            { u"kv_age", u"Age & gender" },
            { u"kv_phone", u"Phone number" },
            { u"kv_email", u"Email address" },
            { u"not_collected", u"not collected" },
            { u"recovery_phrase_item", u"Recovery phrase" },
            { u"recovery_phrase_sub", u"View your 12-word backup" },
            { u"linked_devices", u"Linked devices" },
            { u"screenshot_protection", u"Screenshot protection" },
            { u"language", u"Language" },
            { u"cancel", u"Cancel" },
        };
        // The rows are null-terminated UTF-16 literals, and `fromUtf16` reads up to the terminator
        // and copies, so the hash does not depend on the array after the lambda ends. Keys must be
        // unique: `insert` replaces an earlier value, so of two rows with the same key the lower
        // one would win without any notice.
        QHash<QString, QString> t;
        for (const auto& [key, text] : rows)
            t.insert(QString::fromUtf16(key), QString::fromUtf16(text));
        return t;
    }();
    return table;
}

} // namespace

QString L10n::t(const QString& key)
{
    // The second argument is the fall-back, so a mistyped key such as "nav_chat" shows up on the
    // screen as "nav_chat" instead of leaving a blank or failing.
    return englishTable().value(key, key);
}

QList<QLocale> L10n::supportedLocales(const QString& code)
{
    // English comes first whatever the code is, because the built-in texts exist in that language
    // even when no pack is active.
    QList<QLocale> locales { QLocale(QLocale::English) };
    // The comparison is with the bare code only. "en" gives one entry and "de" gives English and
    // German, while a regional code such as "en-GB" is not equal to "en" and is appended as a
    // second entry. `QLocale` turns a name it does not recognise into the C locale, so `code`
    // should already be a valid language code.
    if (code != u"en")
        locales.append(QLocale(code));
    return locales;
}

} // namespace velkani
