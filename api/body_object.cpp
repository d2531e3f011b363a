/*
 * Accepts a request body only as a JSON object; the parser's message is dropped.
 */
#include "api/body_object.h"

namespace tarv::net {

bool ParseBodyObject(const std::string& body, JsonValue& object) {
  std::string error;
  return !body.empty() && ParseJson(body, object, error, false) && object.IsObject();
}

}  // namespace tarv::net
