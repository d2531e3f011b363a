/*
 * Translates a W3C field id into the name that the report's own logs use for it. The server kind
 * is worked out from the context on each call; logs of neither nginx nor Apache keep the W3C name,
 * and for the rest a static table supplies the term.
 */
#include "report/field_terms.h"

#include "logs/formats/w3c_fields.h"
#include "report/advice/advice.h"

namespace tarv {
namespace {

// A term the server lacks is "" and not null, because FieldTerm reads its first character and
// builds a std::string from the pointer.
struct ServerTerm {
  const char* nginx;  // "" when nginx cannot log it
  const char* apache;
};

// Indexed by FieldId.
constexpr ServerTerm kServerTerms[kFieldCount] = {
    {"$time_local", "%t"},
    {"$time_local", "%t"},
    {"$server_name", "%v"},
    {"$hostname", ""},
    {"$server_addr", "%A"},
    {"$request_method", "%m"},
    {"$uri", "%U"},
    {"$args", "%q"},
    {"$server_port", "%p"},
    {"$remote_user", "%u"},
    {"$remote_addr", "%a"},
    {"$server_protocol", "%H"},
    {"$http_user_agent", "%{User-Agent}i"},
    {"$http_referer", "%{Referer}i"},
    {"$host", "%{Host}i"},
    {"$status", "%>s"},
    {"", ""},
    {"", ""},
    {"$body_bytes_sent", "%b"},
    {"$request_length", "%I"},
    {"$request_time", "%D"},
    {"$http_x_forwarded_for", "%{X-Forwarded-For}i"},
};

}  // namespace

bool NamesFieldsInServerTerms(const ReportContext& ctx) { return AccessLogServerOf(ctx) != AccessLogServer::None; }

std::string FieldTerm(const ReportContext& ctx, FieldId field) {
  const AccessLogServer server = AccessLogServerOf(ctx);
  if (server == AccessLogServer::None) return FieldName(field);
  const ServerTerm& term = kServerTerms[field];
  if (server == AccessLogServer::Nginx) return term.nginx;
  if (server == AccessLogServer::Apache) return term.apache;
  // When the format could be either server's but just one has a term, that term stands alone
  // without the " / ": the computer name gives "$hostname". When both are empty the result is
  // empty too.
  if (*term.nginx == '\0' || *term.apache == '\0') return *term.nginx != '\0' ? term.nginx : term.apache;
  return std::string(term.nginx) + " / " + term.apache;
}

}  // namespace tarv
