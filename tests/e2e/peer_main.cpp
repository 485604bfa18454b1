// An installation for end-to-end tests, window-less unless a request opens
// its window (peer_window_ops.h): one headless state over
// its own HOME and data folder (from the environment), the platform's
// Secret Service of the session bus it is given, the host's video and call
// recorder channels, and the relay named by the
// deployment variables, trusted and resolved through the test-only
// variables when they are set (peer_env.h). It reads one JSON request per
// line on stdin and writes one JSON answer line per request on stdout, in
// order:
//   {"op":"onboard"}                        -> {"account","handle","invite"}
//   {"op":"add","invite":text}              -> {"ok":true}
//   {"op":"group","name":text,"members":[account...]} -> {"group":id}
//   {"op":"send","to":account,"text":text}  -> {"id","wireId"}
//   {"op":"send","group":id,"text":text}    -> {"id","wireId"}
//   {"op":"poll","group":id,"question","options":[text...]} -> {"id","wireId"}
//   {"op":"list",chat}                      -> {"messages":[...]}
//   {"op":"conversation",chat}              -> {"typing","typingMembers","messages"}
//   {"op":"read",chat}                      -> {"ok":true}
//   {"op":"typing",chat,"on":bool}          -> {"ok":true}
//   {"op":"shell"[,"theme":"light"|"dark"|"system"][,"tourSeen":bool]} -> {"ok":true}
//   {"op":"sendPhoto","to":account,"path","contentType","name"} -> {"id","wireId"}
//   {"op":"sendSticker","to":account,"path","name"} -> {"id","wireId"}
//   {"op":"sendVoice","to":account,"path"}   -> {"id","wireId"} (the file is consumed)
//   {"op":"sendVideo","to":account,"path","contentType"} -> {"id","wireId"} (the file is consumed)
//   {"op":"sendLarge","to":account,"path","contentType","name"} -> {"id","wireId"}
//   {"op":"media",chat}                     -> {"media":[...]}
//   {"op":"plainDigest",chat,"id":message}  -> {"sha256","bytes"[,"rootOk"]}
//   {"op":"poster",chat,"id":message}       -> {"width","height"} of its sealed poster
//   {"op":"chats"}                          -> {"chats":[{"id","account","group","official"}...]}
//   {"op":"log"}                            -> {"log": the event log's text}
//   {"op":"pin","pin":six digits}           -> {"ok":true}
//   {"op":"appLock"[,"on":false]}           -> {"ok":true}
//   {"op":"words"}                          -> {"words": the twelve words}
//   {"op":"appPinIs","pin"}                 -> {"matches"}: whether it opens the window's app
//   {"op":"appLogOut"}                      -> {"ok":true} once the window's app logged out and started again
//   {"op":"sendContact","to":account,"account","label"} -> {"ok":true}
//   {"op":"sendDeep","to":account,"depth":n} -> {"ok":true} (a control nested n deep)
//   {"op":"dieAt","action":name}            -> {"ok":true}, then SIGKILL at that log action
//   {"op":"seedHistory"[,"from"],"chats","perChat","media","mediaBytes","videoBytes"}
//                                           -> {"messages","media":[sealed sha256],"plain":[sha256]}
//   {"op":"backupPlace","path":folder}      -> {"place":id}
//   {"op":"backupStart"}                    -> {"ok":true}, the run going on
//   {"op":"backupNow"}                      -> {"ok":bool} once the run ended
//   {"op":"chainStatePath","place":id}      -> {"path"}
//   {"op":"findable","numbers":[typed text]} -> {"ok":true}
//   {"op":"bookLink","book":[{"name","phones"}]} -> {"links":{number:account}}
//   {"op":"app"[,"x",...]}                  -> {"ok":true}: this state shuts down and the whole app opens
//   {"op":"quit"}                           -> {"ok":true}, then it exits
// and the window mode's requests (peer_window_ops.h),
// where chat is "with":account for a one-to-one chat or "group":id.
// A failed request answers {"error": why}. A request's "n", when given, is
// copied into its answer. Before the first request it writes
// {"event":"ready"} once its settings load finished.

