#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarv {

// A cursor over the program arguments, shared by the parsing loop and the
// option handlers: a handler that takes a value moves the loop past it.
class ArgCursor {
 public:
  ArgCursor(size_t& index, const std::vector<std::string>& args) : index_(index), args_(args) {}

  // The argument being parsed.
  const std::string& Current() const { return args_[index_]; }

  // The argument after the current one, making it current; nullopt (and the
  // index left alone) when the current argument is the last.
  std::optional<std::string> Next() {
    if (index_ + 1 >= args_.size()) return std::nullopt;
    return args_[++index_];
  }

  // The next argument without moving to it; null when there is none.
  const std::string* Peek() const { return index_ + 1 < args_.size() ? &args_[index_ + 1] : nullptr; }

 private:
  size_t& index_;
  const std::vector<std::string>& args_;
};

}  // namespace tarv
