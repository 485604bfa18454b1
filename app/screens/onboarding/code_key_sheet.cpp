/*
 * Splits typed text into candidate words, from which the counter, the warning and the unlock state
 * are derived, and opens the sheet that collects the key. Neither the count nor the word check
 * blocks unlocking: one word is enough, and the sheet's answer is passed on with no change but
 * trimming.
 */
#include "code_key_sheet.h"

#include "app/crypto/identity/bip39.h"
#include "app/crypto/identity/recovery_qr.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

void CodeKeyController::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

QStringList CodeKeyController::wordsOf(const QString& text)
{
    static const QRegularExpression outside(u"[^a-z]+"_s);
    // Able-baker2COIN gives able, baker and coin, since digits and punctuation separate words.
    return text.toLower().split(outside, Qt::SkipEmptyParts);
}

QString CodeKeyController::counter() const
{
    return QString::number(wordsOf(m_text).size()) + tx(u" of 7 words"_s);
}

QString CodeKeyController::warningFor(const QString& text)
{
    QStringList strangers;
    for (const QString& word : wordsOf(text))
        if (!Bip39Words::isWord(word))
            strangers << word;
    if (strangers.isEmpty())
        return QString();
    if (strangers.size() == 1)
        return u"\u201c"_s + strangers.first() + tx(u"\u201d is not a recovery word"_s);
    return QString::number(strangers.size()) + tx(u" of these are not recovery words"_s);
}

QString CodeKeyController::clipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().trimmed() : QString();
}

QCoro::Task<std::optional<QString>> askCodeKey(QQuickItem* context, QString code)
{
    // The sheet receives the code's fingerprint, not the code itself.
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/onboarding/CodeKeySheet.qml"_s),
        { { u"checkCode"_s, RecoveryQr::fingerprint(code) } });
    const QVariant value = co_await routeClosed(route);
    // A close without a string result counts as an empty key, and so as no key.
    const QString key = value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
    if (key.isEmpty())
        co_return std::nullopt;
    co_return key;
}

} // namespace velkani
