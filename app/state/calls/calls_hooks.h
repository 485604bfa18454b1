#pragma once

// What the call family reads and asks of the rest of the application state.
// The state fills these when it builds the family (compose/app_state_calls.cpp).

#include "app/models/call_log_entry.h"
#include "app/models/conversation.h"
#include "app/models/transcribe_event.h"
#include "app/state/calls/call_screens.h"
#include "app/state/calls/call_sounds.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class CallEngine;
class GroupCallEngine;
class MediaEngine;
class RelayChannel;
class SecureStore;

// The relay envelope's ring flags of one call signal.
struct CallRingFlags {
    bool ring = false;
    bool ringEnd = false;
    // The ring key, sent when either flag is set.
    std::optional<QString> cid;
};

// One delivery of a group call control.
struct GroupCallDelivery {
    QStringList recipients;
    QString wake;
    CallRingFlags flags;
    // Also copied to the user's other devices.
    bool selfSync = false;
};

// What the recordings read and change of the user's settings.
struct CallRecordingHooks {
    // The user does not let others record calls with them.
    std::function<bool&()> blockRecording;
    // The in-call tools the user switched off.
    std::function<QSet<QString>&()> toolsOff;
    // The low-power setting is on or the last power reading saves power.
    std::function<bool()> lowPowerEffective;
    // The host's call recorder: start at a path (none, or why not), stop
    // (the recorded ms, when it tells), and whether it can record.
    std::function<QCoro::Task<std::optional<QString>>(QString path)> startRecorder;
    std::function<QCoro::Task<std::optional<qint64>>()> stopRecorder;
    std::function<QCoro::Task<bool>()> recorderAvailable;
};

// What the transcripts ask of the host's transcriber, each answering its
// neutral value (false, none, nothing) without a host, and read of the
// user's settings.
struct CallTranscriptHooks {
    // Whether the host recognises speech in that language.
    std::function<QCoro::Task<bool>(QString locale)> available;
    // The speech model's status for that language (Transcriber::packStatus).
    std::function<QCoro::Task<QString>(QString locale)> packStatus;
    // The "installed", "supported" and "translate" lists; empty when none.
    std::function<QCoro::Task<QMap<QString, QStringList>>(QString locale)> languages;
    // Recognises the sound file, handing each event to `onEvent` as it
    // comes; true once the events ended with "done", "error" or
    // "cancelled", false when they ended without one.
    std::function<QCoro::Task<bool>(QString path, QString locale, std::function<void(const TranscribeEvent&)> onEvent)>
        recognise;
    // Asks the host to stop the running recognition.
    std::function<void()> cancel;
    std::function<QCoro::Task<std::optional<QString>>(QString text, QString from, QString to)> translate;
    std::function<QCoro::Task<std::optional<QString>>(QString text)> summarize;
    // The chosen transcription language; empty for the device's own.
    std::function<QString&()> transcriptLang;
    // The language new transcripts are translated into; empty for none.
    std::function<QString()> translateTo;
};

struct CallsHooks {
    std::function<CallEngine&()> engine;
    std::function<GroupCallEngine&()> groupEngine;
    std::function<std::optional<QString>()> accountId;

    // ---- the relay ----
    // The live channel; null while disconnected.
    std::function<RelayChannel*()> channel;
    std::function<QString()> relayBaseUrl;
    // Where the relay access token is read.
    std::shared_ptr<SecureStore> settings;
    // Connected mode is on and the app is not locked: the relay may be woken.
    std::function<bool()> mayWakeRelay;
    // Opens the relay connection when there is none.
    std::function<void()> connectChannel;
    // A ring wake or an armed answer was noted now; cleared once a call is
    // active or over (the join housekeeping waits on it).
    std::function<void()> noteRingWake;
    std::function<void()> clearRingWake;

    // ---- contacts and sending ----
    // The conversation linked to the account; none when there is none.
    std::function<std::optional<Conversation>(const QString& account)> connectedConversation;
    std::function<QString(const Conversation&)> contactDisplay;
    // Seals the control for every device of the conversation's peer; wake "call".
    std::function<QCoro::Task<>(Conversation to, Json ctl, CallRingFlags flags)> sendControl;
    // The group conversation of a group id; none when there is none.
    std::function<std::optional<Conversation>(const QString& gid)> groupConversation;
    // Seals the control for the listed members of the group.
    std::function<QCoro::Task<>(Conversation group, Json ctl, GroupCallDelivery delivery)> sendGroupControl;
    // A group member's label: "You", ":" + handle, a contact's display or a short id.
    std::function<QString(const QString& account)> groupSenderLabel;
    // Places and stores a read system notice in the conversation.
    std::function<QCoro::Task<>(QString conversationId, QString text)> insertNotice;
    // The message notification of the conversation, with that preview.
    std::function<void(const Conversation&, const QString& preview)> notifyMessage;
    // Asks the home screen to open the conversation, and brings the window up.
    std::function<void(const QString& conversationId)> openConversation;
    // Asks the home screen to open the call screen of the group's active call.
    std::function<void(const QString& groupId)> requestGroupCallScreen;

    // ---- the desktop ----
    // The app's window is in front and focused.
    std::function<bool()> foreground;
    // Shows, restores and focuses the window.
    std::function<void()> revealWindow;
    // The incoming-call notification (title, video) and its removal, and the
    // missed-call notification (title, peer, video).
    std::function<void(const QString&, bool)> showIncomingCall;
    std::function<void()> cancelIncomingCall;
    std::function<void(const QString&, const QString&, bool)> showMissedCall;
    // The user hides callers' identities.
    std::function<bool()> hidePeerIdentity;

    // ---- the call log, kept by the home shell's marks ----
    // Adds an entry in memory and to the database; notifies.
    std::function<void(CallLogEntry)> addCallLogEntry;
    std::function<std::vector<CallLogEntry>&()> callLog;
    std::function<QCoro::Task<>(qint64 id)> deleteCallLogRow;
    std::function<QCoro::Task<>()> clearCallLogRows;

    // ---- archive transfers between the account's devices ----
    // Seals the bytes for one other device of the account and sends them
    // with the wake class; the failure's text, if any.
    std::function<QCoro::Task<std::optional<QString>>(QString device, QByteArray bytes, QString wake)> sendToOwnDevice;
    // The account's private temporary folder; none without a storage root.
    std::function<std::optional<QString>()> tempFolder;
    std::function<MediaEngine&()> transferMedia;
    // A whole archive of the account with media, and its import as a backup file.
    std::function<QCoro::Task<std::optional<QString>>()> writeArchive;
    std::function<QCoro::Task<std::optional<qint64>>(QString path)> importArchive;
    // The history-transfer invite waiting for the user's answer.
    std::function<std::optional<Json>&()> pendingTransferInvite;
    // Where device-sync controls among the own-device signals go.
    std::function<void(const Json& control, const std::optional<QString>& from)> syncSignal;

    CallRecordingHooks recordings;
    CallTranscriptHooks transcripts;
    // ---- the call screen ----
    // The in-call tools the user turned off ("notes", "transcribe", "summarize").
    std::function<QSet<QString>()> callToolsOff;
    // ---- the sounds and settings of calls, and the call screens' marks ----
    CallSoundsHooks sounds;
    CallScreensHooks screens;

    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
