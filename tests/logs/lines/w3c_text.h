/*
 * Builds one string of log lines from a seeded random sequence. MakeW3cText makes a fresh
 * W3cTextMaker, whose Make writes the header and then, per turn, a new directive, a comment, an
 * empty line or a data line. DataLine writes a value for each column of the directive in force, so
 * text and columns have to change together. Each draw moves the one shared state, so adding,
 * removing or reordering a draw changes the text that follows for the same seed.
 */
#pragma once

// Generated W3C log text for the parser and scanner tests: several "#Fields:"
// sets, absent ("-") and empty values, numbers past their caps, bad lines,
// comments, empty lines, CRLF, long lines and an optional missing final line
// end. Deterministic for a seed.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::test {

struct W3cTextOptions {
  uint64_t seed = 1;
  // Each turn of the loop uses up one of these, directives and empty lines included.
  size_t lines = 2000;         // data and comment lines after the first header
  unsigned crlfPercent = 30;   // lines ended by CRLF instead of LF
  unsigned badPercent = 3;     // damaged data lines
  unsigned switchPercent = 1;  // a new "#Fields:" set before a line
  size_t longLineEvery = 0;    // a line with a long user agent every n lines (0: none)
  size_t longLineBytes = 3000;
  bool finalNewline = true;
};

// The directives the generator switches between; the first one heads the text.
inline const std::vector<std::string>& W3cDirectives() {
  // The sets cover reordered columns, a date column given twice, tabs and doubled blanks between
  // names and a stray CR at the end. The last set has no time or status, so the oracle rejects
  // data lines written under it.
  static const std::vector<std::string> kDirectives = {
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
      "cs(Referer) sc-status sc-substatus sc-win32-status time-taken",
      "#Fields: date time s-sitename s-computername s-ip cs-method cs-uri-stem cs-uri-query s-port "
      "cs-username c-ip cs-version cs(User-Agent) cs(Referer) cs-host sc-status sc-substatus sc-win32-status "
      "sc-bytes cs-bytes time-taken X-Forwarded-For",
      "#Fields: date time c-ip s-computername s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status "
      "time-taken cs-version cs-host cs(User-Agent) cs(Referer)",
      "#Fields: sc-status time date x-custom OriginalIP cs-method cs-uri-stem date sc-bytes",
      "#Fields:  date\ttime  sc-status cs-uri-stem\r",
      "#Fields: date cs-uri-stem c-ip",
  };
  return kDirectives;
}

class W3cTextMaker {
 public:
  // The + 1 gives seed 0 a nonzero state; from 0 the shifts in Next would yield 0 for ever.
  explicit W3cTextMaker(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

  std::string Make(const W3cTextOptions& options) {
    std::string text = "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n";
    size_t directive = 0;
    std::vector<std::string> columns = Columns(W3cDirectives()[directive]);
    text += W3cDirectives()[directive] + "\r\n";
    for (size_t i = 0; i < options.lines; ++i) {
      const char* end = Percent(options.crlfPercent) ? "\r\n" : "\n";
      if (Percent(options.switchPercent)) {
        directive = Below(W3cDirectives().size());
        columns = Columns(W3cDirectives()[directive]);
        text += W3cDirectives()[directive];
        text += end;
        continue;
      }
      switch (Below(60)) {
        case 0:
          text += "#Date: 2024-01-15 00:00:00";
          break;
        case 1:
          // With a CRLF end the second choice yields "\r\r" before the LF, which is not an empty
          // line: after one CR is removed, the other is left as a damaged data line.
          text += Below(2) ? "" : "\r";
          break;
        case 2:
          // Starts like a directive but stops short of "#Fields:", so it has to pass as a comment.
          text += "#Fie";
          break;
        default: {
          // With longLineEvery 10 this picks i = 9, 19 and so on. The length shows only if the
          // turn writes a data line and the columns include cs(User-Agent).
          bool longLine =
              options.longLineEvery != 0 && i % options.longLineEvery == options.longLineEvery - 1;
          text += DataLine(columns, Percent(options.badPercent), longLine ? options.longLineBytes : 0);
        }
      }
      text += end;
    }
    if (!options.finalNewline) {
      // An extra line beyond options.lines; it has no line end, so the oracle stops before it.
      text += DataLine(columns, false, 0);
    }
    return text;
  }

 private:
  static std::vector<std::string> Columns(const std::string& directive) {
    std::vector<std::string> columns;
    std::string token;
    // Starts after the 8 characters of "#Fields:" and runs one step past the end, where a made-up
    // blank pushes the last name.
    for (size_t i = 8; i <= directive.size(); ++i) {
      char c = i < directive.size() ? directive[i] : ' ';
      if (c == ' ' || c == '\t' || c == '\r') {
        if (!token.empty()) columns.push_back(token);
        token.clear();
      } else {
        token += c;
      }
    }
    return columns;
  }

  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool Percent(unsigned p) { return Below(100) < p; }
  // Repeating a value in the list raises its share: "200" fills 3 of the 10 status places.
  template <size_t N>
  const char* Pick(const char* const (&values)[N]) {
    return values[Below(N)];
  }

  std::string Two(size_t value) {
    char text[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), 0};
    return text;
  }

