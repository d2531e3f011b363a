#include "logs/compressed/inflate_pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarv {
namespace {

// Just after the last LF in data[from, to), or from when there is none.
uint64_t AfterLastLineFeed(const uint8_t* data, uint64_t from, uint64_t to) {
  for (uint64_t i = to; i > from; --i) {
    if (data[i - 1] == '\n') return i;
  }
  return from;
}

}  // namespace

InflatePipeline::InflatePipeline(Inflater& inflater, std::span<platform::ScanBuffer* const> rooms,
                                 uint64_t roomBytes)
    : inflater_(inflater), roomBytes_(roomBytes), rooms_(rooms.size()) {
  for (size_t r = 0; r < rooms.size(); ++r) rooms_[r].buffer = rooms[r];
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

bool InflatePipeline::Fill(size_t r) {
  Room& room = rooms_[r];
  // A room of another size (left by a stream read with other rooms) is mapped
  // again; the run decoded before lies in another room then.
  if (room.buffer->size() != roomBytes_ && !room.buffer->Allocate(roomBytes_)) {
    failure_ = "cannotRead";
    return false;
  }
  const InflatedText before = previous_;
  InflatedText& text = room.text;
  text = InflatedText{};
  text.data = reinterpret_cast<uint8_t*>(room.buffer->data());
  if (before.data != nullptr) {
    // The decoder's history and the unfinished last line move to the front;
    // the run before may be in this very room.
    const uint64_t history = before.filled > kStreamHistory ? before.filled - kStreamHistory : 0;
    uint64_t keepFrom = std::min(before.end, history);
    if (keepFrom == 0 && history != 0) {
      // The whole room is one unfinished line: as in a plain file, it is one
      // bad line, skipped up to its line end; only the history moves.
      keepFrom = history;
      dropping_ = true;
      text.droppedLines = 1;
    }
    if (keepFrom == 0) {
      failure_ = "lineTooLong";
      return false;
    }
    text.filled = before.filled - keepFrom;
    std::memmove(text.data, before.data + keepFrom, text.filled);
    text.base = before.base + keepFrom;
    text.begin = dropping_ ? text.filled : before.end - keepFrom;
  }
  const int result = Inflate(inflater_, text.data, text.filled, roomBytes_);
  // The decoder's word says why; a stream that merely ends early still hands
  // out its whole lines, as a plain file keeps its lines.
  text.truncated = result == kInflateFailed && inflater_.error == "truncated";
  if (result == kInflateFailed && !text.truncated) return false;
  if (dropping_) {
    const void* lineFeed = std::memchr(text.data + text.begin, '\n', text.filled - text.begin);
    dropping_ = lineFeed == nullptr;
    text.begin = dropping_ ? text.filled : static_cast<uint64_t>(static_cast<const uint8_t*>(lineFeed) - text.data) + 1;
  }
  text.end = AfterLastLineFeed(text.data, text.begin, text.filled);
  // The unfinished line at the cut is not handed out.
  if (text.truncated) text.filled = text.end;
  text.last = result == kInflateEnded || text.truncated;
  previous_ = text;
  return !text.last;
}

void InflatePipeline::Publish(size_t r, bool more) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (more || rooms_[r].text.last) {
      rooms_[r].state = RoomState::kFull;
      ready_.push_back(r);
    } else {
      failed_ = true;
    }
  }
  changed_.notify_all();
  std::lock_guard<std::mutex> guard(hookLock_);
  if (hook_) hook_();
}

void InflatePipeline::SetReadyHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(hookLock_);
  hook_ = std::move(hook);
}

InflatePipeline::TryResult InflatePipeline::TryTake(InflatedText& text, size_t& room, std::string& error) {
  std::lock_guard<std::mutex> guard(lock_);
  if (ready_.empty()) {
    if (!failed_) return TryResult::kNotYet;
    error = failure_;
    return TryResult::kFailed;
  }
  room = ready_.front();
  ready_.pop_front();
  rooms_[room].state = RoomState::kTaken;
  text = rooms_[room].text;
  return TryResult::kTaken;
}

void InflatePipeline::Decode() {
  while (true) {
    size_t r = 0;
    {
      std::unique_lock<std::mutex> guard(lock_);
      auto free = [&] {
        return std::find_if(rooms_.begin(), rooms_.end(),
                            [](const Room& room) { return room.state == RoomState::kFree; });
      };
      changed_.wait(guard, [&] { return stop_ || free() != rooms_.end(); });
      if (stop_) return;
      r = static_cast<size_t>(free() - rooms_.begin());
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

bool InflatePipeline::Take(InflatedText& text, size_t& room, std::string& error) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return !ready_.empty() || failed_; });
  if (ready_.empty()) {
    error = failure_;
    return false;
  }
  room = ready_.front();
  ready_.pop_front();
  rooms_[room].state = RoomState::kTaken;
  text = rooms_[room].text;
  return true;
}

void InflatePipeline::GiveBack(size_t room) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    rooms_[room].state = RoomState::kFree;
  }
  changed_.notify_all();
}

}  // namespace tarv
