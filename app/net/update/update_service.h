#pragma once

// What the app knows about newer builds: it fetches the maker's latest-build
// document, compares the desktop build there with the running build and
// keeps the newer build and its release notes for the update screen. It
// never installs anything itself. Also the launch bookkeeping: the marker of
// the last build that ran, and removal of markers older builds left behind.

#include "app/util/change_notifier.h"
#include "app/util/json.h"
#include "app/util/platform_constants.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velkani {

// The release notes of one build: 1 to 24 cleaned lines and a title that
// may be empty.
struct ReleaseNotes {
    static constexpr int kMaxLines = 24;
    static constexpr qsizetype kMaxLength = 400;

    int build = 0;
    QString title;
    QStringList lines;

    bool operator==(const ReleaseNotes&) const = default;
};

class UpdateService : public ChangeNotifier {
    Q_OBJECT
public:
    // A rewrite applied to every text taken from the document (the app
    // installs the official account's name rewrite).
    using TextRewrite = std::function<QString(const QString&)>;

    struct Settings {
        QString origin; // the maker's web origin, no trailing "/"
        QString supportDir; // holds the launch marker and the legacy markers
    };
    // The deployment's web origin and the application-support folder.
    static Settings defaults();

    // The whole fetch of the document, connection to last body byte.
    static constexpr std::chrono::seconds kFetchLimit { 15 };

    explicit UpdateService(Settings settings = defaults(), QObject* parent = nullptr);
    static UpdateService& instance();

    void setTextRewrite(TextRewrite rewrite) { m_rewrite = std::move(rewrite); }

    // In-app installation is not available on this platform.
    static bool supported() { return false; }
    // Whether a pending newer build must be installed before the app can be used.
    bool enforced() const { return platform::kUpdateEnforced; }

    // The newer build and its notes, absent when none is known; `changed`
    // fires when either changes.
    std::optional<int> pendingBuild() const { return m_pendingBuild; }
    const std::optional<ReleaseNotes>& pendingNotes() const { return m_pendingNotes; }
    // True when the most recent check got the document.
    bool lastReached() const { return m_lastReached; }

    // Fetches the document: the newer build, or absent. A failure only logs
    // and leaves the pending values as they were. Never throws.
    QCoro::Task<std::optional<int>> checkNotify();

    // The truncated "build" of the document's "ios" (when `ios`) or
    // "windows" object; absent when either is missing or not a number.
    static std::optional<int> notifyBuild(const Json& document, bool ios);
    // The notes of the first "notes" entry for `build`, cleaned; absent when
    // that entry has no usable line.
    static std::optional<ReleaseNotes> notesFor(const Json& document, int build, const TextRewrite& rewrite = {});

    // Logs a change of build since the last launch and records this build in
    // the launch marker. File errors are swallowed.
    void noteLaunch() const;
    // The data of the "update_applied" event for a marker's text: present
    // when the text is an integer other than the running build.
    static std::optional<Json> appliedEvent(const QString& markerText);
    // Deletes the markers older builds kept; file errors are swallowed.
    void forgetLegacyMarkers() const;

private:
    void _pending(std::optional<int> build, const Json& document = nullptr);
    QString host() const;
    QString markerPath(QStringView name) const;

    Settings m_settings;
    TextRewrite m_rewrite;
    std::optional<int> m_pendingBuild;
    std::optional<ReleaseNotes> m_pendingNotes;
    bool m_lastReached = false;
};

} // namespace velkani
