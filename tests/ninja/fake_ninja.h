#pragma once

// NinjaOne as the client meets it, on 127.0.0.1 without TLS: the token
// route, the device list and the custom-fields PATCH, each answering what the
// test sets and recording what it received.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/http_server.h"

namespace tarv::test {

struct NinjaCall {
  std::string method;
  std::string path;
  std::string pageSize;
  std::string body;
  std::string contentType;
  std::string authorization;
  std::string accept;
};

class FakeNinja {
 public:
  FakeNinja() {
    std::string error;
    EXPECT_TRUE(net::ListenHttp(
        0, false, [this](const net::HttpRequest& r) { return Answer(r); }, error))
        << error;
  }
  ~FakeNinja() { net::StopHttp(); }
  FakeNinja(const FakeNinja&) = delete;
  FakeNinja& operator=(const FakeNinja&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(net::ListeningPort()); }

  void SetToken(int status, std::string body) {
    std::lock_guard<std::mutex> hold(lock_);
    token_ = {status, std::move(body)};
  }
  void SetDevices(int status, std::string body) {
    std::lock_guard<std::mutex> hold(lock_);
    devices_ = {status, std::move(body)};
  }
  // The answer to the PATCH of one device; 204 without a body otherwise.
  void SetPatch(int64_t id, int status, std::string body) {
    std::lock_guard<std::mutex> hold(lock_);
    patches_["/v2/device/" + std::to_string(id) + "/custom-fields"] = {status, std::move(body)};
  }
  // Each token answer carries a new token: T1, T2, ...
  void IssueNumberedTokens() {
    std::lock_guard<std::mutex> hold(lock_);
    numbered_ = true;
  }
  // The device list and the PATCH answer 401 to this token, as NinjaOne does
  // to a token revoked before its time.
  void RefuseToken(std::string token) {
    std::lock_guard<std::mutex> hold(lock_);
    refused_.push_back("Bearer " + std::move(token));
  }
  std::vector<NinjaCall> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  std::vector<NinjaCall> CallsTo(const std::string& path) {
    std::vector<NinjaCall> found;
    for (NinjaCall& call : Calls()) {
      if (call.path == path) found.push_back(std::move(call));
    }
    return found;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }

 private:
  net::HttpResponse Answer(const net::HttpRequest& request) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({request.method, request.path, request.Query("pageSize"), request.body,
                      request.Header("content-type"), request.Header("authorization"),
                      request.Header("accept")});
    std::pair<int, std::string> answer = {404, ""};
    const bool refused =
        std::find(refused_.begin(), refused_.end(), request.Header("authorization")) != refused_.end();
    if (request.method == "POST" && request.path == "/ws/oauth/token") {
      answer = token_;
      if (numbered_) {
        answer.second = R"({"access_token":"T)" + std::to_string(++issued_) + R"(","expires_in":3600})";
      }
    } else if (refused) {
      answer = {401, ""};
    } else if (request.method == "GET" && request.path == "/v2/devices") {
      answer = devices_;
    } else if (request.method == "PATCH") {
      auto found = patches_.find(request.path);
      answer = found != patches_.end() ? found->second : std::pair<int, std::string>{204, ""};
    }
    net::HttpResponse response = net::JsonResponse(answer.second);
    response.status = answer.first;
    return response;
  }

  std::mutex lock_;
  std::vector<NinjaCall> calls_;
  std::pair<int, std::string> token_ = {200, R"({"access_token":"T1","expires_in":3600})"};
  std::pair<int, std::string> devices_ = {200, "[]"};
  std::map<std::string, std::pair<int, std::string>> patches_;
  bool numbered_ = false;
  int issued_ = 0;
  std::vector<std::string> refused_;
};

}  // namespace tarv::test
