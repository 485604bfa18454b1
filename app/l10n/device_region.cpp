/*
 * Finds the user's country from the host's reply, with the platform locale as fall-back. `load`
 * suspends on a `RegionAnswer`, which races the reply against a timer; whichever reaches `finish`
 * first stores its result in the shared `Wait` and queues the resumption. `load` then keeps a
 * well-formed code in `g_hostRegion`, which `country` prefers and `reset` clears. Until a code is
 * kept, `country` answers from the locale.
 */
#include "app/l10n/device_region.h"

#include "app/l10n/lang.h"
#include "app/util/clock.h"
#include "channels/method_channel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <coroutine>
#include <memory>

namespace velkani {
namespace {

std::optional<QString> g_hostRegion;

// The first of the host's reply and the time limit resumes the waiting
// coroutine; the later one finds the wait over and does nothing.
class RegionAnswer {
public:
    explicit RegionAnswer(channels::BinaryMessenger& messenger) : m_messenger(messenger) { }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_wait->handle = handle;
        // Both callbacks hold the wait weakly: once the coroutine has moved on and dropped it, a
        // late timer or reply has nothing to lock and returns.
        std::weak_ptr<Wait> wait = m_wait;
        m_wait->timer = Clock::instance().schedule(DeviceRegion::kAnswerLimit, [wait] { finish(wait, {}); });
        channels::MethodChannel channel(m_messenger, QStringLiteral("velkani/screen_security"));
        channel.invoke(QStringLiteral("region"), {}, [wait](channels::MethodResult result) {
            // A successful reply with empty text still counts as an answer here and is refused by
            // the pattern in `load`; an error arrives as none, just like the time limit.
            finish(wait, result.ok() ? std::optional<QString>(result.value.toString()) : std::nullopt);
        });
    }
    std::optional<QString> await_resume() { return m_wait->answer; }

private:
    struct Wait {
        std::coroutine_handle<> handle;
        std::unique_ptr<ScheduledCall> timer;
        std::optional<QString> answer;
        bool done = false;
    };

    static void finish(const std::weak_ptr<Wait>& weak, std::optional<QString> answer)
    {
        const auto wait = weak.lock();
        if (!wait || wait->done)
            return;
        wait->done = true;
        wait->answer = std::move(answer);
        // Resumed from the event loop, so the timer and the reply callback
        // are not destroyed while they are still running.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle = wait->handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    channels::BinaryMessenger& m_messenger;
    std::shared_ptr<Wait> m_wait = std::make_shared<Wait>();
};

} // namespace

QCoro::Task<> DeviceRegion::load(channels::BinaryMessenger& messenger)
{
    const std::optional<QString> answer = co_await RegionAnswer(messenger);
    if (!answer)
        co_return;
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Z]{2}\\z"));
    // " de " becomes "DE" and is kept, while "DEU" or "D1" fails the pattern and leaves the stored
    // value alone.
    const QString code = answer->trimmed().toUpper();
    if (twoLetters.match(code).hasMatch())
        g_hostRegion = code;
}

std::optional<QString> DeviceRegion::country()
{
    if (g_hostRegion && !g_hostRegion->isEmpty())
        return g_hostRegion;
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return std::nullopt;
    const QString code = QLocale::territoryToCode(territory);
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

void DeviceRegion::reset()
{
    g_hostRegion.reset();
}

QString kPhone()
{
    // Looked up again on each call, so the word follows a change of the active pack.
    return tx(QStringLiteral("device"));
}

} // namespace velkani
