/*
 * Checks the query language from text to selection with tables of cases. ParseQuery compiles a
 * text into terms, and Describe prints them in one line, so that a row can state the expected form
 * or the error sentence. MatchQuery then applies compiled terms to records, such as the four of
 * the QueryMatch fixture, whose Selected returns the names of the matches. ParseTimeBound and
 * ParseDuration are tested apart, the first against a fixed clock, as a time without a date means
 * today.
 */
#include "logs/query/query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "core/civil.h"
#include "core/json_writer.h"
#include "platform/clock.h"

namespace tarv {
namespace {

// The compiled form in one line, so that a table can state it: kind, then only
// what differs from a fresh term.
std::string Describe(const Query& query) {
  // Kinds are printed as numbers, so the tables below change if the kinds are renumbered. Terms
  // are joined by " | ", as in "17 values=a | 17 values=b".
  std::string text;
  for (const QueryTerm& term : query.terms) {
    if (!text.empty()) text += " | ";
    if (term.negated) text += "-";
    text += std::to_string(term.kind);
    if (term.inclusive) text += " incl";
    if (!term.values.empty()) {
      text += " values=";
      for (size_t i = 0; i < term.values.size(); ++i) text += (i ? "," : "") + term.values[i];
    }
    for (const QueryNetwork& network : term.networks) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, " net=%08x/%08x", network.address, network.mask);
      text += buffer;
    }
    for (int64_t number : term.numbers) text += " n=" + std::to_string(number);
    // A time-taken bound of 0 prints nothing, so this text cannot tell it from an unset one;
    // ReadsTimeTakenInMilliseconds reads the member itself, zeros included.
    if (term.timeTaken) text += " ms=" + std::to_string(term.timeTaken);
    if (term.date) text += " date=" + std::to_string(term.date);
    // Unset is -1 here, not 0, because 0 is midnight: "from:00:00" prints "from=0".
    if (term.fromTime != -1) text += " from=" + std::to_string(term.fromTime);
    if (term.toTime != -1) text += " to=" + std::to_string(term.toTime);
  }
  return text;
}

std::string Compile(const std::string& text) {
  Query query;
  std::string error;
  // The prefix keeps a refusal apart from any compiled form, so one table column can hold either.
  if (!ParseQuery(text, query, error)) return "error: " + error;
  // The query keeps its text as typed, though the terms hold lower-cased values.
  EXPECT_EQ(query.text, text);
  return Describe(query);
}

