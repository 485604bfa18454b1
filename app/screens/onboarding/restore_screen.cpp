/*
 * Holds the twelve boxes of the recovery phrase and turns typing, pastes and picked suggestions
 * into one word per box, then runs the restore. Edits reach edit(), which keeps the text in its
 * box or hands it to distribute(). restore() first asks refusalOf() about the boxes, and only a
 * clean answer starts the runRestore() coroutine, which may stop for the new-identity question.
 * The box texts and the last seen texts change together, because the next edit is judged by how
 * far it grew.
 */
#include "restore_screen.h"

#include "app/crypto/identity/bip39.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/account/phrase_restore.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "code_key_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString clipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace

// Both lists start with exactly kWords entries and keep that length, so a position that passed the
// range check can index either one.
RestoreScreenController::RestoreScreenController(QObject* parent)
    : QObject(parent), m_words(kWords, QString()), m_lastSeen(kWords, QString())
{
    if (ScreenSecurity* security = ScreenSecurity::ofWindow())
        m_secure = std::make_unique<SecureScreenState>(*security);
    // The list is built on first use; the page pays for it once, up front.
    Bip39Words::all();
}

RestoreScreenController::~RestoreScreenController() = default;

int RestoreScreenController::filled() const
{
    return int(
        std::count_if(m_words.cbegin(), m_words.cend(), [](const QString& word) { return !word.trimmed().isEmpty(); }));
}

// Positions out of range are ignored, so m_focused keeps the last real box even after the page
// drops the keyboard focus. suggestions() and pickSuggestion() go on working for that box.
void RestoreScreenController::setFocused(int position)
{
    if (position == m_focused || position < 0 || position >= kWords)
        return;
    m_focused = position;
    Q_EMIT changed();
}

QStringList RestoreScreenController::suggestions() const
{
    if (m_focused < 0 || m_focused >= kWords)
        return {};
    const QString typed = m_words[m_focused].trimmed().toLower();
    // The list is dropped only when the typed word is its sole match. A finished word that also
    // begins longer ones, as "act" begins "action", keeps its suggestions.
    const QStringList found = Bip39Words::suggest(typed);
    // A finished word gets no suggestion.
    if (found.size() == 1 && found.first() == typed)
        return {};
    return found;
}

QString RestoreScreenController::phraseText() const
{
    QStringList kept;
    for (const QString& word : m_words)
        if (const QString clean = word.trimmed().toLower(); !clean.isEmpty())
            kept << clean;
    return kept.join(u' ');
}

// An empty box does not count as misspelt; refusalOf() reports it as missing instead.
bool RestoreScreenController::misspelt(int position) const
{
    if (position < 0 || position >= kWords)
        return false;
    const QString word = m_words[position].trimmed().toLower();
    return !word.isEmpty() && !Bip39Words::isWord(word);
}

void RestoreScreenController::clearError()
{
    m_error.reset();
}

void RestoreScreenController::edit(int position, const QString& text)
{
    if (position < 0 || position >= kWords)
        return;
    // The old length must be read before the new text overwrites it, since the checks below
    // compare the two.
    const qsizetype before = m_lastSeen[position].size();
    m_lastSeen[position] = text;
    m_words[position] = text;
    const QString trimmed = text.trimmed();
    static const QRegularExpression blank(u"\\s"_s);
    if (trimmed.contains(blank)) {
        distribute(text, position);
        // One key typed after a blank starts the next word: the keys that
        // follow belong in that word's box, not in the one after it.
        const QStringList words = CodeKeyController::wordsOf(text);
        // With "able " in box 3, typing "a" gives "able a": length 6 against 5 before, two words.
        // distribute() has just asked for box 5, so this second request brings the focus back to
        // box 4, where the "a" now stands.
        if (text.size() == before + 1 && text.back().isLetter() && position + words.size() <= kWords)
            Q_EMIT focusRequested(int(position + words.size() - 1));
        return;
    }
    // Growth by one character at most, a deletion, or a text of up to 8 characters counts as
    // ordinary typing and stays in its box.
    if (text.size() <= before + 1 || trimmed.size() <= 8) {
        clearError();
        Q_EMIT changed();
        return;
    }
    // A jump of a long word without blanks: a paste whose separators the box
    // dropped, spread as the clipboard holds it.
    const QString pasted = clipboardText();
    const QStringList words = CodeKeyController::wordsOf(pasted);
    // For example, "abandonability" arrives in an empty box while the clipboard holds "abandon
    // ability". The joined clipboard words equal the box text, which shows where the breaks
    // belong. A single word would have nothing to spread, and without a match the text stays in
    // its box.
    if (words.size() >= 2 && words.join(QString()) == trimmed.toLower()) {
        distribute(pasted, position);
        return;
    }
    Q_EMIT changed();
}

// Overwrites one box per word from `position` on. Words that would fall past the last box are
// dropped, and boxes beyond the last word keep their text. A text without words changes nothing,
// not even the error.
void RestoreScreenController::distribute(const QString& text, int position)
{
    const QStringList words = CodeKeyController::wordsOf(text);
    if (words.isEmpty() || position < 0 || position >= kWords)
        return;
    for (qsizetype k = 0; k < words.size() && position + k < kWords; ++k) {
        m_words[position + k] = words[k];
        // Recording the word as seen too means that the same text coming back through edit() shows
        // no growth and is not taken for a paste.
        m_lastSeen[position + k] = words[k];
    }
    clearError();
    Q_EMIT changed();
    const qsizetype next = position + words.size();
    // Three words from box 4 end with a request for box 7; twelve words from box 0 give 12, which
    // is no box, so the focus is taken away.
    Q_EMIT focusRequested(next < kWords ? int(next) : -1);
}

