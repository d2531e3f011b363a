#pragma once

// Splitting an absolute http or https URL for the client.

#include <string>
#include <string_view>

namespace tarv::net {

struct UrlParts {
  bool secure = false;
  std::string host;  // without brackets for an IPv6 address
  int port = 0;      // the scheme's port when the URL names none
  std::string path;  // "/" when the URL has none
  std::string extra; // the query from "?" on, without any "#" fragment
};

// False for anything but an absolute http:// or https:// URL with a host of
// at most 255 bytes, a path of at most 4,095 and a query and fragment of at
// most 8,191; also for a port outside 1..65535 and for control bytes or
// blanks anywhere, which could otherwise change the request sent. A user name
// and password before "@" are dropped and never sent.
bool SplitUrl(std::string_view url, UrlParts& out);

}  // namespace tarv::net
