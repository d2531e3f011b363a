// Serves the real HTTP server core on 127.0.0.1:PORT (plain, or TLS with the
// machine certificate) with a handler that answers every request with its
// method, path, query and body as JSON. For benchmarks and outside checks:
//   http_echo PORT [--tls]
// It prints the port (and with TLS the certificate's thumbprint) and serves
// until it is ended.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_writer.h"
#include "core/text.h"
#include "net/http_server.h"
#include "net/tls_state.h"

namespace {

tarv::net::HttpResponse Echo(const tarv::net::HttpRequest& request) {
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

}  // namespace

int main(int argc, char** argv) {
  uint32_t port = 0;
  bool tls = argc == 3 && std::strcmp(argv[2], "--tls") == 0;
  if ((argc != 2 && !tls) || !tarv::ParseUIntInRange(argv[1], 0, 65535, port)) {
    std::fprintf(stderr, "usage: http_echo PORT [--tls]\n");
    return 2;
  }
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