// A blank clipboard leaves the boxes as they are. A paste of five words replaces the first five
// boxes only.
void RestoreScreenController::pasteAll()
{
    const QString pasted = clipboardText();
    if (!pasted.trimmed().isEmpty())
        distribute(pasted, 0);
}

void RestoreScreenController::clearAll()
{
    m_words = QStringList(kWords, QString());
    // Reset along with the words, so that the next edit is measured against an empty box.
    m_lastSeen = QStringList(kWords, QString());
    clearError();
    Q_EMIT changed();
    Q_EMIT focusRequested(0);
}

// Works on the last focused box and moves on to the next one; after the last box the focus is
// taken away.
void RestoreScreenController::pickSuggestion(const QString& word)
{
    if (m_focused < 0 || m_focused >= kWords)
        return;
    const int position = m_focused;
    m_words[position] = word;
    m_lastSeen[position] = word;
    clearError();
    Q_EMIT changed();
    Q_EMIT focusRequested(position + 1 < kWords ? position + 1 : -1);
}

std::optional<QString> RestoreScreenController::refusalOf(const QStringList& words)
{
    const int count = int(
        std::count_if(words.cbegin(), words.cend(), [](const QString& word) { return !word.trimmed().isEmpty(); }));
    // The count comes first, so an empty box is reported as missing and not as a misspelt word.
    if (count < kWords)
        return tx(u"That is %1 of %2 words. Fill every box — a recovery phrase only works complete."_s)
            .arg(count)
            .arg(kWords);
    QStringList wrong;
    // Box numbers are shown from 1: wrong words at indexes 2 and 6 give "3, 7".
    for (qsizetype i = 0; i < words.size(); ++i)
        if (!Bip39Words::isWord(words[i].trimmed().toLower()))
            wrong << QString::number(i + 1);
    if (wrong.size() == 1)
        return tx(u"Word %1 is not a recovery word. Check its spelling."_s).arg(wrong.first());
    if (!wrong.isEmpty())
        return tx(u"Words %1 are not recovery words. Check their spelling."_s).arg(wrong.join(u", "_s));
    return std::nullopt;
}

void RestoreScreenController::restore()
{
    if (m_busy)
        return;
    Q_EMIT focusRequested(-1);
    if (std::optional<QString> refusal = refusalOf(m_words)) {
        m_error = std::move(refusal);
        Q_EMIT changed();
        return;
    }
    runRestore();
}

// An empty answer from the account means success; otherwise it is one of the PhraseRestore marks
// handled here or a sentence to show. The page may be destroyed during a wait, so `self` is
// checked after each one before members are touched.
QCoro::Task<> RestoreScreenController::runRestore()
{
    QPointer<RestoreScreenController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    m_busy = true;
    clearError();
    Q_EMIT changed();
    // Taken once and used for both attempts, so the identity the user confirms comes from the same
    // words that were tried first.
    const QString phrase = phraseText();
    auto restoring = state->account().restoreFromPhrase(phrase);
    std::optional<QString> answer = co_await std::move(restoring);
    if (!self)
        co_return;
    if (answer == PhraseRestore::kUnknownIdentity) {
        auto asking = confirmUnknownIdentity();
        const bool confirmed = co_await std::move(asking);
        if (!self)
            co_return;
        if (!confirmed) {
            m_busy = false;
            m_error = tx(u"Check your words and try again — one of them is probably not quite right."_s);
            Q_EMIT changed();
            co_return;
        }
        // The second attempt passes true, which is reached only after the user agreed to a new
        // identity. Its answer replaces the first and goes through the same checks below.
        auto again = state->account().restoreFromPhrase(phrase, true);
        answer = co_await std::move(again);
        if (!self)
            co_return;
    }
    // A pending PIN reset also completes the onboarding; only the signal at the end differs.
    if (!answer || answer == PhraseRestore::kPinResetPending) {
        auto completing = state->account().completeOnboarding();
        co_await std::move(completing);
        if (!self)
            co_return;
        if (answer)
            Q_EMIT resetPending();
        else
            Q_EMIT restored();
        // m_busy stays set on this path, so restore() cannot start a second run while the page
        // gives way.
        co_return;
    }
    m_busy = false;
    m_error = *answer == PhraseRestore::kNotAPhrase
        ? tx(u"All twelve are real recovery words, but together they are not a valid phrase — so one is in the wrong "
             u"place, or one is a real word that is not YOUR word. Check them against your backup in order."_s)
        : *answer;
    Q_EMIT changed();
}

QCoro::Task<bool> RestoreScreenController::confirmUnknownIdentity()
{
    // Without an item to open over, the question cannot be asked. That counts as a no, so no new
    // identity is made unasked.
    if (!m_host)
        co_return false;
    ConfirmArgs question {
        .title = tx(u"This relay does not know this identity"_s),
        .body = tx(u"These twelve words are a valid recovery phrase, but this relay does not know the identity they "
                   u"make. A mistyped word can occasionally still form a valid phrase, just somebody else’s."_s)
            + u"\n\n"_s
            + tx(
                u"Continuing will create a NEW, empty identity, and your old :Handles will not be able to reach you on "
                u"it."_s),
        .confirmLabel = tx(u"Create new identity"_s),
        .icon = u"info"_s,
        .cancelLabel = tx(u"Check my words"_s),
        .danger = true,
    };
    auto asking = velkaniConfirm(m_host, std::move(question));
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

} // namespace velkani
