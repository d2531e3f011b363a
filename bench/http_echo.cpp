// Serves the real HTTP server core on 127.0.0.1:PORT (plain, or TLS with the
// machine certificate) with a handler that answers every request with its
// method, path, query and body as JSON, after sleeping ?sleep=MS milliseconds.
// For benchmarks and outside checks:
//   http_echo PORT [--tls] [--limit NAME=VALUE]...
// NAME is one of the server's limits (maxConnections, headDeadlineMillis, ...),
// so that a check can shorten them. It prints the port (and with TLS the
// certificate's thumbprint) and serves until it is ended.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_writer.h"
#include "core/text.h"
#include "net/http_server.h"
#include "net/tls_state.h"

namespace {

tarv::net::HttpResponse Echo(const tarv::net::HttpRequest& request) {
  // ?sleep=MS keeps a handler thread busy, as a long analysis does.
  if (uint32_t millis = 0; tarv::ParseUIntInRange(request.Query("sleep").c_str(), 1, 60000, millis)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
  }
  std::vector<std::pair<std::string, std::string>> query(request.query.begin(), request.query.end());
  std::sort(query.begin(), query.end());
  tarv::JsonWriter w;
  w.BeginObject(true);
  w.KeyString("method", request.method).KeyString("path", request.path);
  w.Key("query").BeginObject(true);
  for (const auto& [name, value] : query) w.KeyString(name, value);
  w.EndObject();
  w.KeyString("body", request.body);
  w.EndObject();
  return tarv::net::JsonResponse(w.TakeText());
}

// Sets one limit from NAME=VALUE; false for an unknown name or a bad value.
bool SetLimit(std::string_view setting, tarv::net::HttpLimits& limits) {
  size_t equals = setting.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view name = setting.substr(0, equals);
  uint32_t value = 0;
  if (!tarv::ParseUIntInRange(std::string(setting.substr(equals + 1)).c_str(), 1, 2147483647, value))
    return false;
  const std::pair<std::string_view, int*> fields[] = {
      {"maxConnections", &limits.maxConnections},
      {"maxConnectionsPerAddress", &limits.maxConnectionsPerAddress},
      {"handlerThreads", &limits.handlerThreads},
      {"handshakeThreads", &limits.handshakeThreads},
      {"receiveIdleMillis", &limits.receiveIdleMillis},
      {"sendIdleMillis", &limits.sendIdleMillis},
      {"headDeadlineMillis", &limits.headDeadlineMillis},
      {"bodyDeadlineMillis", &limits.bodyDeadlineMillis},
      {"minimumBytesPerSecond", &limits.minimumBytesPerSecond},
  };
  if (name == "maxParkedBytes") {
    limits.maxParkedBytes = value;
    return true;
  }
  for (const auto& [field, target] : fields) {
    if (field == name) {
      *target = static_cast<int>(value);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t port = 0;
  bool tls = false;
  tarv::net::HttpLimits limits;
  bool usable = argc >= 2 && tarv::ParseUIntInRange(argv[1], 0, 65535, port);
  for (int i = 2; usable && i < argc; ++i) {
    if (std::strcmp(argv[i], "--tls") == 0) {
      tls = true;
    } else {
      usable = std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc && SetLimit(argv[++i], limits);
    }
  }
  if (!usable) {
    std::fprintf(stderr, "usage: http_echo PORT [--tls] [--limit NAME=VALUE]...\n");
    return 2;
  }
  tarv::net::SetHttpLimits(limits);
  std::string error;
  if (tls) {
    if (!tarv::net::StartTls(error)) {
      std::fprintf(stderr, "http_echo: %s\n", error.c_str());
      return 1;
    }
    tarv::net::SetTlsActive(true);
  }
  if (!tarv::net::ListenHttp(static_cast<int>(port), false, Echo, error)) {
    std::fprintf(stderr, "http_echo: %s\n", error.c_str());
    return 1;
  }
  std::printf("port %d\n", tarv::net::ListeningPort());
  if (tls) std::printf("thumbprint %s\n", tarv::net::ServerThumbprint().c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
