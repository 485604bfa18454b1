/*
 * Keeps a stream's tracks in the order they were added, without null or repeated entries. Tracks
 * are compared by pointer, not by id.
 */
#include "app/calls/media/media_stream.h"

#include <algorithm>

namespace velkani {

void MediaStream::addTrack(TrackPtr track)
{
    if (track && std::find(m_tracks.begin(), m_tracks.end(), track) == m_tracks.end())
        m_tracks.push_back(std::move(track));
}

void MediaStream::removeTrack(const TrackPtr& track)
{
    // The track is not stopped, and one that is not in the stream changes nothing.
    m_tracks.erase(std::remove(m_tracks.begin(), m_tracks.end(), track), m_tracks.end());
}

void MediaStream::dispose()
{
    // Emptied first, so code that reacts to a stop sees no tracks and cannot disturb this loop.
    const auto tracks = std::exchange(m_tracks, {});
    for (const TrackPtr& track : tracks)
        track->stop();
}

std::vector<TrackPtr> MediaStream::tracksOfKind(const QString& kind) const
{
    std::vector<TrackPtr> found;
    std::copy_if(m_tracks.begin(), m_tracks.end(), std::back_inserter(found),
        [&kind](const TrackPtr& track) { return track->kind() == kind; });
    return found;
}

} // namespace velkani
