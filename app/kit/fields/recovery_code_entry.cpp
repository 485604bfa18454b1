/*
 * Checks recovery codes typed or pasted into a sheet, and opens that sheet as a coroutine. The
 * controller tests the text and keeps the error sentence shown for it. The coroutine loads the
 * sheet's QML, waits until the sheet closes and passes on the string it closed with.
 */
#include "app/kit/fields/recovery_code_entry.h"

#include "app/crypto/identity/recovery_qr.h"
#include "app/kit/sheets/kit_routes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace velkani {

void RecoveryCodeEntryController::paste()
{
    m_text = QGuiApplication::clipboard()->text().trimmed();
    Q_EMIT textChanged();
    setError(m_text.isEmpty() ? QStringLiteral("Nothing to paste.") : QString());
}

QString RecoveryCodeEntryController::accept(const QString& fieldText)
{
    const QString code = fieldText.trimmed();
    if (RecoveryQr::looksLikeRecovery(code)) {
        setError({});
        return code;
    }
    setError(QStringLiteral("That is not a Velkani recovery code."));
    return {};
}

void RecoveryCodeEntryController::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QCoro::Task<std::optional<QString>> askRecoveryCodeText(QQuickItem* context)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        co_return std::nullopt;
    // Lives in the coroutine frame, so the component stays alive for as long as the sheet is
    // awaited.
    QQmlComponent content(engine, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Kit/RecoveryCodeEntry.qml")));
    const QString title = QStringLiteral("Paste your recovery code");
    QCoro::Task<QVariant> closed = showVelkaniSheet(context, &content, title);
    const QVariant value = co_await closed;
    // A close that carries any other type, an invalid QVariant included, counts as no answer.
    if (value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return value.toString();
}

} // namespace velkani
