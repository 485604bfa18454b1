#include "app/main/app_entry.h"

#include "app/backup/destinations/dest_icloud.h"
#include "app/data/account_slots.h"
#include "app/data/official_account.h"
#include "app/desktop/desktop_tray.h"
#include "app/desktop/system_tray.h"
#include "app/diag/event_log.h"
#include "app/l10n/device_region.h"
#include "app/main/boot_hint.h"
#include "app/main/deep_links.h"
#include "app/main/error_routes.h"
#include "app/main/qml_types.h"
#include "app/main/velkani_root.h"
#include "app/net/update/update_service.h"
#include "app/platform/app_link_instance.h"
#include "app/platform/drop_bridge.h"
#include "app/platform/file_bridge.h"
#include "app/platform/screen_security.h"
#include "app/screens/media/media_viewer.h"
#include "app/screens/onboarding/launch_art.h"
#include "app/state/state_wiring.h"
#include "app/util/qml_engine_mode.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace velkani {
namespace {

AppRuntime* g_currentRuntime = nullptr;

QQmlEngine* newAppEngine(QObject* parent)
{
    preferQmlInterpreter();
    return new QQmlEngine(parent);
}

} // namespace

AppRuntime::AppRuntime(QStringList arguments, const VelkaniMessenger& messenger, QQuickWindow* window)
    : QObject(window), m_arguments(std::move(arguments)), m_messenger(messenger), m_window(window),
      m_engine(newAppEngine(this)), m_screenSecurity(std::make_unique<ScreenSecurity>(m_messenger)),
      m_files(std::make_unique<FileBridge>(m_messenger)), m_drop(std::make_unique<DropBridge>(m_messenger))
{
    g_currentRuntime = this;
    ScreenSecurity::setOfWindow(m_screenSecurity.get());
    setMediaFileBridge(m_files.get());
    DropBridge::setOfWindow(m_drop.get());
    ICloudDestination::setHostMessenger(&m_messenger);
    // The QML files are found under the resource prefix.
    registerAppQmlTypes();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

AppRuntime::~AppRuntime()
{
    ICloudDestination::setHostMessenger(nullptr);
    DropBridge::setOfWindow(nullptr);
    setMediaFileBridge(nullptr);
    ScreenSecurity::setOfWindow(nullptr);
    if (g_currentRuntime == this)
        g_currentRuntime = nullptr;
}

channels::BinaryMessenger* AppRuntime::hostMessenger()
{
    return g_currentRuntime ? &g_currentRuntime->m_messenger : nullptr;
}

QQuickItem* AppRuntime::root() const
{
    return m_root ? m_root->item() : nullptr;
}

QCoro::Task<bool> AppRuntime::start()
{
    installErrorRoutes();
    UpdateService::instance().setTextRewrite(&OfficialAccount::own);
    routeQmlErrors(m_engine);
    DeepLinks::instance().setLaunchArguments(m_arguments);
    m_tray = std::make_unique<DesktopTray>(m_window, std::make_unique<SystemTray>());
    m_tray->setBeforeQuit(&StateWiring::beforeQuit);
    m_tray->preRun();
    // Later launches hand their link to this instance and bring its window forward.
    auto* handOver = new AppLinkListener(this);
    connect(handOver, &AppLinkListener::frontRequested, m_tray.get(), &DesktopTray::reveal);
    connect(handOver, &AppLinkListener::linkArrived, &DeepLinks::instance(), &DeepLinks::deliver);
    handOver->listen();
    // Each step contains its own failures: the root is mounted in any case.
    co_await AccountSlots::load();
    co_await BootHint::load();
    co_await LaunchArt::load();
    co_await DeviceRegion::load(m_messenger);
    m_root = std::make_unique<VelkaniRoot>(m_engine);
    if (!m_root->mount(m_window->contentItem())) {
        EventLog::instance().logError(u"root_mount", u"the root cannot be loaded");
        co_return false;
    }
    // The root always fills the window.
    QQuickItem* item = m_root->item();
    auto fit = [this, item] { item->setSize(m_window->size()); };
    connect(m_window, &QWindow::widthChanged, item, fit);
    connect(m_window, &QWindow::heightChanged, item, fit);
    fit();
    m_tray->postRun();
    co_return true;
}

namespace {

// The start as a task of its own, so the C entry point can return at once.
QCoro::Task<> startRuntime(AppRuntime* runtime)
{
    co_await runtime->start();
}

} // namespace

} // namespace velkani

extern "C" __attribute__((visibility("default"))) int velkani_app_main(const VelkaniAppContext* context)
{
    if (!context || !context->messenger || !context->window)
        return 1;
    QStringList arguments;
    for (int i = 0; i < context->argc; ++i)
        arguments.append(QString::fromUtf8(context->argv[i]));
    auto* window = static_cast<QQuickWindow*>(context->window);
    auto* runtime = new velkani::AppRuntime(std::move(arguments), *context->messenger, window);
    // The start goes on in the event loop; the root appears once the slot,
    // the boot hint and the region are known.
    velkani::startDetached(velkani::startRuntime(runtime));
    return 0;
}
