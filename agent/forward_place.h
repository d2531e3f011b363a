#pragma once

// The place a log's forwarding reached, kept in the ".tail" sidecar: the
// lines after it are handed to the forwarder round after round until its
// receiver took them, the place saved as they go, from the log or, once
// rotation compressed it, from its unpacked text.

#include <cstdint>
#include <functional>
#include <string>

#include "agent/file_summary.h"

namespace tarv::net {

// The bytes of a log forwarded between two saves of the place reached: a
// process killed on the way sends at most these again.
inline constexpr uint64_t kForwardPlaceBytes = uint64_t{4} << 20;

using SaveForwardPlace = std::function<void(const TailState& reached)>;

// Hands the forwarder the covered lines of the plain log `file` its receiver
// has not taken, from `state.forwarded`, kForwardPlaceBytes at a time, with
// `savePlace` called after each piece but the last. Lines held longer than
// the store keeps a log are skipped, and said (as lines of `shownPath`), up
// to `fresh`, where the bytes this round read begin.
void ForwardCovered(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                    const std::string& shownPath, int64_t now, uint64_t fresh, TailState& state,
                    const SaveForwardPlace& savePlace);

// The same for a log that rotation compressed while lines of it were held:
// its text is unpacked up to the covered end into a private file beside its
// summary, named as the log was, and the held lines go from there. A file
// that cannot be unpacked gives them up, and says so.
void ForwardFromCompressed(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                           const std::string& summaryPath, int64_t now, TailState& state,
                           const SaveForwardPlace& savePlace);

}  // namespace tarv::net