// One comparison yields a kind and a strictness: "status>=500" is kind 1 with incl, "status>0999"
// kind 1 without and "status<400" kind 2. An end without seconds covers its whole minute, so
// "to:07:00" is 7 * 3600 + 59 = 25259 while "from:07:00" is 25200. Aliases such as url, uri and
// path share one kind.
TEST(ParseQuery, CompilesEveryKindOfTerm) {
  struct Case {
    std::string query;
    std::string compiled;
  } cases[] = {
      // Value lists: split at commas, lower-cased, empty pieces dropped.
      {"status:5XX", "0 values=5xx"},
      {"Status:500,,50x", "0 values=500,50x"},
      {"status>=500", "1 incl n=500"},
      {"status>0999", "1 n=999"},
      {"STATUS<400", "2 n=400"},
      {"sub:19,0", "3 n=19 n=0"},
      {"substatus:007", "3 n=7"},
      {"win32:64", "4 n=64"},
      {"URL:/X,,/y", "5 values=/x,/y"},
      {"uri:/a path:/b*", "5 values=/a | 5 values=/b*"},
      {"query:Token=*", "6 values=token=*"},
      {"client:Proxy,10.0.0.1", "7 values=proxy,10.0.0.1"},
      {"user:CORP\\Alice", "8 values=corp\\alice"},
      {"method:GET,propfind", "9 values=get,propfind"},
      {"host:*.Example.com", "10 values=*.example.com"},
      {"ua:Bot agent:*bot*", "11 values=bot | 11 values=*bot*"},
      {"ref:a referer:b referrer:c", "12 values=a | 12 values=b | 12 values=c"},
      {"time>2", "13 ms=2"},
      {"time<=1M", "14 incl ms=60000"},
      {"from:07:00", "15 from=25200"},
      {"to:07:00", "16 to=25259"},
      {"text:A,B", "17 values=a,b"},
      {"Timeout", "17 values=timeout"},
      // Words that only look like keys are free text; so are a time of day, an
      // address after its scheme and the start of an IPv6 address.
      {"url=x:y", "17 values=url=x:y"},
      {"10:00:00", "17 values=10:00:00"},
      {"2001:DB8::1", "17 values=2001:db8::1"},
      {"ip:2001:db8:", "7 values=2001:db8:"},
      {":abc", "17 values=:abc"},
      {"c-ip>3", "17 values=c-ip>3"},
      {"status=500", "17 values=status=500"},
      {"http://x/y", "17 values=http://x/y"},
      // Negation, lone dashes and quotes.
      {"-status:404", "-0 values=404"},
      {"-time>1s", "-13 ms=1000"},
      {"--x", "-17 values=-x"},
      {"- x -", "17 values=- | 17 values=x | 17 values=-"},
      {"\"Two Words\"", "17 values=two words"},
      {"-\"url>3 x\"",
       "error: url takes a value after a colon, such as url:value; only time and status "
       "compare with > or <"},
      {"\"url:x\" \"time>2h\"", "17 values=url:x | 17 values=time>2h"},
      {"a\"b c\"d", "17 values=ab cd"},
      {"url:\"/a b\"", "5 values=/a b"},
      {"\"unclosed phrase", "17 values=unclosed phrase"},
      {"\"\" x -\"\"  y", "17 values=x | 17 values=y"},
      {"  a   b  ", "17 values=a | 17 values=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.query), c.compiled) << c.query;
}

TEST(ParseQuery, ReadsNetworks) {
  struct Case {
    std::string query;
    std::string compiled;
  } cases[] = {
      {"client:10.1.2.3/16", "7 net=0a010000/ffff0000"},
      {"ip:0.0.0.0/0", "7 net=00000000/00000000"},
      {"ip:255.255.255.255/0", "7 net=00000000/00000000"},
      {"c-ip:1.2.3.4/32", "7 net=01020304/ffffffff"},
      {"client:10.1.2.3/031", "7 net=0a010202/fffffffe"},
      {"client:10.0.0.0/8,proxy/1,10.0.0.1", "7 values=proxy/1,10.0.0.1 net=0a000000/ff000000"},
      // Not a dotted IPv4 address before the slash: a plain pattern.
      {"client:256.1.1.1/8", "7 values=256.1.1.1/8"},
      {"client:1.2.3/8", "7 values=1.2.3/8"},
      {"client:1.2.3.4.5/8", "7 values=1.2.3.4.5/8"},
      {"client:1..3.4/8", "7 values=1..3.4/8"},
      {"client:0001.2.3.4/8", "7 values=0001.2.3.4/8"},
      {"client:*/8", "7 values=*/8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.query), c.compiled) << c.query;
}

// A bare number is milliseconds. Halves round up: 2.5 gives 3, and 0.0005s is 0.5 ms and gives 1,
// while 0.00049s gives 0. Values too large end at UINT64_MAX instead of wrapping, so
// 18446744073709551614.5 rounds up into the last value and 18446744073709551616 stays there.
TEST(ParseQuery, ReadsTimeTakenInMilliseconds) {
  struct Case {
    std::string value;
    uint64_t milliseconds;
  } cases[] = {
      {"1.5s", 1500},
      {"2", 2},
      {"2S", 2000},
      {"500ms", 500},
      {"1m", 60000},
      {"0.5m", 30000},
      {".5s", 500},
      {"5.s", 5000},
      {"1e3", 1000},
      {"1.5E-1s", 150},
      {"2.5", 3},
      {"2.4999", 2},
      {"0.0005s", 1},
      {"0.00049s", 0},
      {"0", 0},
      {"0000.0000", 0},
      {"1e+2ms", 100},
      {"1e30s", UINT64_MAX},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551615.5", UINT64_MAX},
      {"18446744073709551614.5", UINT64_MAX},
      {"18446744073709551616", UINT64_MAX},
      {"1e-999999999999999999999s", 0},
  };
  for (const Case& c : cases) {
    Query query;
    std::string error;
    // Asserted, not expected: the next line reads terms[0], which needs a parsed query.
    ASSERT_TRUE(ParseQuery("time>" + c.value, query, error)) << c.value << ": " << error;
    EXPECT_EQ(query.terms[0].timeTaken, c.milliseconds) << c.value;
  }
}

// A date is the number yyyymmdd, and a bound without a date or a time leaves that part unset. T, t
// and _ join the two. Seconds, when given, are exact: to:2026-09-12T07:00:00 ends at 25200,
// to:2026-09-12_07:00 at 25259. The day is checked against 31, not against its month, so
// 2026-02-31 passes as 20260231.
TEST(ParseQuery, ReadsTimesOfDayAndDates) {
  struct Case {
    std::string query;
    std::string compiled;
  } cases[] = {
      {"from:00:00", "15 from=0"},
      {"to:23:59:59", "16 to=86399"},
      {"to:23:59", "16 to=86399"},
      {"from:2026-09-12", "15 date=20260912"},
      {"to:2026-09-12", "16 date=20260912"},
      {"from:2026-09-12t07:00:05", "15 date=20260912 from=25205"},
      {"to:2026-09-12_07:00", "16 date=20260912 to=25259"},
      {"to:2026-09-12T07:00:00", "16 date=20260912 to=25200"},
      {"FROM:2026-02-31", "15 date=20260231"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.query), c.compiled) << c.query;
}

// The sentences are compared in full, and they quote the input in two ways: list values appear
// lower-cased ("5Y0" is shown as 5y0), while comparisons and times of day appear as typed
// ("Status>1000"). Field names are lower-cased where they open the sentence, so "To:23:60" is
// answered with "to takes".
TEST(ParseQuery, RefusesWithItsSentence) {
  const std::string when =
      " takes a time such as 07:00, a date such as 2026-09-12, or both: 2026-09-12T07:00, not: ";
  // Stands between two copies of the field name: "url>3" gives "url takes a value after a colon,
  // such as url:value" and so on.
  const std::string compare = " takes a value after a colon, such as ";
  const std::string compareEnd = ":value; only time and status compare with > or <";
  struct Case {
    std::string query;
    std::string error;
  } cases[] = {
      {"", "the query is empty"},
      {"    ", "the query is empty"},
      {"\"\"", "the query is empty"},
      {"-\"\" \"\"", "the query is empty"},
      {"url:", "no value after url:"},
      {"Foo:", "no value after foo:"},
      {"-text:", "no value after text:"},
      {"status:50", "status takes codes such as 500, 50x or 5xx, not: 50"},
      {"status:5000", "status takes codes such as 500, 50x or 5xx, not: 5000"},
      {"status:500,5Y0", "status takes codes such as 500, 50x or 5xx, not: 5y0"},
      {"Status>1000", "status needs a code such as status>=500 or status<400, not: Status>1000"},
      {"status>", "status needs a code such as status>=500 or status<400, not: status>"},
      {"status<=", "status needs a code such as status>=500 or status<400, not: status<="},
      {"status>=5a", "status needs a code such as status>=500 or status<400, not: status>=5a"},
      {"status>99999999999999999999999",
       "status needs a code such as status>=500 or status<400, not: "
       "status>99999999999999999999999"},
      {"time>2h", "time needs a duration such as time>2s or time<500ms, not: time>2h"},
      {"time>-1", "time needs a duration such as time>2s or time<500ms, not: time>-1"},
      {"Time>S", "time needs a duration such as time>2s or time<500ms, not: Time>S"},
      {"time<ms", "time needs a duration such as time>2s or time<500ms, not: time<ms"},
      {"time>=", "time needs a duration such as time>2s or time<500ms, not: time>="},
      {"time>1e", "time needs a duration such as time>2s or time<500ms, not: time>1e"},
      {"time>.", "time needs a duration such as time>2s or time<500ms, not: time>."},
      {"time>1.2.3", "time needs a duration such as time>2s or time<500ms, not: time>1.2.3"},
      {"time>inf", "time needs a duration such as time>2s or time<500ms, not: time>inf"},
      {"time>0x10", "time needs a duration such as time>2s or time<500ms, not: time>0x10"},
      {"sub:1a", "sub takes numbers, not: 1a"},
      {"SUBSTATUS:x", "substatus takes numbers, not: x"},
      {"win32:-5", "win32 takes numbers, not: -5"},
      {"client:10.0.0.0/33",
       "a network needs a prefix length from 0 to 32, such as 10.1.0.0/16, not: 10.0.0.0/33"},
      {"ip:10.0.0.0/", "a network needs a prefix length from 0 to 32, such as 10.1.0.0/16, not: 10.0.0.0/"},
      {"c-ip:10.0.0.0/1X",
       "a network needs a prefix length from 0 to 32, such as 10.1.0.0/16, not: 10.0.0.0/1x"},
      {"ip:10.0.0.0/16/8",
       "a network needs a prefix length from 0 to 32, such as 10.1.0.0/16, not: 10.0.0.0/16/8"},
      {"from:2026-09-12T07:00Z", "from" + when + "2026-09-12T07:00Z"},
      {"to:24:00", "to" + when + "24:00"},
      {"To:23:60", "to" + when + "23:60"},
      {"from:07:00:60", "from" + when + "07:00:60"},
      {"from:7:00", "from" + when + "7:00"},
      {"from:2026-13-01", "from" + when + "2026-13-01"},
      {"to:2026-09-32", "to" + when + "2026-09-32"},
      {"to:2026-09-00", "to" + when + "2026-09-00"},
      {"from:2026-09-12T", "from" + when + "2026-09-12T"},
      {"from:2026-09-12x07:00", "from" + when + "2026-09-12x07:00"},
      {"from:\"2026-09-12 07:00\"", "from" + when + "2026-09-12 07:00"},
      {"url>3", "url" + compare + "url" + compareEnd},
      {"url=x", "url" + compare + "url" + compareEnd},
      {"\"UA<x\"", "ua" + compare + "ua" + compareEnd},
      {"Referrer=x", "referrer" + compare + "referrer" + compareEnd},
      {"substatus>3", "substatus" + compare + "substatus" + compareEnd},
      {"sub=3", "sub" + compare + "sub" + compareEnd},
      {"\"url=x:y\"", "url" + compare + "url" + compareEnd},
      {"text>a", "text" + compare + "text" + compareEnd},
      // A field the query language does not have is named, with the ones it has.
      {"foo:Bar",
       "there is no field foo; the fields are status, sub, win32, url, path, query, user, method, host, ua, ref, "
       "client, from, to, time and text (text:\"foo:Bar\" searches for the words as written)"},
      {"-Stauts:500",
       "there is no field stauts; the fields are status, sub, win32, url, path, query, user, method, host, ua, "
       "ref, client, from, to, time and text (text:\"Stauts:500\" searches for the words as written)"},
      {"ip:2001:db8::/32",
       "an IPv6 network is not matched by its prefix length; write the start of its addresses instead, such as "
       "ip:2001:db8:, not: 2001:db8::/32"},
      {"client:10.0.0.0/8,FE80::/10",
       "an IPv6 network is not matched by its prefix length; write the start of its addresses instead, such as "
       "ip:2001:db8:, not: fe80::/10"},
  };
  // Compile adds the prefix, so a query accepted by mistake shows its compiled form in the
  // failure.
  for (const Case& c : cases) EXPECT_EQ(Compile(c.query), "error: " + c.error) << c.query;
}

TEST(ParseQuery, StopsAtTheFirstBadTerm) {
  Query query;
  std::string error;
  EXPECT_FALSE(ParseQuery("status:500 url: ua:bot", query, error));
  EXPECT_EQ(error, "no value after url:");
  // The term before the failure stays in the query and the one after it is not compiled, so a
  // caller has to go by the return value, not by whether terms is empty.
  EXPECT_EQ(Describe(query), "0 values=500");

  // A second compile into the same query starts afresh.
  EXPECT_TRUE(ParseQuery("ua:bot", query, error));
  EXPECT_EQ(Describe(query), "11 values=bot");
}

// Records whose slices point into strings kept alive by the fixture.
class QueryMatch : public ::testing::Test {
 protected:
  // Filled by position, so a new member has to be placed in each call of Add as well. line is a
  // text of its own and is not built from the other members.
  struct Row {
    std::string name;
    int32_t date, time, status, substatus, win32, method;
    int64_t timeTaken;  // -1: none
    std::string stem, query, clientIp, forwardedFor, client, agent, referer, user, host, line;
  };

  void SetUp() override {
    Add({"api", 20260912, 7 * 3600 + 30, 200, 0, 0, kMethodGet, 120, "/api/users", "id=5&Token=abc",
         "192.168.0.5", "10.1.200.3", "10.1.200.3", "Mozilla/5.0 (compatible; Googlebot/2.1)",
         "https://www.Example.com/start", "CORP\\alice", "shop.example.com",
         "2026-09-12 07:00:30 GET /api/users id=5&Token=abc Mozilla/5.0+(compatible;+Googlebot/2.1) 200 "
         "120"});
    Add({"login", 20260912, 9 * 3600 + 59, 500, 19, 13, kMethodPost, 2500, "/Account/Login", "", "10.2.3.4",
         "", "10.2.3.4", "curl/8.0", "", "", "SHOP.example.com",
         "2026-09-12 09:00:59 POST /Account/Login - 500 2500"});
    Add({"static", 20260913, 0, 404, 0, 2, kMethodOther, -1, "/apis/logo.png", "v=2", "fe80::1", "",
         "fe80::1", "bot-checker", "", "", "static.example.com",
         "2026-09-13 00:00:00 PROPFIND /apis/logo.png v=2 404"});
    Add({"bare", 20260911, 86399, 302, -1, -1, kMethodOther, -1, "", "", "", "", "", "", "", "", "",
         "2026-09-11 23:59:59 302"});
  }

  void Add(Row row) {
    // A deque does not move its elements when it grows at the end, so the slices taken below stay
    // valid; in a vector, growth would move the strings and leave slices of short ones dangling.
    // They must be taken from kept, as row has been moved from.
    const Row& kept = rows_.emplace_back(std::move(row));
    auto slice = [](const std::string& text) { return Slice{text.data(), text.size()}; };
    LogRecord record;
    record.date = kept.date;
    record.time = kept.time;
    record.status = kept.status;
    record.substatus = kept.substatus;
    record.win32Status = kept.win32;
    record.method = kept.method;
    // -1 becomes a cleared flag and a value of 0, so a term that read the value without the flag
    // would take the record for a very fast one.
    record.hasTimeTaken = kept.timeTaken >= 0;
    record.timeTaken = kept.timeTaken >= 0 ? static_cast<uint64_t>(kept.timeTaken) : 0;
    record.uriStem = slice(kept.stem);
    record.uriQuery = slice(kept.query);
    record.clientIp = slice(kept.clientIp);
    record.forwardedFor = slice(kept.forwardedFor);
    record.client = slice(kept.client);
    record.userAgent = slice(kept.agent);
    record.referer = slice(kept.referer);
    record.userName = slice(kept.user);
    record.host = slice(kept.host);
    record.line = slice(kept.line);
    records_.push_back(record);
  }

  // The names of the records the query selects, in record order.
  std::string Selected(const std::string& text, bool maskPersonal = false) {
    Query query;
    std::string error;
    if (!ParseQuery(text, query, error)) return "error: " + error;
    query.maskPersonal = maskPersonal;
    std::string names;
    for (size_t i = 0; i < records_.size(); ++i) {
      // rows_ and records_ are filled in step, so one index serves both. An empty result means
      // that no record matched, while a parse error comes back with its own prefix.
      if (MatchQuery(query, records_[i])) names += (names.empty() ? "" : " ") + rows_[i].name;
    }
    return names;
  }

  std::deque<Row> rows_;
  std::vector<LogRecord> records_;
};

TEST_F(QueryMatch, SelectsByEveryKindOfTerm) {
  struct Case {
    std::string query;
    std::string selected;
  } cases[] = {
      {"status:200", "api"},
      {"status:5XX", "login"},
      {"status:3xx,404", "static bare"},
      {"status:xx4", "static"},
      {"-status:404", "api login bare"},
      {"status>=500", "login"},
      {"status>500", ""},
      {"status<400", "api bare"},
      {"status<=302", "api bare"},
      {"sub:19", "login"},
      {"sub:0", "api static"},
      {"-sub:0", "login bare"},
      {"substatus:19,0", "api login static"},
      {"win32:2,13", "login static"},
      {"url:/api", "api static"},
      {"url:/API/users", "api"},
      {"url:/api/users/more", ""},
      {"url:*/login", "login"},
      {"url:/account/*", "login"},
      {"url:*.png", "static"},
      {"url:/*/users", "api"},
      {"url:*", "api login static bare"},
      {"url:/api,/account", "api login static"},
      {"query:id=5", "api"},
      {"query:id=*", "api"},
      // A term matches the line as a hit shows it, with its secret values
      // masked, so a search cannot confirm a guessed secret.
      {"query:token=abc", ""},
      {"query:*=abc", ""},
      {"-query:*=abc", "api login static bare"},
      {"abc", ""},
      {"token=", "api"},
      {"query:x*", ""},
      {"client:10.1.200.3", "api"},
      {"client:192.168.0.5", "api"},
      {"client:10.1.200", ""},
      {"client:10.*", "api login"},
      {"client:fe80::*", "static"},
      {"ip:10.1.0.0/16", "api"},
      {"c-ip:10.0.0.0/8", "api login"},
      {"client:0.0.0.0/0", "api login"},
      {"client:10.2.3.4/32", "login"},
      {"client:10.2.3.5/32", ""},
      // The client stands for the record: its proxy's c-ip is not tried when the client is an address.
      {"client:192.168.0.0/16", ""},
      {"client:192.168.0.0/16,fe80::1", "static"},
      {"client:proxy/1", ""},
      {"user:corp\\alice", "api"},
      {"user:alice", ""},
      {"user:*alice", "api"},
      {"method:get", "api"},
      {"method:POST,get", "api login"},
      {"method:other", "static bare"},
      {"method:propfind", ""},
      {"method:ge", ""},
      {"host:shop.example.com", "api login"},
      {"host:*.example.com", "api login static"},
      {"host:shop", ""},
      {"ua:bot", "api static"},
      {"agent:bot*", "static"},
      {"ua:*bot*", "api static"},
      {"-ua:*bot*", "login bare"},
      {"agent:GOOGLEBOT", "api"},
      {"ref:example.com", "api"},
      {"referer:https://*", "api"},
      {"referrer:start", "api"},
      {"time>100", "api login"},
      {"time>=2.5s", "login"},
      {"time>2.5s", ""},
      {"time<1s", "api"},
      {"time<=120ms", "api"},
      {"time<120ms", ""},
      {"-time>1s", "api static bare"},
      {"googlebot", "api"},
      {"\"get /API\"", "api"},
      {"text:/account/login -", "login"},
      {"2026-09-1", "api login static bare"},
      {"status:5xx url:/account -ua:*bot* time>=2s", "login"},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(c.query), c.selected) << c.query;
}

// With personal data masked, client and user terms match what a hit shows
// ("10.1.200.x", a pseudonym), so a search cannot confirm a guessed value.
TEST_F(QueryMatch, ClientAndUserTermsMatchTheMaskedFormUnderMasking) {
  // Computed and not written out, so the test holds whatever the pseudonym is, apart from the
  // user- prefix that the last row expects.
  const std::string pseudonym = MaskValue(MaskKind::User, "CORP\\alice");
  struct Case {
    std::string query;
    std::string selected;
  } cases[] = {
      {"client:10.1.200.3", ""},
      {"ip:10.2.3.4", ""},
      {"-client:10.2.3.4", "api login static bare"},
      {"client:10.1.200.x", "api"},
      {"client:10.1.200.*", "api"},
      {"client:192.168.0.x", "api"},
      {"client:fe80::1", ""},
      {"client:fe80::x", "static"},
      {"ip:10.1.200.0/24", "api"},
      {"ip:10.0.0.0/8", "api login"},
      {"ip:10.1.200.0/25", ""},
      {"ip:10.1.200.3/32", ""},
      {"ip:10.2.3.4/32", ""},
      {"user:corp\\alice", ""},
      {"user:*alice", ""},
      {"user:" + pseudonym, "api"},
      {"user:user-*", "api"},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(c.query, true), c.selected) << c.query;
  // Controls: without masking both terms find the record, so it is the masking that made them fail
  // above.
  EXPECT_EQ(Selected("ip:10.1.200.3"), "api");
  EXPECT_EQ(Selected("user:corp\\alice"), "api");
}

// Words of the line, too, must match it as a masked hit shows it.
TEST(QueryMatchMasked, WordsMatchTheLineWithItsPersonalValuesMasked) {
  const std::string line = "2026-12-01 09:00:00 GET /a - 203.0.113.7 alice 200 \"203.0.113.7, 10.0.0.1\"";
  LogRecord record;
  record.line = {line.data(), line.size()};
  // The lengths are written by hand and must follow the literals: 11 characters here and 21 for
  // the forwarded-for value.
  record.client = {"203.0.113.7", 11};
  record.forwardedFor = {"203.0.113.7, 10.0.0.1", 21};
  record.userName = {"alice", 5};
  struct Case {
    std::string query;
    // Rows give the masked result first, though the loop below checks the plain one first.
    // 203.0.113 matches both ways, as masking hides only the last part of the address.
    bool masked;
    bool plain;
  } cases[] = {
      {"203.0.113.7", false, true}, {"text:113.7", false, true}, {"alice", false, true},
      {"-alice", true, false},      {"10.0.0.1", false, true},   {"get /a", true, true},
      {"203.0.113", true, true},
  };
  for (const Case& c : cases) {
    Query query;
    std::string error;
    ASSERT_TRUE(ParseQuery(c.query, query, error)) << c.query;
    EXPECT_EQ(MatchQuery(query, record), c.plain) << c.query;
    // The same compiled query is matched again, so masking takes effect at match time and needs no
    // second parse.
    query.maskPersonal = true;
    EXPECT_EQ(MatchQuery(query, record), c.masked) << c.query;
  }
}

// Bounds include their own second: login at 09:00:59 is 32459, which is just what to:09:00
// reaches, 9 * 3600 + 59. With a date, date and time form one moment: from:2026-09-12T09:00
// selects static at 00:00:00 of the next day, although midnight comes before 09:00.
TEST_F(QueryMatch, SelectsByTimeOfDayAndDate) {
  struct Case {
    std::string query;
    std::string selected;
  } cases[] = {
      // A time alone applies to every day; an end without seconds reaches to the end of its minute.
      {"from:07:00 to:09:00", "api login"},
      {"to:07:00", "api static"},
      {"to:07:00:29", "static"},
      {"from:09:00:59", "login bare"},
      // The terms do not wrap midnight: each must hold on its own.
      {"from:22:00 to:02:00", ""},
      {"-from:22:00", "api login static"},
      {"from:2026-09-12", "api login static"},
      {"to:2026-09-12", "api login bare"},
      {"from:2026-09-12T09:00", "login static"},
      {"from:2026-09-12T09:01", "static"},
      {"to:2026-09-12T07:00", "api bare"},
      {"to:2026-09-12T07:00:29", "bare"},
      {"from:2026-09-12 to:2026-09-12", "api login"},
      {"from:2026-09-11T23:59:59 to:2026-09-13T00:00:00", "api login static bare"},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(c.query), c.selected) << c.query;
}

// The stems are /api/users, /Account/Login, /apis/logo.png and an empty one. A star takes any run
// of characters, slashes and nothing included, so * also matches the empty stem, and /api/users*
// the exact path. *s*s*s* finds nothing, as /api/users has only two; a matcher that used one s
// twice would select it.
TEST_F(QueryMatch, WildcardsInEveryPosition) {
  struct Case {
    std::string pattern;
    std::string selected;
  } cases[] = {
      {"*", "api login static bare"},
      {"**", "api login static bare"},
      {"/api/users*", "api"},
      {"/api/users**", "api"},
      {"*users", "api"},
      {"/a*s", "api"},
      {"/a*s*", "api static"},
      {"*ap*", "api static"},
      {"*s*s*", "api"},
      {"*s*s*s*", ""},
      {"/account/*login", "login"},
      {"/*/*/*", ""},
      {"*/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected("url:" + c.pattern), c.selected) << c.pattern;
}

TEST(QueryMatchStatus, CodesMatchDigitByDigit) {
  Query query;
  std::string error;
  ASSERT_TRUE(ParseQuery("status:5x0", query, error));
  std::vector<int32_t> matched;
  // Going through 0 to 999 also shows what must not match; 5x0 leaves only the middle digit free.
  for (int32_t status = 0; status <= 999; ++status) {
    LogRecord record;
    record.status = status;
    if (MatchQuery(query, record)) matched.push_back(status);
  }
  EXPECT_EQ(matched, (std::vector<int32_t>{500, 510, 520, 530, 540, 550, 560, 570, 580, 590}));

  // A record without a status reads as 000.
  ASSERT_TRUE(ParseQuery("status:0xx", query, error));
  EXPECT_TRUE(MatchQuery(query, LogRecord{}));
}

TEST(QueryMatchEmpty, AQueryWithoutTermsMatchesEverything) {
  // Terms can only narrow the selection, so a query without terms keeps the record. ParseQuery
  // refuses an empty text, so such a Query has to be built directly.
  EXPECT_TRUE(MatchQuery(Query{}, LogRecord{}));
  // A term whose value list came out empty selects nothing.
  Query query;
  std::string error;
  // A lone comma is a value, unlike the refused "url:", but it splits into two empty pieces that
  // are both dropped.
  ASSERT_TRUE(ParseQuery("url:,", query, error));
  EXPECT_FALSE(MatchQuery(query, LogRecord{}));
}

// A forwarded-for value that is no address leaves the network test to c-ip.
TEST(QueryMatchClient, NetworksFallBackToTheConnectingAddress) {
  LogRecord record;
  record.client = {"unknown", 7};
  record.clientIp = {"010.009.008.007", 15};
  struct Case {
    std::string query;
    bool matches;
  } cases[] = {
      {"client:10.9.0.0/16", true}, {"client:10.8.0.0/16", false}, {"client:unknown", true},
      {"client:UNKNOWN", true},     {"client:unk", false},         {"client:010.009.008.007", true},
  };
  for (const Case& c : cases) {
    Query query;
    std::string error;
    ASSERT_TRUE(ParseQuery(c.query, query, error)) << c.query;
    EXPECT_EQ(MatchQuery(query, record), c.matches) << c.query;
  }
}

// Only A-Z fold; other bytes, UTF-8 included, must be equal.
TEST(QueryMatchCase, FoldsAsciiOnly) {
  // A hex escape takes in as many hex digits as follow, so the character after it must not be one;
  // R, r and - end it here.
  std::string line = "GET /\xc3\x84RGER ok";
  LogRecord record;
  record.line = {line.data(), line.size()};
  // 8 bytes: two for the UTF-8 letter and six for -Agent.
  record.userAgent = {"\xc3\x9c-Agent", 8};
  struct Case {
    std::string query;
    bool matches;
  } cases[] = {
      {"\xc3\x84rger", true},   // the compiled word keeps its non-ASCII bytes
      {"\xc3\xa4rger", false},  // lower-case a-umlaut is another byte
      {"ua:\xc3\x9c-agent", true},
      {"ua:\xc3\xbc-agent", false},
  };
  for (const Case& c : cases) {
    Query query;
    std::string error;
    ASSERT_TRUE(ParseQuery(c.query, query, error)) << c.query;
    EXPECT_EQ(MatchQuery(query, record), c.matches) << c.query;
  }
}

class TimeReaders : public ::testing::Test {
 protected:
  // Now: 2026-09-12 15:30:00 UTC.
  void SetUp() override { platform::SetClockForTesting((kDay * 86400 + 15 * 3600 + 30 * 60) * 1000); }
  // Days since 1970-01-01. The clock is set in milliseconds, hence the seconds times 1000 in
  // SetUp.
  static constexpr int64_t kDay = DaysFromCivil(2026, 9, 12);
};

// The result is seconds since 1970-01-01 in UTC. isEnd moves a bound to the last second it names:
// 07:00 to 25259, a bare date to 86399, while 07:00:10 names its second and stays. A day past the
// month's end rolls over, so 2026-02-31 is 3 March. One Z or z may follow a text with a time.
TEST_F(TimeReaders, ParseTimeBound) {
  constexpr int64_t kMidnight = kDay * 86400;
  struct Case {
    std::string text;
    bool isEnd;
    int64_t seconds;
  } cases[] = {
      {"07:00", false, kMidnight + 25200},
      {"07:00", true, kMidnight + 25259},
      {"07:00:10", true, kMidnight + 25210},
      {"07:00z", false, kMidnight + 25200},
      {"2026-09-12", false, kMidnight},
      {"2026-09-12", true, kMidnight + 86399},
      {"2026-09-12T07:00Z", false, kMidnight + 25200},
      {"2026-09-12T07:00Z", true, kMidnight + 25259},
      {"2026-09-12t07:00:00z", true, kMidnight + 25200},
      {"2026-09-12_23:59:59", false, kMidnight + 86399},
      {"1970-01-01", false, 0},
      {"1969-12-31T23:59:59", false, -1},
      {"2026-02-31", false, DaysFromCivil(2026, 3, 3) * 86400},
      {"0000-01-01", false, DaysFromCivil(0, 1, 1) * 86400},
  };
  for (const Case& c : cases) {
    int64_t seconds = 0;
    EXPECT_TRUE(ParseTimeBound(c.text, c.isEnd, seconds)) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text << (c.isEnd ? " as end" : " as start");
  }

  for (const char* text : {"", "Z", "07:00ZZ", "07:00Zz", "2026-9-12", "2026-09-12T", "2026-09-12 07:00",
                           "2026-09-12T7:00", "24:00", "23:60", "07:00:60", "07:00:5", "2026-00-10",
                           "2026-02-32", "+2026-09-12", "2026-09-12T07:00+01:00", "now", "07-00"}) {
    // 42 is a mark: it must still be there after a refusal, as the reader writes its output only
    // on success.
    int64_t seconds = 42;
    EXPECT_FALSE(ParseTimeBound(text, false, seconds)) << text;
    EXPECT_FALSE(ParseTimeBound(text, true, seconds)) << text;
    EXPECT_EQ(seconds, 42) << text;
  }
}

TEST_F(TimeReaders, TodayBeforeTheEpochRoundsDown) {
  // One second before the epoch lies in day -1, which starts at -86400. A division rounding toward
  // zero would put it in day 0 and give 0.
  platform::SetClockForTesting(-1000);  // 1969-12-31 23:59:59
  int64_t seconds = 0;
  ASSERT_TRUE(ParseTimeBound("00:00", false, seconds));
  EXPECT_EQ(seconds, -86400);
}

// Accepted is a whole, positive number with one lower-case unit of s, m, h or d. The limit applies
// to the number before scaling: 315360000d is accepted, although 315360001s is refused.
TEST(ParseDuration, WholeUnits) {
  struct Case {
    std::string text;
    // 64 bits are needed: the largest row is 315360000 * 86400 = 27247104000000.
    int64_t seconds;
  } cases[] = {
      {"90m", 5400},
      {"1s", 1},
      {"2h", 7200},
      {"1d", 86400},
      {"00001m", 60},
      {"315360000s", 315360000},
      {"315360000d", int64_t{315360000} * 86400},
  };
  for (const Case& c : cases) {
    int64_t seconds = 0;
    EXPECT_TRUE(ParseDuration(c.text, seconds)) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
  }
  for (const char* text : {"", "s", "0s", "000m", "1w", "10D", "1.5h", "-1s", "+1s", " 1s", "1s ", "1",
                           "315360001s", "99999999999999999999999999s", "1ms"}) {
    int64_t seconds = 42;
    EXPECT_FALSE(ParseDuration(text, seconds)) << text;
    EXPECT_EQ(seconds, 42) << text;
  }
}

}  // namespace
}  // namespace tarv
