/*
 * Reads relay frames as JSON arrays with the topic at index 2, the event at 3 and the payload at
 * 4, and hands those found in a server's log to a callback. Short or mistyped frames give empty
 * results.
 */
#include "tests/e2e/relay_frames.h"

#include "relay/relay_server.h"

#include <algorithm>

namespace velkani::test {

namespace {

// A null value that outlives every call, so payload() can return a reference when the frame has
// fewer than five elements.
const Json kNothing;

} // namespace

QString RelayFrame::topic() const
{
    return frame.is_array() && frame.size() > 2 && frame[2].is_string() ? qstr(frame[2].get<std::string>()) : QString();
}

std::string RelayFrame::event() const
{
    return frame.is_array() && frame.size() > 3 && frame[3].is_string() ? frame[3].get<std::string>() : std::string();
}

const Json& RelayFrame::payload() const
{
    return frame.is_array() && frame.size() > 4 ? frame[4] : kNothing;
}

// Single and batch sends both come out as an array: one message:send gives one element, a batch
// its items, other events none.
Json RelayFrame::sentItems() const
{
    const std::string name = event();
    if (name == "message:send" || name == "sealed:send")
        return Json::array({ payload() });
    if ((name == "message:send_batch" || name == "sealed:send_batch") && payload().is_object())
        return payload().value("items", Json::array());
    return Json::array();
}

bool RelayFrame::sendsMessageTo(const QString& account) const
{
    const Json items = sentItems();
    return std::any_of(items.begin(), items.end(), [&account](const Json& item) {
        return item.is_object() && item.value("to", "") == account.toStdString() && item.value("wake", "") == "msg";
    });
}

RelayFrameWatch::RelayFrameWatch(relay::RelayServer& server, Seen seen)
{
    m_connection = QObject::connect(&server, &relay::RelayServer::logged, [&server, seen](const QString& kind) {
        if (kind != QStringLiteral("ws_frame"))
            return;
        // Relies on the server appending the line before it emits the signal.
        const Json& line = server.log().back();
        if (line.value("type", "") != "text" || !line.contains("text"))
            return;
        // With exceptions off, unparsable text yields a discarded value, which fails the array
        // check.
        const Json frame = Json::parse(line["text"].get<std::string>(), nullptr, false);
        if (frame.is_array())
            seen(RelayFrame { line.value("dir", "") == "in", frame });
    });
}

RelayFrameWatch::~RelayFrameWatch()
{
    QObject::disconnect(m_connection);
}

} // namespace velkani::test
