/*
 * Turns a pack document into lookup structures and translates English text with them. `parse`
 * sorts the strings into a hash for plain keys and a weighted list of compiled patterns for keys
 * with slots; after that the pack is handed out as const and does not change. `match` finds a
 * template, translates what its slots captured and lets `fillSlots` build the sentence. `segments`
 * is the fall-back for joined texts: `segmentOne` splits at one separator after another and tries
 * the exact and template lookups on each piece.
 */
#include "app/l10n/lang_pack.h"

#include "app/l10n/l10n_errors.h"
#include "app/util/json.h"
#include "app/util/json_parse.h"

#include <algorithm>

namespace velkani {
namespace {

const QRegularExpression& slotPattern()
{
    static const QRegularExpression re(QStringLiteral("\\{(\\d+)\\}"));
    return re;
}

const QRegularExpression& codePattern()
{
    // `\z` refuses a code followed by a line break, which `$` would let through; "DE" and "pt_BR"
    // fail as well.
    static const QRegularExpression re(QStringLiteral("^[a-z]{2,3}(-[A-Z]{2})?\\z"));
    return re;
}

int asciiLetters(const QString& text)
{
    return int(std::count_if(
        text.cbegin(), text.cend(), [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }));
}

QString stripBlanks(QString s, bool leading)
{
    if (leading) {
        qsizetype i = 0;
        while (i < s.size() && s.at(i) == u' ')
            ++i;
        return s.mid(i);
    }
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    return s.left(n);
}

// A capture may not reach across a separator: it would swallow a segment that
// has its own translation.
bool spansSeparator(const QString& capture, const QStringList& noSpan)
{
    // The trimmed forms catch a separator whose outer blank was taken by the template's own text.
    // With the key "{0} y", the text "a · y" captures "a ·": the full " · " is not in it, but the
    // ending " ·" is, so the template is refused.
    for (const QString& s : noSpan) {
        if (capture.contains(s) || capture.endsWith(stripBlanks(s, false)) || capture.startsWith(stripBlanks(s, true)))
            return true;
    }
    return false;
}

QString fillSlots(const QString& translation, const QHash<int, QString>& values)
{
    QString out;
    qsizetype last = 0;
    auto it = slotPattern().globalMatch(translation);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(translation).mid(last, m.capturedStart() - last);
        bool ok = false;
        const int number = m.captured(1).toInt(&ok);
        const auto value = values.constFind(number);
        // A slot without a value stays as written, for example "{2}" when the key has only {0}.
        // `ok` matters because a number too large for an int converts to 0 and would otherwise
        // take the value of slot 0. Inserted values are not scanned again, so braces inside a
        // capture stay plain text.
        out += (ok && value != values.cend()) ? *value : m.captured(0);
        last = m.capturedEnd();
    }
    out += QStringView(translation).mid(last);
    return out;
}

// Builds an anchored pattern with one lazy group per slot. "{0} members" becomes the literal "
// members" after a group of at least one character, with slots {0} and weight 8.
std::optional<LangPack::Template> compileTemplate(const QString& key, const QString& translation)
{
    QString literal;
    QString pattern = QStringLiteral("^");
    std::vector<int> slots;
    qsizetype last = 0;
    auto it = slotPattern().globalMatch(key);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString piece = key.mid(last, m.capturedStart() - last);
        literal += piece;
        pattern += QRegularExpression::escape(piece) + QStringLiteral("(.+?)");
        slots.push_back(m.captured(1).toInt());
        last = m.capturedEnd();
    }
    const QString rest = key.mid(last);
    literal += rest;
    // \z rather than $: "$" would also accept a text with one extra line break.
    pattern += QRegularExpression::escape(rest) + QStringLiteral("\\z");
    // Too little fixed text would match almost anything: "{0} of {1}" has only the two letters of
    // "of" and is dropped. Only A to Z count, so a key whose fixed text is in another script is
    // dropped too.
    if (asciiLetters(literal) < 3)
        return std::nullopt;
    LangPack::Template t { QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption),
        std::move(slots), translation, int(literal.size()) };
    return t;
}

QString textOr(const Json& doc, const char* key, const QString& fallback)
{
    const auto it = doc.find(key);
    // The type test must come before `get_ref`, which throws when the value is not a string.
    if (it == doc.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return fallback;
    return qstr(it->get<std::string>());
}

} // namespace

bool isLanguageCode(const QString& code)
{
    return codePattern().match(code).hasMatch();
}

const QStringList& LangPack::defaultNoSpan()
{
    static const QStringList list { QStringLiteral(" \u00B7 ") };
    return list;
}

