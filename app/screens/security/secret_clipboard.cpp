#include "secret_clipboard.h"

#include "app/util/clock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The clearing of the last copy; a new copy replaces it.
std::unique_ptr<ScheduledCall>& pendingClear()
{
    static std::unique_ptr<ScheduledCall> call;
    return call;
}

} // namespace

void SecretClipboard::copy(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    // KDE's and the freedesktop managers' marks for a password.
    data->setData(u"x-kde-passwordManagerHint"_s, QByteArrayLiteral("secret"));
    data->setData(u"application/x-nspasteboard-concealed-type"_s, QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    pendingClear() = Clock::instance().schedule(kClearAfter, [text] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->text() == text)
            clipboard->clear();
    });
}

} // namespace velkani