#include "app/state/app_state.h"
#include "app/state/state_wiring.h"
#include "channels/binary_messenger.h"
#include "host/call_recorder_channel.h"
#include "host/video_channel.h"
#include "tests/e2e/peer_clock.h"
#include "tests/e2e/peer_media_net.h"
#include "tests/e2e/peer_net.h"
#include "tests/e2e/peer_ops.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <deque>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace velkani;

namespace {

void writeLine(Json line, const Json& request = Json::object())
{
    if (request.is_object() && request.contains("n"))
        line["n"] = request["n"];
    const std::string text = line.dump() + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Request lines from stdin, handled one at a time in arrival order.
class RequestLoop {
public:
    explicit RequestLoop(AppState& state) : m_state(state), m_ops(state), m_stdin(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_stdin, &QSocketNotifier::activated, [this] { readInput(); });
    }

private:
    void readInput()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // The test is gone: nothing will ask any more.
            m_stdin.setEnabled(false);
            m_lines.push_back(R"({"op":"quit"})");
        } else {
            m_buffer.append(chunk, n);
        }
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            m_lines.push_back(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
        }
        if (!m_busy && !m_lines.empty()) {
            // QCoro keeps a started coroutine alive when its handle is dropped.
            auto pumping = pump();
            Q_UNUSED(pumping);
        }
    }

    QCoro::Task<> pump()
    {
        m_busy = true;
        while (!m_lines.empty()) {
            const QByteArray line = m_lines.front();
            m_lines.pop_front();
            const Json request = Json::parse(line.toStdString(), nullptr, false);
            if (request.is_object() && request.value("op", "") == "quit") {
                auto stopping = m_state.shutdown();
                co_await std::move(stopping);
                // As the app's own quit does, for the app a window may run.
                auto closing = StateWiring::beforeQuit();
                co_await std::move(closing);
                writeLine(Json { { "ok", true } }, request);
                QCoreApplication::quit();
                co_return;
            }
            if (!request.is_object()) {
                writeLine(Json { { "error", "not a JSON map" } });
                continue;
            }
            try {
                auto answering = m_ops.answer(request);
                writeLine(co_await std::move(answering), request);
            } catch (const std::exception& error) {
                writeLine(Json { { "error", error.what() } }, request);
            }
        }
        m_busy = false;
    }

    AppState& m_state;
    test::PeerOps m_ops;
    QSocketNotifier m_stdin;
    QByteArray m_buffer;
    std::deque<QByteArray> m_lines;
    bool m_busy = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A widgets application, as the app's host is: the window ops' synthetic
    // input reaches the application through it.
    QApplication app(argc, argv);
    // The names the app's host gives, so the data folder is laid out as the app's.
    QCoreApplication::setApplicationName(u"Velkani Beta"_s);
    QCoreApplication::setOrganizationName(u"Ostrafen"_s);
    if (const std::optional<QString> missing = test::configurePeerRelayNet()) {
        writeLine(Json { { "event", "failed" }, { "why", missing->toStdString() } });
        return 2;
    }
    if (const std::optional<QString> missing = test::configurePeerMediaNet()) {
        writeLine(Json { { "event", "failed" }, { "why", missing->toStdString() } });
        return 2;
    }
    // Before the state reads the time, as it does from its first load on.
    test::peerClock();

    // The host's video and call recorder channels on one end of a pipe and
    // the state on the other, as the velkani program serves posters, trims
    // and call recordings to its app; the recorder records from the sound
    // server the program was started on.
    channels::ChannelPipe hostPipe;
    const host::VideoChannel video(hostPipe.hostEnd());
    const host::CallRecorderChannel recorder(hostPipe.hostEnd());
    AppState state(StateRole::headless);
    state.setHostMessenger(&hostPipe.appEnd());
    std::unique_ptr<RequestLoop> requests;
    QObject::connect(&state, &AppState::changed, &state, [&] {
        if (requests || !state.values().dataReady)
            return;
        requests = std::make_unique<RequestLoop>(state);
        writeLine(Json { { "event", "ready" } });
    });
    // The load never fails; it runs on while the event loop does.
    auto loading = state.loadSettings();
    Q_UNUSED(loading);
    return app.exec();
}
