/*
 * Words the message for files refused for lack of permission, naming who may read them and what
 * the user can do. FindReadRefusal supplies path, owner and group, and Holders turns them into
 * advice. One entry point takes a single path, the other a whole source set, where the first
 * refused file stands for the rest.
 */
#include "platform/files/read_refusal.h"
#include "scan/sources.h"

namespace tarv {
namespace {

// Who may read it and what the user can do: run as someone who may, or join
// the group that may.
// `verb`: "is" for one file, "are" for several.
std::string Holders(const platform::ReadRefusal& refusal, const char* verb) {
  const std::string readable = std::string(verb) + " readable by ";
  if (refusal.groupMayRead) {
    return readable + refusal.owner + " and the " + refusal.group +
           " group; run tarv as root, or add this account to the " + refusal.group + " group";
  }
  if (refusal.owner == "root") return readable + "root only; run tarv as root";
  return readable + refusal.owner + " only; run tarv as root or as " + refusal.owner;
}

}  // namespace

// "gzip" and "zip" are matched as prefixes, so longer words that begin with them count too;
// "gzInZip" begins with neither and is tested by itself.
bool FileCouldNotBeRead(const SourceFile& file) {
  const std::string& word = file.error;
  return word == kAccessDenied || word == "cannotRead" || word == kOutOfMemory || word.starts_with("gzip") ||
         word.starts_with("zip") || word == "gzInZip";
}

std::string PermissionDeniedSentence(const std::string& path) {
  platform::ReadRefusal refusal;
  if (!platform::FindReadRefusal(path, refusal)) return {};
  return "permission denied: " + refusal.path + " " + Holders(refusal, "is");
}

std::string AccessDeniedSentence(const SourceSet& set) {
  const SourceFile* first = nullptr;
  uint64_t refused = 0;
  for (const SourceFile& file : set.files) {
    if (file.error != kAccessDenied) continue;
    if (first == nullptr) first = &file;
    ++refused;
  }
  if (first == nullptr) return {};
  // A zip entry is refused through its archive, so the archive's path is the one looked up.
  const std::string& path = first->zipPath.empty() ? first->path : first->zipPath;
  platform::ReadRefusal refusal;
  if (!platform::FindReadRefusal(path, refusal)) refusal.path = path;
  std::string sentence = "permission denied: " + refusal.path;
  // Three refused files give "and 2 more files", two give "and 1 more file".
  if (refused > 1) sentence += " and " + std::to_string(refused - 1) + (refused == 2 ? " more file" : " more files");
  if (refusal.owner.empty()) return sentence;
  return sentence + " " + Holders(refusal, refused > 1 ? "are" : "is");
}

}  // namespace tarv
