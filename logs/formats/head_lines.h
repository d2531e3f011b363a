#pragma once

#include <string_view>

namespace tarv {

// Walks the lines at the head of a file for the format detectors: a leading
// UTF-8 byte-order mark is skipped, one trailing CR is removed from each line,
// and a last line without '\n' counts only when the text holds no '\n' at all
// (in a head cut from a longer file that line is most likely cut off).
class HeadLines {
 public:
  explicit HeadLines(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    wholeText_ = text_.find('\n') == std::string_view::npos;
  }

  bool Empty() const { return text_.empty(); }

  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) {
      if (!wholeText_) return false;
      end = text_.size();
    }
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool wholeText_ = false;
};

}  // namespace tarv
