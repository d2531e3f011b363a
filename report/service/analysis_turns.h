#pragma once

// The analyses made for requests wait for one lock, each on a handler
// thread: at most kAnalysisTurns threads analyse or wait for it at a time,
// so that the quick routes always find a thread. A request past that is
// told to come again.

#include <string>

namespace tarv {

// A quarter of the server's handler threads.
inline constexpr int kAnalysisTurns = 8;
// What a request without a turn is told to wait, in seconds.
inline constexpr int kAnalysisRetrySeconds = 2;

// What a request without a turn is told, as a sentence.
std::string AnalysesBusySentence();

// Takes a turn while one is free, for as long as it lives. A thread that
// already holds one takes none again, so the steps of one request share it.
class AnalysisTurn {
 public:
  AnalysisTurn();
  ~AnalysisTurn();
  AnalysisTurn(const AnalysisTurn&) = delete;
  AnalysisTurn& operator=(const AnalysisTurn&) = delete;

  // False when every turn was taken: the caller answers at once.
  bool Taken() const { return taken_; }

 private:
  bool taken_ = false;
  bool counted_ = false;
};

}  // namespace tarv
