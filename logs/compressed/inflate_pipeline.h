#pragma once

// Decoded text of one compressed stream, handed out in runs of whole lines:
// while the callers parse some rooms, a thread of its own decodes the next,
// so that decoding and analysis overlap. A stream that fits one room is
// decoded on the caller's thread and starts no thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "logs/compressed/inflate.h"
#include "platform/memory.h"

namespace tarv {

// Output room of a stream's buffer, and the decoder history kept in front of
// the unparsed text whenever a room is refilled.
inline constexpr uint64_t kStreamRoom = 16777216;
inline constexpr uint64_t kStreamHistory = 32768;

// One run of decoded text: data[begin, end) are whole lines (the last line of
// the stream may lack its LF, and data[end] may then be written); base is the
// stream offset of data[0] and filled the bytes decoded into the room.
struct InflatedText {
  uint8_t* data = nullptr;
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t filled = 0;
  uint64_t base = 0;
  // Lines too long for a room, skipped just before data[begin]: each counts
  // as one bad line.
  uint64_t droppedLines = 0;
  bool last = false;  // the stream ended with this run
  // The stream was cut short (a copy cut off, a rotation still compressing):
  // this last run holds the whole lines decoded before the cut.
  bool truncated = false;
};

class InflatePipeline {
 public:
  // Decodes from inflater into the rooms (at least two) in turn, mapping each
  // of roomBytes bytes (more than kStreamHistory) on first use: a room is
  // decoded into only once its run was given back. The first room is decoded
  // here.
  InflatePipeline(Inflater& inflater, std::span<platform::ScanBuffer* const> rooms,
                  uint64_t roomBytes = kStreamRoom);
  // Stops the decoding thread, also in the middle of a stream.
  ~InflatePipeline();
  InflatePipeline(const InflatePipeline&) = delete;
  InflatePipeline& operator=(const InflatePipeline&) = delete;

  // Waits for the next run in stream order, which stays valid until its room
  // is given back. A line longer than a room is skipped and counted in the
  // run's droppedLines. False when the stream failed: error is "cannotRead"
  // (no room could be mapped) or empty when the decoder's own word in
  // inflater.error says what failed. Runs decoded before a failure are
  // handed out before it.
  bool Take(InflatedText& text, size_t& room, std::string& error);

  // Gives a taken room back for decoding.
  void GiveBack(size_t room);

  enum class TryResult { kTaken, kNotYet, kFailed };
  // Take without waiting: kNotYet when the next run is still being decoded.
  TryResult TryTake(InflatedText& text, size_t& room, std::string& error);

  // Called on the decoder's thread, with none of the pipeline's locks held,
  // whenever a run is ready or the stream failed; empty: none. Once this
  // returns, an earlier hook is no longer running nor called.
  void SetReadyHook(std::function<void()> hook);

 private:
  enum class RoomState { kFree, kFull, kTaken };
  struct Room {
    platform::ScanBuffer* buffer = nullptr;
    InflatedText text;
    RoomState state = RoomState::kFree;
  };

  // Decodes into room r, carrying the history and the unfinished line of the
  // run decoded before (which may be in r itself); returns false when nothing
  // more will be decoded.
  bool Fill(size_t r);
  void Decode();
  void Publish(size_t r, bool more);

  Inflater& inflater_;
  const uint64_t roomBytes_;
  std::vector<Room> rooms_;
  InflatedText previous_;  // the run decoded last, read only by the decoder
  bool dropping_ = false;  // inside a line longer than a room, read only by the decoder
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<size_t> ready_;  // full rooms in stream order
  bool stop_ = false;
  std::string failure_;
  bool failed_ = false;
  std::mutex hookLock_;
  std::function<void()> hook_;
  std::jthread decoder_;
};

}  // namespace tarv
