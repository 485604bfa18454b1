// Stored media paths follow the file store to where it is now.

#include "app/state/media/media_paths.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Runs a table of stored paths through MediaPaths::resolve and compares each result with the
// expected path. The three MediaPaths differ in what they know: root and legacy folder, root
// alone, or neither. That decides whether a path moves or comes back unchanged.
TEST(MediaPaths, stored_paths_map_onto_the_current_root_or_the_legacy_folder)
{
    const MediaPaths both { u"/home/u/.local/share/velkani/velkani-a7"_s, u"/home/u/Documents/velkani_media"_s };
    const MediaPaths rootOnly { u"/data/velkani"_s, std::nullopt };
    const MediaPaths neither;
    struct Row {
        const char* name;
        // A reference, so the MediaPaths objects above must outlive the table.
        const MediaPaths& paths;
        QString stored;
        QString resolved;
    };
    // With both folders known, /old/place/velkani-x/media/f keeps the two segments after velkani-x
    // and lands at media/f under the root. /x/velkani/media/sub/f has three segments after the
    // store, so just its file name f is kept, under the legacy folder.
    const Row rows[] = {
        { "another_slots_media", both, u"/old/place/velkani-x/media/f"_s,
            u"/home/u/.local/share/velkani/velkani-a7/media/f"_s },
        { "plain_store_folder", rootOnly, u"C:/Users/u/AppData/velkani/files/doc.pdf"_s,
            u"/data/velkani/files/doc.pdf"_s },
        { "last_store_segment_counts", rootOnly, u"/velkani/velkani-b/profile/p.png"_s,
            u"/data/velkani/profile/p.png"_s },
        { "three_segments_after_the_store_go_to_the_legacy_folder", both, u"/x/velkani/media/sub/f"_s,
            u"/home/u/Documents/velkani_media/f"_s },
        { "no_store_segment_goes_to_the_legacy_folder", both, u"/tmp/pic.jpg"_s,
            u"/home/u/Documents/velkani_media/pic.jpg"_s },
        { "a_velkani_prefix_without_dash_is_no_store", both, u"/x/velkanix/media/f"_s,
            u"/home/u/Documents/velkani_media/f"_s },
        { "three_segments_without_legacy_folder_unchanged", rootOnly, u"/x/velkani/media/sub/f"_s,
            u"/x/velkani/media/sub/f"_s },
        { "unknown_root_and_legacy_folder_unchanged", neither, u"/old/velkani/media/f"_s, u"/old/velkani/media/f"_s },
        { "empty_unchanged", both, QString(), QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.paths.resolve(row.stored), row.resolved);
    }
}

} // namespace
} // namespace velkani
