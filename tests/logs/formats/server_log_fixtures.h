#pragma once

// The logs that real nginx and Apache servers wrote for a fixed list of
// requests (scripts/make-server-log-fixtures), the list itself
// (requests.tsv), and what a parsed line of each log must hold for the request
// that made it, given how each server writes what it was sent.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "logs/scan.h"
#include "tests/logs/formats/line_parser_harness.h"
#include "tests/support/test_support.h"

namespace tarv::test {

// One row of requests.tsv; an empty text is a header that was not sent.
struct SentRequest {
  std::string method;
  std::string uri;
  int status = 0;
  std::string userAgent;
  std::string referer;
  std::string user;
  std::string forwardedFor;
  std::string host;
  std::string version;
};

// Undoes the escapes of requests.tsv: \\, \t and \xHH.
inline std::string DecodeManifestField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
    } else if (text[i + 1] == 't') {
      out.push_back('\t');
      ++i;
    } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i + 1]);
      ++i;
    }
  }
  return out;
}

inline std::vector<SentRequest> ReadSentRequests(const std::string& folder) {
  std::vector<SentRequest> requests;
  std::vector<std::string> lines = SplitLines(ReadFile(TestData(folder + "/requests.tsv")));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
      size_t tab = lines[i].find('\t', start);
      cells.push_back(DecodeManifestField(std::string_view(lines[i]).substr(start, tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    EXPECT_EQ(cells.size(), 9u) << lines[i];
    cells.resize(9);
    requests.push_back(SentRequest{cells[0], cells[1], std::stoi(cells[2]), cells[3], cells[4], cells[5],
                                   cells[6], cells[7], cells[8]});
  }
  return requests;
}

// How a log writes the bytes of a value it was sent.
enum class Escaping {
  kNginx,      // '"', '\' and bytes outside printable ASCII as \xHH
  kNginxJson,  // escape=json: \" and \\, control bytes escaped, the rest raw
  kApache,     // \" and \\, \t, other bytes outside printable ASCII as \xhh
};

inline std::string Escape(std::string_view value, Escaping escaping) {
  std::string out;
  char hex[8];
  for (char c : value) {
    unsigned char b = static_cast<unsigned char>(c);
    bool printable = b >= 0x20 && b < 0x7F;
    if (c == '"' || c == '\\') {
      if (escaping == Escaping::kNginx) {
        std::snprintf(hex, sizeof(hex), "\\x%02X", b);
        out += hex;
      } else {
        out.push_back('\\');
        out.push_back(c);
      }
    } else if (c == '\t' && escaping != Escaping::kNginx) {
      out += "\\t";
    } else if (escaping == Escaping::kNginxJson && b < 0x20) {
      std::snprintf(hex, sizeof(hex), "\\u%04x", b);
      out += hex;
    } else if (!printable && escaping != Escaping::kNginxJson) {
      std::snprintf(hex, sizeof(hex), escaping == Escaping::kNginx ? "\\x%02X" : "\\x%02x", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// What a log carries beside the status and the time.
struct LogShape {
  Escaping escaping;
  bool apache = false;
  bool agentAndReferer = false;  // the quoted referer and user agent
  bool user = true;              // remote_user / %u
  bool forwardedFor = false;     // the client comes from X-Forwarded-For
  bool requestLine = true;       // false: method and URI in their own values
  bool timeTaken = false;
};

inline std::string_view Before(std::string_view text, char c) { return text.substr(0, text.find(c)); }

// Checks the record parsed from the line a server wrote for `sent`.
inline void ExpectRecordOfRequest(const LogRecord& record, const SentRequest& sent, const LogShape& shape,
                                  const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(record.status, sent.status);
  EXPECT_TRUE(Has(record, kFieldDate) && Has(record, kFieldTime) && Has(record, kFieldStatus));
  EXPECT_GE(record.date, 20240101);
  EXPECT_LT(record.time, 86400);

  // A request the server refused as malformed (400) was logged before its
  // headers were read.
  const bool refused = sent.status == 400;
  std::string method = sent.method;
  std::string url = sent.uri;
  std::string version = sent.version;
  if (refused && shape.apache) {
    // Apache logs such a request line from its first three words.
    std::vector<std::string> words;
    std::string line = sent.method + " " + sent.uri + " " + sent.version;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    url = words.at(1) + " " + words.at(2);
    version.clear();
  }
  if (!shape.requestLine && refused) {
    // nginx leaves $request_method and $request_uri empty for it.
    method.clear();
    url.clear();
    version.clear();
  }
  const std::string logged = Escape(url, shape.escaping);
  const size_t question = logged.find('?');
  const std::string stem = logged.substr(0, question);
  const std::string query = question == std::string::npos ? "" : logged.substr(question + 1);

  if (method.empty()) {
    EXPECT_EQ(record.method, kMethodOther);
    EXPECT_FALSE(Has(record, kFieldMethod));
  } else {
    int expected = kMethodOther;
    for (int m = 0; m < kMethodOther; ++m) {
      if (method == kMethodNames[m]) expected = m;
    }
    EXPECT_EQ(record.method, expected);
    EXPECT_TRUE(Has(record, kFieldMethod));
  }
  EXPECT_EQ(Text(record.uriStem), stem);
  EXPECT_EQ(Has(record, kFieldUriStem), !stem.empty());
  EXPECT_EQ(Text(record.uriQuery), query);
  EXPECT_EQ(Has(record, kFieldUriQuery), !query.empty());
  if (shape.requestLine) {
    EXPECT_EQ(Text(record.protocolVersion), version);
  }

  auto expectText = [&](Slice value, int field, const std::string& sentValue, bool carried) {
    std::string expected = carried && !refused ? Escape(sentValue, shape.escaping) : "";
    EXPECT_EQ(Text(value), expected) << "field " << field;
    EXPECT_EQ(Has(record, field), !expected.empty()) << "field " << field;
  };
  expectText(record.userAgent, kFieldUserAgent, sent.userAgent, shape.agentAndReferer);
  expectText(record.referer, kFieldReferer, sent.referer, shape.agentAndReferer);
  if (shape.user) expectText(record.userName, kFieldUserName, sent.user, true);

  EXPECT_EQ(Text(record.clientIp), "127.0.0.1");
  std::string client = "127.0.0.1";
  if (shape.forwardedFor && !refused && !sent.forwardedFor.empty()) {
    client = std::string(Before(sent.forwardedFor, ','));
  }
  EXPECT_EQ(Text(record.client), client);
  EXPECT_NE(record.clientHash, 0u);
  if (shape.timeTaken) {
    EXPECT_TRUE(record.hasTimeTaken);
  }
}

// Parses every line of a server's log and checks it against the request that
// made it, in order; returns the records (their slices point into `lines`).
inline std::vector<LogRecord> ExpectLogMatchesRequests(LineParserHarness& harness, const std::string& folder,
                                                       const std::string& file,
                                                       const std::vector<std::string>& lines,
                                                       const LogShape& shape) {
  std::vector<SentRequest> sent = ReadSentRequests(folder);
  EXPECT_EQ(lines.size(), sent.size()) << file;
  std::vector<LogRecord> records;
  for (size_t i = 0; i < lines.size() && i < sent.size(); ++i) {
    std::optional<LogRecord> record = harness.Parse(lines[i], 0);
    if (!record) {
      ADD_FAILURE() << file << ":" << i + 1 << " rejected: " << lines[i];
      continue;
    }
    EXPECT_EQ(record->lineNumber, i + 1);
    EXPECT_EQ(record->line.data, lines[i].data());
    ExpectRecordOfRequest(*record, sent[i], shape, file + ":" + std::to_string(i + 1));
    records.push_back(*record);
  }
  EXPECT_EQ(harness.analysis().badLines, 0u) << file;
  return records;
}

}  // namespace tarv::test
