#pragma once

// The stand-in of a real-time trace session: a FIFO into which the web
// server's side writes one event per line. The reader keeps the FIFO open for
// writing too, so writers may come and go without ending the feed.

#include <functional>
#include <string>
#include <string_view>

namespace tarv::platform {

class EventFeed {
 public:
  EventFeed() = default;
  EventFeed(const EventFeed&) = delete;
  EventFeed& operator=(const EventFeed&) = delete;
  ~EventFeed();

  // Makes the FIFO at path (mode 0600), removing whatever a feed that ended
  // without closing left there. 0 or the errno of the failing step.
  int Create(const std::string& path);
  // Opens the FIFO and the wake-up channel; 0 or errno.
  int Open();
  // Hands each line (without its LF) to onLine until Wake is called. A line
  // longer than kMaxEventLine is dropped whole.
  void Run(const std::function<void(std::string_view)>& onLine);
  // Ends Run, from any thread.
  void Wake();
  // Closes everything and removes the FIFO; after Run has returned.
  void Release();

  static constexpr size_t kMaxEventLine = 65536;

 private:
  std::string path_;
  int fifo_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

}  // namespace tarv::platform
