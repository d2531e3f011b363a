#include "logs/inflate_pipeline.h"

#include <algorithm>
#include <cstring>

namespace tarv {
namespace {

enum class FillResult { kMore, kLast, kFailed };

// Just after the last LF in data[from, to), or from when there is none.
uint64_t AfterLastLineFeed(const uint8_t* data, uint64_t from, uint64_t to) {
  for (uint64_t i = to; i > from; --i) {
    if (data[i - 1] == '\n') return i;
  }
  return from;
}

}  // namespace

InflatePipeline::InflatePipeline(Inflater& inflater, platform::ScanBuffer& first,
                                 platform::ScanBuffer& second)
    : inflater_(inflater) {
  rooms_[0].buffer = &first;
  rooms_[1].buffer = &second;
  // The first room is decoded here: a stream that ends in it needs no thread.
  const bool more = Fill(0);
  Publish(0, more);
  if (more) decoder_ = std::jthread([this] { Decode(); });
}

InflatePipeline::~InflatePipeline() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (decoder_.joinable()) decoder_.join();
}

bool InflatePipeline::Fill(int r) {
  Room& room = rooms_[r];
  if (room.buffer->size() != kStreamRoom && !room.buffer->Allocate(kStreamRoom)) {
    failure_ = "cannotRead";
    return false;
  }
  InflatedText& text = room.text;
  text = InflatedText{};
  text.data = reinterpret_cast<uint8_t*>(room.buffer->data());
  const InflatedText& before = rooms_[r ^ 1].text;
  if (before.data != nullptr) {
    // The decoder's history and the unfinished last line move to the front.
    const uint64_t keepFrom =
        std::min(before.end, before.filled > kStreamHistory ? before.filled - kStreamHistory : 0);
    if (keepFrom == 0) {
      failure_ = "lineTooLong";  // the whole room is one unfinished line
      return false;
    }
    text.filled = before.filled - keepFrom;
    std::memcpy(text.data, before.data + keepFrom, text.filled);
    text.base = before.base + keepFrom;
    text.begin = before.end - keepFrom;
  }
  const int result = Inflate(inflater_, text.data, text.filled, kStreamRoom);
  if (result == kInflateFailed) return false;  // the decoder's word says why
  text.end = AfterLastLineFeed(text.data, text.begin, text.filled);
  text.last = result == kInflateEnded;
  return !text.last;
}

void InflatePipeline::Publish(int r, bool more) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (more || rooms_[r].text.last) {
      rooms_[r].full = true;
    } else {
      failed_ = true;
    }
  }
  changed_.notify_all();
}

void InflatePipeline::Decode() {
  for (int r = 1;; r ^= 1) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return stop_ || !rooms_[r].full; });
      if (stop_) return;
    }
    bool more = false;
    try {
      more = Fill(r);
    } catch (...) {
      rooms_[r].text.last = false;
      failure_ = "cannotRead";  // memory: the file fails, the thread ends
    }
    Publish(r, more);
    if (!more) return;
  }
}

bool InflatePipeline::Next(InflatedText& text, std::string& error) {
  std::unique_lock<std::mutex> guard(lock_);
  if (given_ >= 0) {
    rooms_[given_].full = false;
    given_ = -1;
    changed_.notify_all();
  }
  // Runs decoded before a failure are handed out before it.
  changed_.wait(guard, [&] { return rooms_[nextToTake_].full || failed_; });
  if (!rooms_[nextToTake_].full) {
    error = failure_;
    return false;
  }
  given_ = nextToTake_;
  nextToTake_ ^= 1;
  text = rooms_[given_].text;
  return true;
}

}  // namespace tarv
