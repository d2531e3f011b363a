/*
 * Keeps a process-wide table from path to body check, shared by all threads under one mutex.
 * Installing a check replaces the earlier one for that exact path, and looking one up hands out a
 * copy.
 */
#include "net/body_files.h"

#include <mutex>
#include <unordered_map>

namespace tarv::net {
namespace {

// Guards `checks`; both functions hold it for their whole body.
std::mutex checksLock;
std::unordered_map<std::string, BodyFileCheck> checks;

}  // namespace

void SetPathBodyFile(const std::string& path, BodyFileCheck check) {
  std::lock_guard<std::mutex> hold(checksLock);
  if (check) {
    checks[path] = std::move(check);
  } else {
    checks.erase(path);
  }
}

BodyFileCheck BodyFileCheckFor(const std::string& path) {
  std::lock_guard<std::mutex> hold(checksLock);
  const auto found = checks.find(path);
  // The copy lets the caller run the check after the lock is released, so a check may itself call
  // SetPathBodyFile without deadlock, and a removal meanwhile does not destroy the function being
  // run.
  return found == checks.end() ? BodyFileCheck() : found->second;
}

}  // namespace tarv::net
