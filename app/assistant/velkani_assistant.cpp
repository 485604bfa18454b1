/*
 * Picks the built-in answer whose keywords score best against a question, after reducing the
 * question to blank-separated lower-case words, the form score() relies on. Corpus answers take no
 * part in the choice: applyOverlay() admits them by id and base hash, and answer() swaps in their
 * text once an entry has won.
 */
#include "app/assistant/velkani_assistant.h"

#include "app/assistant/assistant_table.h"
#include "app/data/official_account.h"
#include "app/net/transport/deployment.h"

#include <QRegularExpression>

#include <vector>

#ifndef VELKANI_SUPPORT_EMAIL
#error "VELKANI_SUPPORT_EMAIL must be set by the build"
#endif

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

const QString kPlaceholder = u"$kWebOrigin"_s;
const QString kBracedPlaceholder = u"${kWebOrigin}"_s;
constexpr int kMinScore = 3; // weaker matches get the fallback

struct Entry {
    QString id;
    std::vector<std::pair<QString, int>> keywords;
    QString answer; // with the web origin filled in
    QString base; // hash of the answer as published, origin written as the placeholder
};

QString webOrigin()
{
    return Deployment::current().webOrigin;
}

const std::vector<Entry>& entries()
{
    // The list does not change once built, so the Entry pointers from entryWithId() and in
    // answer() stay valid.
    static const std::vector<Entry> built = [] {
        std::vector<Entry> out;
        for (const AssistantEntry& row : assistantTable()) {
            Entry entry { QString::fromLatin1(row.id), {},
                QString::fromUtf8(row.answer).replace(kPlaceholder, webOrigin()), {} };
            for (const auto& [keyword, weight] : row.keywords)
                entry.keywords.emplace_back(QString::fromLatin1(keyword), weight);
            // The origin is turned back into the placeholder before hashing, so the base hash does
            // not depend on which origin is deployed.
            entry.base = VelkaniAssistant::fnv1a64Hex(QString(entry.answer).replace(webOrigin(), kPlaceholder));
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return built;
}

const Entry* entryWithId(const QString& id)
{
    for (const Entry& entry : entries()) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

struct State {
    std::map<QString, QString> overlay; // id -> answer
    qint64 version = 0;
    qint64 answered = 0;
    qint64 missed = 0;
};

State& state()
{
    static State s;
    return s;
}

int score(const Entry& entry, const QString& q)
{
    int total = 0;
    for (const auto& [keyword, weight] : entry.keywords) {
        const bool phrase = keyword.contains(u' ');
        // The blanks make this a whole-word match, and a keyword counts once however often it
        // occurs. With weight 2, "backup" adds 2 for "backup" or "backups"; the phrase "lost
        // phone" adds 4, even within "lost phones", through the last branch.
        if (q.contains(u' ' + keyword + u' '))
            total += phrase ? weight * 2 : weight;
        else if (!phrase && q.contains(u' ' + keyword + u"s "_s))
            total += weight;
        else if (phrase && q.contains(keyword))
            total += weight * 2;
    }
    return total;
}

QString fallback()
{
    return u"That one isn\u2019t in my on-device knowledge. The full, always-current guide lives at "_s + webOrigin()
        + u"/userguide.html, and "_s + QStringLiteral(VELKANI_SUPPORT_EMAIL)
        + u" always reaches the engineers who build Velkani."_s;
}

} // namespace

QString VelkaniAssistant::_norm(const QString& question)
{
    QString s = question.toLower();
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        // Other characters become blanks, so "don't" turns into "don t", and a keyword has to be
        // written in that plain form to match.
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || c.isSpace()))
            c = u' ';
    }
    static const QRegularExpression whitespace(u"\\s+"_s);
    // The outer blanks let score() find the first and last word too.
    return u' ' + s.replace(whitespace, u" "_s).trimmed() + u' ';
}

AssistantAnswer VelkaniAssistant::answer(const QString& question)
{
    const QString q = _norm(question);
    const Entry* best = nullptr;
    int bestScore = 0;
    for (const Entry& entry : entries()) {
        const int s = score(entry, q);
        if (s > bestScore) {
            best = &entry;
            bestScore = s;
        }
    }
    State& st = state();
    if (!best || bestScore < kMinScore) {
        ++st.missed;
        return { u"fallback"_s, OfficialAccount::own(fallback()) };
    }
    ++st.answered;
    const auto overlaid = st.overlay.find(best->id);
    return { best->id, OfficialAccount::own(overlaid != st.overlay.end() ? overlaid->second : best->answer) };
}

int VelkaniAssistant::applyOverlay(qint64 version, const std::map<QString, CorpusEntry>& corpus)
{
    std::map<QString, QString> overlay;
    for (const auto& [id, entry] : corpus) {
        const Entry* known = entryWithId(id);
        // Once a built-in answer is reworded its hash differs, and an overlay written against the
        // old text is dropped.
        if (!known || entry.base != known->base || entry.answer.trimmed().isEmpty())
            continue;
        if (auto expanded = expandPlaceholders(entry.answer))
            overlay[id] = std::move(*expanded);
    }
    State& st = state();
    // The overlay is swapped as a whole, so ids absent from this corpus return to their built-in
    // text; the version is recorded even when no entry was taken.
    st.overlay = std::move(overlay);
    st.version = version;
    return int(st.overlay.size());
}

void VelkaniAssistant::clearOverlay()
{
    state().overlay.clear();
    state().version = 0;
}

qint64 VelkaniAssistant::overlayVersion()
{
    return state().version;
}

qint64 VelkaniAssistant::answeredCount()
{
    return state().answered;
}

qint64 VelkaniAssistant::missedCount()
{
    return state().missed;
}

std::optional<QString> VelkaniAssistant::expandPlaceholders(const QString& text)
{
    static const QRegularExpression otherPlaceholder(u"\\$\\{|\\$[A-Za-z_]"_s);
    QString s = text;
    s.replace(kBracedPlaceholder, webOrigin()).replace(kPlaceholder, webOrigin());
    // Checked after the replacement, so only other placeholders are left to find: "$5" passes,
    // "$name" rejects the whole text.
    if (otherPlaceholder.match(s).hasMatch())
        return std::nullopt;
    return s;
}

QString VelkaniAssistant::fnv1a64Hex(const QString& text)
{
    quint64 h = 0xcbf29ce484222325ull;
    for (const char byte : text.toUtf8()) {
        // The cast keeps a signed char from spreading its sign bit over the upper bytes; the
        // multiplication wraps at 64 bits, as the hash requires.
        h ^= quint8(byte);
        h *= 0x100000001b3ull;
    }
    return QStringLiteral("%1").arg(h, 16, 16, QChar(u'0'));
}

} // namespace velkani
