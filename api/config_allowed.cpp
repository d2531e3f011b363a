/*
 * Keeps one permission flag per thread, false until it is set, so SetConfigAllowed has to run on
 * the answering thread before a document is written.
 */
#include "api/config_allowed.h"

#include "config/registry.h"
#include "core/json_writer.h"

namespace tarv::net {

namespace {
thread_local bool configAllowed = false;
}  // namespace

bool ConfigAllowed() { return configAllowed; }

void SetConfigAllowed(bool allowed) { configAllowed = allowed; }

void WriteConfigAccess(JsonWriter& writer) {
  const bool allowed = ConfigAllowed();
  writer.KeyBool("writable", allowed && CanWriteSettings());
  if (!allowed) writer.KeyBool("remoteLocked", true);
}

}  // namespace tarv::net
