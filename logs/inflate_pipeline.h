#pragma once

// Decoded text of one compressed stream, handed out in runs of whole lines:
// while the caller parses one room, a thread of its own decodes the next, so
// that decoding and analysis overlap. A stream that fits one room is decoded
// on the caller's thread and starts no thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "logs/inflate.h"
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
  bool last = false;  // the stream ended with this run
};

class InflatePipeline {
 public:
  // Decodes from inflater into the two rooms, mapping each of kStreamRoom
  // bytes on first use (the second only for a stream longer than one room).
  InflatePipeline(Inflater& inflater, platform::ScanBuffer& first, platform::ScanBuffer& second);
  // Stops the decoding thread, also in the middle of a stream.
  ~InflatePipeline();
  InflatePipeline(const InflatePipeline&) = delete;
  InflatePipeline& operator=(const InflatePipeline&) = delete;

  // Waits for the next run, which stays valid until the next call. False when
  // the stream failed: error is "lineTooLong" (a room holds no line end),
  // "cannotRead" (no room could be mapped) or empty when the decoder's own
  // word in inflater.error says what failed.
  bool Next(InflatedText& text, std::string& error);

 private:
  struct Room {
    platform::ScanBuffer* buffer = nullptr;
    InflatedText text;
    bool full = false;  // decoded, not yet taken back by the caller
  };

  // Decodes into room r, carrying the history and the unfinished line of the
  // other room; returns false when nothing more will be decoded.
  bool Fill(int r);
  void Decode();
  void Publish(int r, bool more);

  Inflater& inflater_;
  Room rooms_[2];
  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::string failure_;
  bool failed_ = false;
  int nextToTake_ = 0;
  int given_ = -1;  // the room the caller holds
  std::jthread decoder_;
};

}  // namespace tarv