std::shared_ptr<const LangPack> LangPack::parse(const QString& json, const QString& sha256)
{
    const Json doc = parseJsonOrThrow(json);
    if (!doc.is_object())
        throw LangFormatError(LangFormatError::Kind::NotAPack);
    const auto strings = doc.find("strings");
    const auto code = doc.find("code");
    if (strings == doc.end() || !strings->is_object() || code == doc.end() || !code->is_string()
        || !isLanguageCode(qstr(code->get<std::string>())))
        throw LangFormatError(LangFormatError::Kind::NotAPack);

    // The constructor is private, so `std::make_shared` could not call it.
    std::shared_ptr<LangPack> pack(new LangPack);
    pack->m_code = qstr(code->get<std::string>());
    pack->m_name = textOr(doc, "name", pack->m_code);
    pack->m_english = textOr(doc, "english", pack->m_code);
    pack->m_sha256 = sha256;
    for (const auto& [k, v] : strings->items()) {
        // One unusable entry does not reject the pack; it is skipped, and its text falls through
        // to the other lookups or to English.
        if (!v.is_string())
            continue;
        const QString key = qstr(k);
        const QString translation = qstr(v.get<std::string>());
        if (translation.isEmpty())
            continue;
        if (!slotPattern().match(key).hasMatch()) {
            pack->m_exact.insert(key, translation);
        } else if (auto t = compileTemplate(key, translation)) {
            pack->m_templates.push_back(std::move(*t));
        }
    }
    // The heavier template must be tried first: for "5 new members", "{0} new members" (12) has to
    // win over "{0} members" (8), which would capture "5 new". Equal weights keep the order in
    // which they were read.
    std::stable_sort(pack->m_templates.begin(), pack->m_templates.end(),
        [](const Template& a, const Template& b) { return a.weight > b.weight; });
    return pack;
}

// The pointer leads into the pack's own hash, so it is valid only while the pack is alive.
const QString* LangPack::exactFor(const QString& text) const
{
    const auto it = m_exact.constFind(text);
    return it == m_exact.cend() ? nullptr : &*it;
}

std::optional<QString> LangPack::match(const QString& text, int depth, const QStringList& noSpan) const
{
    for (const Template& t : m_templates) {
        const auto m = t.pattern.match(text);
        if (!m.hasMatch())
            continue;
        QHash<int, QString> values;
        bool refused = false;
        for (size_t j = 0; j < t.slots.size(); ++j) {
            const QString capture = m.captured(int(j) + 1);
            if (spansSeparator(capture, noSpan)) {
                refused = true;
                break;
            }
            QString value = capture;
            // Depth 1 stops the recursion: a capture may be a template itself, but that template's
            // captures are only looked up exactly. Without a translation, a name or number passes
            // through unchanged.
            if (const QString* exact = exactFor(capture))
                value = *exact;
            else if (depth == 0)
                value = match(capture, 1).value_or(capture);
            values.insert(t.slots[j], value);
        }
        if (!refused)
            return fillSlots(t.translation, values);
    }
    return std::nullopt;
}

std::optional<QString> LangPack::segments(const QString& text) const
{
    static const QStringList separators { QStringLiteral(" \u00B7 "), QStringLiteral(" \u2014 "),
        QStringLiteral(", ") };
    return segmentOne(text, separators);
}

std::optional<QString> LangPack::segmentOne(const QString& text, const QStringList& separators) const
{
    if (const QString* exact = exactFor(text))
        return *exact;
    // Stricter than a plain `match`: captures may not cross a separator still to be split. "Ann,
    // Bob joined" fits "{0} joined" under the default list but is refused here, so that "Ann" and
    // "Bob joined" are handled apart.
    if (auto matched = match(text, 0, defaultNoSpan() + separators))
        return matched;
    const auto chosen
        = std::find_if(separators.cbegin(), separators.cend(), [&](const QString& s) { return text.contains(s); });
    if (chosen == separators.cend())
        return std::nullopt;
    // Each level passes on only the separators after the chosen one, so the recursion ends. With
    // "{0} members" and "muted" known, "Ann · 5 members, muted" splits at the dot, then its second
    // half at the comma; "Ann" stays, the other two are translated, and both joins restore the
    // separators.
    const QStringList later = separators.mid(chosen - separators.cbegin() + 1);
    QStringList pieces = text.split(*chosen);
    bool any = false;
    for (QString& piece : pieces) {
        if (auto translated = segmentOne(piece, later)) {
            piece = *translated;
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    return pieces.join(*chosen);
}

} // namespace velkani