  std::string Value(const std::string& column, bool bad, size_t longBytes) {
    if (column == "date") {
      // A bad line damages this value only half the time, so a line drawn as bad can still be a
      // valid record.
      if (bad && Below(2)) return Pick({"2024-01-1", "2024-01-155", "20240115xx", "----------"});
      return "2024-01-" + Two(14 + Below(3));
    }
    if (column == "time") {
      if (bad && Below(2)) return Pick({"24:00:00", "12:60:00", "12:00:60", "1:00:00", "12-00-0/"});
      return Two(Below(24)) + ":" + Two(Below(60)) + ":" + Two(Below(60));
    }
    if (column == "sc-status") {
      if (bad && Below(2)) return Pick({"2000", "20", "-", "2x0", "/00"});
      return Pick({"200", "200", "200", "304", "404", "500", "301", "403", "201", "999"});
    }
    if (column == "sc-substatus" || column == "sc-win32-status" || column == "s-port" ||
        column == "sc-bytes" || column == "cs-bytes") {
      return Pick({"0", "0", "2", "-", "443", "80", "99999", "70000", "4294967295",
                   "1234567890123456789012345", "12abc", "", "64"});
    }
    if (column == "time-taken") {
      return Pick(
          {"15", "15.5", "15.49", "15.", "0", "-", "1234", "3.0112", "x", "99999999999999999999", "7.9"});
    }
    if (column == "cs-method")
      return Pick(
          {"GET", "GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "PATCH", "get", "PROPFIND", "-"});
    if (column == "cs-uri-stem") {
      return Pick(
          {"/", "/index.html", "/api/orders", "/css/site.css", "/wp-login.php", "-", "/a+b", "/%E2%9C%93"});
    }
    if (column == "cs-uri-query") return Pick({"-", "a=1", "?a=1", "?", "v=3&x=%20", "q=select+1", ""});
    if (column == "c-ip" || column == "s-ip") {
      return Pick({"10.0.0.5", "203.0.113.9", "198.51.100.20", "::1", "2001:db8::7", "-", "192.0.2.66"});
    }
    if (column == "X-Forwarded-For" || column == "OriginalIP") {
      return Pick({"-", "+10.0.0.1,+10.0.0.2", "10.1.2.3", "++", "+,", "203.0.113.77,10.0.0.1", "-"});
    }
    if (column == "cs(User-Agent)") {
      if (longBytes != 0) return "Mozilla/5.0+(" + std::string(longBytes, 'L') + ")";
      return Pick({"Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)", "curl/8.4.0", "-", "okhttp/4.9.0",
                   "python-requests/2.31.0"});
    }
    if (column == "cs(Referer)") return Pick({"-", "https://www.example.test/", "http://localhost:5000/"});
    if (column == "cs-username") return Pick({"-", "CORP\\alice", "bob", "-"});
    if (column == "cs-host") return Pick({"www.example.test", "localhost:5000", "-"});
    if (column == "cs-version") return Pick({"HTTP/1.1", "HTTP/2", "-"});
    if (column == "s-sitename") return Pick({"W3SVC1", "W3SVC2"});
    if (column == "s-computername") return Pick({"WEB01", "WEB02", "-"});
    return Pick({"x", "-", "", "anything"});
  }

  std::string DataLine(const std::vector<std::string>& columns, bool bad, size_t longBytes) {
    if (bad && Below(4) == 0) return Pick({"garbage", "  ", "a b c d e f g h", "2024-01-15"});
    std::string line;
    size_t count = columns.size();
    // Cuts the line to between 0 and all of its columns.
    if (bad && Below(2)) count = Below(count + 1);
    for (size_t c = 0; c < count; ++c) {
      if (c != 0) line += ' ';
      line += Value(columns[c], bad, longBytes);
    }
    // On a cut line these tokens fall into the columns that were left out; on a whole line they
    // lie past the last one.
    if (Below(20) == 0) line += " extra -  trailing";
    return line;
  }

  uint64_t state_;
};

inline std::string MakeW3cText(const W3cTextOptions& options) {
  return W3cTextMaker(options.seed).Make(options);
}

}  // namespace tarv::test
