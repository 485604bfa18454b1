#pragma once

// What the relay connection and its events ask of subsystems that come
// later (the inbound road, the outbox and its redrives, presence,
// discovery, the lost-device procedure, calls), in their least form: each
// step only counts that it was asked for, so the road that calls it can be
// checked. A subsystem that lands replaces its step's body with the real one.

#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class LaterSteps {
public:
    // ---- receiving ----------------------------------------------------------
    // Discovery knocks and self-sync and transfer records.
    void onKnock() { note(u"on_knock"); }
    void handleSelfSync() { note(u"handle_self_sync"); }
    void handleTransfer() { note(u"handle_transfer"); }

    // ---- presence and calls -------------------------------------------------
    void handlePresence(const Json&) { note(u"handle_presence"); }
    void refreshAllPresence() { note(u"refresh_all_presence"); }
    void flushRingDone() { note(u"flush_ring_done"); }

    // ---- sending --------------------------------------------------------------
    void redriveStoryDeletes() { note(u"redrive_story_deletes"); }

    // ---- social, backup and lost device ----------------------------------------
    void reboxDiscoveryOnce() { note(u"rebox_discovery"); }
    void autoUpdatePacks() { note(u"auto_update_packs"); }
    void abMaybeOffer() { note(u"ab_offer"); }

    // How often a step was asked for in this run.
    int runs(QStringView step) const;

private:
    void note(QStringView step);

    std::map<QString, int, std::less<>> m_runs;
};

} // namespace velkani
