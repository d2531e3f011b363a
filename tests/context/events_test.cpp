#include "context/events.h"

#include <gtest/gtest.h>

#include "context/collection.h"
#include "context/event_xml.h"
#include "core/files.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// The arguments go into the text unescaped, so callers write entities such as &#xA; themselves.
// Attributes use single quotes, which lets the result stand inside a JSON string as it is.
std::string EventXml(const std::string& provider, int id, const std::string& time, const std::string& data,
                     int record = 1) {
  return "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider Name='" + provider +
         "' Guid='{x}'/><EventID Qualifiers='0'>" + std::to_string(id) + "</EventID><TimeCreated SystemTime='" +
         time + "'/><EventRecordID>" + std::to_string(record) + "</EventRecordID></System><EventData>" + data +
         "</EventData></Event>";
}

// A megabyte of ampersands without a ';' after them is copied as it is, in
// one pass (the bench measures the pass).
TEST(EventXml, AmpersandsWithoutSemicolonAreCopied) {
  const std::string run(1 << 20, '&');
  EXPECT_EQ(XmlUnescape(run), run);
  // Only the first entity has its semicolon. The &gt at the end has none and stays, even after a
  // million ampersands.
  EXPECT_EQ(XmlUnescape("&lt;" + run + "&gt"), "<" + run + "&gt");
}

TEST(EventXml, ReadersDecodeWhatTheyFind) {
  // Each entity is decoded once: &amp;lt; becomes &lt; and not <. Unknown names, an empty name and
  // a lone ampersand at the end stay as they are.
  EXPECT_EQ(XmlUnescape("a&amp;b&lt;&gt;&quot;&apos;&#65;&#x42;&unknown;&;&amp;lt;tail&"),
            "a&b<>\"'AB&unknown;&;&lt;tail&");
  // A code point above U+FFFF becomes one UTF-8 sequence of four bytes.
  EXPECT_EQ(XmlUnescape("&#x1F600;"), "\xF0\x9F\x98\x80");
  // Left as text: a surrogate half, zero, a number above U+10FFFF, and a capital X, which XML does
  // not allow here.
  EXPECT_EQ(XmlUnescape("&#xD800;&#0;&#x110000;&#X41;"), "&#xD800;&#0;&#x110000;&#X41;");
  EXPECT_EQ(XmlAttribute("<Provider Name = \"A&amp;B\" Guid='g'", "Name"), "A&B");
  // A value whose quote is never closed counts as missing.
  EXPECT_EQ(XmlAttribute("<TimeCreated SystemTime='open", "SystemTime"), "");
  // The whole attribute name has to match, so NameX is not taken for Name.
  EXPECT_EQ(XmlAttribute("<x NameX='1' Name='2'", "Name"), "2");
  EXPECT_EQ(XmlElementText("<EventIDs>9</EventIDs><EventID>5009</EventID>", "EventID"), "5009");
  // The first element decides, although it is empty; the one after it is not looked at.
  EXPECT_EQ(XmlElementText("<EventID /><EventID>1</EventID>", "EventID"), "");
  // Written without the space, the empty element is passed over and the next one is read.
  EXPECT_EQ(XmlElementText("<EventID/><EventID>1</EventID>", "EventID"), "1");
  EXPECT_EQ(XmlElementText("<EventID>1", "EventID"), "");
  // DataX is another element, an empty Data still gives a pair so that later items keep their
  // positions, and the last one is dropped because it is never closed.
  const auto items = XmlDataItems("<Data Name='A'>1&amp;2</Data><DataX>no</DataX><Data/><Data Name='B'>x");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], std::make_pair(std::string("A"), std::string("1&2")));
  EXPECT_EQ(items[1], std::make_pair(std::string(), std::string()));
}

TEST(EventXml, ParsesTheThreeSourcesByTheirRules) {
  const std::string t = "2026-03-07T10:20:30.1234567Z";
  const int64_t seconds = 1772878830;
  struct Case {
    std::string xml;
    bool kept;
    const char* kind;
    const char* pool;
    const char* source;
    std::string detail;
  };
  const std::string longText(500, 'x');
  // The line break in the pool name becomes one space. "Shop Injected: line" has 19 characters, so
  // 281 x follow up to the limit of 300.
  const std::string longPool = ("Shop Injected: line" + longText).substr(0, 300);
  // Rows with kept false cover other event ids, other programs and times that are incomplete or
  // not in the calendar, such as February 30. Application Error is read by position: item 0 is the
  // program in any letter case, item 3 the module and item 6 the exception, which may be absent.
  // The .NET Runtime text is taken from behind "Exception Info: " if that is there, and whole
  // otherwise. Rows point into longPool, so it has to outlive the table.
  const Case cases[] = {
      {EventXml("Microsoft-Windows-WAS", 5009, t, "<Data Name='AppPoolID'>DefaultAppPool</Data><Data Name='processId'>4242</Data>"),
       true, "workerTerminated", "DefaultAppPool", "WAS", "pid 4242"},
      {EventXml("Microsoft-Windows-WAS", 5002, t, "<Data Name='AppPoolID'>Shop</Data>"), true, "rapidFail", "Shop",
       "WAS", ""},
      {EventXml("Microsoft-Windows-WAS", 5117, t, ""), true, "recycle", "", "WAS", ""},
      {EventXml("Microsoft-Windows-WAS", 5003, t, ""), false, "", "", "", ""},
      {EventXml("Application Error", 1000, t,
                "<Data>W3WP.EXE</Data><Data>1</Data><Data>2</Data><Data>clr.dll</Data><Data>4</Data><Data>"
                "5</Data><Data>c0000005</Data>"),
       true, "appError", "", "Application Error", "module clr.dll, exception c0000005"},
      {EventXml("Application Error", 1000, t,
                "<Data>w3wp.exe</Data><Data>1</Data><Data>2</Data><Data>clr.dll</Data><Data>4</Data>"),
       true, "appError", "", "Application Error", "module clr.dll"},
      {EventXml("Application Error", 1000, t, "<Data>notepad.exe</Data>"), false, "", "", "", ""},
      {EventXml("Application Error", 1001, t, "<Data>w3wp.exe</Data>"), false, "", "", "", ""},
      {EventXml(".NET Runtime", 1026, t,
                "<Data>Application: w3wp.exe&#xD;&#xA;Exception Info: System.NullReferenceException&#xA;   at X</Data>"),
       true, "dotnetUnhandled", "", ".NET Runtime", "System.NullReferenceException    at X"},
      {EventXml(".NET Runtime", 1026, t, "<Data>Application: W3WP.exe</Data>"), false, "", "", "", ""},
      {EventXml(".NET Runtime", 1026, t, "<Data>w3wp.exe " + longText + "</Data>"), true, "dotnetUnhandled", "",
       ".NET Runtime", ("w3wp.exe " + longText).substr(0, 300)},
      {EventXml("Microsoft-Windows-WAS", 5009, "2026-03-07T10:20", ""), false, "", "", "", ""},
      {EventXml("Microsoft-Windows-WAS", 5009, "2026-13-07T10:20:30Z", ""), false, "", "", "", ""},
      {EventXml("Microsoft-Windows-WAS", 5009, "2026-03-07T99:99:99Z", ""), false, "", "", "", ""},
      {EventXml("Microsoft-Windows-WAS", 5009, "2026-02-30T10:20:30Z", ""), false, "", "", "", ""},
      {EventXml("Microsoft-Windows-WAS", 5009, "2026-03-00T10:20:30Z", ""), false, "", "", "", ""},
      {EventXml("Microsoft-Windows-WAS", 5009, t,
                "<Data Name='AppPoolID'>Shop&#xA;Injected: line" + longText + "</Data><Data Name='ProcessID'>12&#xD;&#xA;34" +
                    std::string(1 << 20, '9') + "</Data>"),
       true, "workerTerminated", longPool.c_str(), "WAS", ("pid 12  34" + std::string(300, '9')).substr(0, 300)},
      {"<Event><System><Provider Name='Microsoft-Windows-WAS'/><EventID>5009</EventID></System></Event>", false, "",
       "", "", ""},
      {"<Provide", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    ContextEvent event;
    // A wrong answer ends the test here, because the fields of an event that was not kept say
    // nothing.
    ASSERT_EQ(ParseEventXml(c.xml, event), c.kept) << c.xml;
    if (!c.kept) continue;
    // The fraction .1234567 is dropped, not rounded into the seconds.
    EXPECT_EQ(event.time, seconds);
    EXPECT_EQ(event.kind, c.kind);
    EXPECT_EQ(event.appPool, c.pool);
    EXPECT_EQ(event.source, c.source);
    EXPECT_EQ(event.detail, c.detail) << c.xml;
    EXPECT_EQ(event.record, 1u);
  }
}

TEST(EventXml, DetailIsCutAtThreeHundredUtf16Units) {
  std::string text;
  for (int i = 0; i < 299; ++i) text += "\xC3\xA9";  // é, one unit each
  text += "\xF0\x9F\x98\x80tail";                     // a pair across the cut
  // The units are 299 for the é, then two for the pair: unit 300 is its first half and the cut
  // falls behind it.
  const std::string detail = EventDetailText(text + "\r\n\t");
  EXPECT_EQ(detail.substr(0, 598), text.substr(0, 598));
  // The 299 é take 598 bytes, and the half pair is replaced by U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(detail.substr(598), "\xEF\xBF\xBD");  // half a pair is no character
}

class EventCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetContextCollectionForTesting();
    // The clock is set in milliseconds. It has to stand still, since the age of an event is
    // measured against it.
    platform::SetClockForTesting(now_ * 1000);
  }
  void TearDown() override {
    platform::ResetClock();
    ResetContextCollectionForTesting();
  }
  TempDir dir_;
  ScopedEnv env_;
  const int64_t now_ = 1772878830 + 3600;  // 2026-03-07 11:20:30
};

TEST_F(EventCollectionTest, TestFileEventsAreAddedOnceToTheirDays) {
  const std::string file = dir_.File("events.xml");
  // The second event is more than 50 hours old and is still collected: the age limit of the event
  // log does not apply to the test file. The noise after the last event is ignored.
  WriteFile(file, EventXml("Microsoft-Windows-WAS", 5009, "2026-03-07T10:20:30Z", "", 7) + "\r\n" +
                      EventXml("Microsoft-Windows-WAS", 5074, "2026-03-05T09:00:00Z", "", 8) + "\n" +
                      EventXml("Microsoft-Windows-WAS", 5010, "2026-03-07T01:00:00Z", "", 9) + "\nnoise\n");
  env_.Set("TARV_TEST_EVENTS", file);
  const std::string folder = dir_.File("ctx");
  ChangedDays changed{"2026-03-07"};
  CollectEvents(folder, changed);
  // The day of the older event is appended, and the day that was already listed is not repeated.
  EXPECT_EQ(changed, (ChangedDays{"2026-03-07", "2026-03-05"}));
  const ServerContext& today = ContextForDay(folder, "2026-03-07");
  ASSERT_EQ(today.events.size(), 2u);
  EXPECT_EQ(today.events[0].record, 9u);  // sorted by time
  EXPECT_EQ(today.events[1].record, 7u);

  ChangedDays again{"2026-03-07"};
  CollectEvents(folder, again);
  // Reading the same events again adds none, so no further day is reported.
  EXPECT_EQ(again, ChangedDays{"2026-03-07"});
  EXPECT_EQ(ContextForDay(folder, "2026-03-07").events.size(), 2u);
}

TEST_F(EventCollectionTest, MissingTestFileCollectsNothingAndLeavesTheEventLogAlone) {
  // This event is recent and valid, so it would be collected if a missing test file led to a fall
  // back on the event log.
  WriteFile(platform::ProgramDataFolder() + "/eventlog/System.jsonl",
            "{\"xml\":\"" + EventXml("Microsoft-Windows-WAS", 5009, "2026-03-07T10:20:30Z", "") + "\"}\n");
  env_.Set("TARV_TEST_EVENTS", dir_.File("missing.xml"));
  ChangedDays changed;
  CollectEvents(dir_.File("ctx"), changed);
  EXPECT_TRUE(changed.empty());
}

TEST_F(EventCollectionTest, EventLogStandInGivesEachChannelItsEventsOfTheLastTwoDays) {
  env_.Set("TARV_TEST_EVENTS", std::nullopt);
  auto line = [](const std::string& xml) {
    std::string escaped;
    // Double quotes are the only characters escaped; the events used here hold no backslash or
    // line break.
    for (char c : xml) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return "{\"channel\":\"x\",\"xml\":\"" + escaped + "\"}\n";
  };
  const std::string app = EventXml("Application Error", 1000, "2026-03-07T09:00:00Z", "<Data>w3wp.exe</Data>", 3);
  // The clock stands at 11:20:30 on March 7, so the limit of 48 hours is 11:20:30 on March 5 and
  // the second event misses it by one second. The broken JSON line and the xml that is a number
  // are skipped.
  WriteFile(platform::ProgramDataFolder() + "/eventlog/System.jsonl",
            line(EventXml("Microsoft-Windows-WAS", 5009, "2026-03-07T10:20:30Z", "", 1)) +
                line(EventXml("Microsoft-Windows-WAS", 5009, "2026-03-05T11:20:29Z", "", 2)) +  // 48 h + 1 s ago
                line(app) + "[1,\n{\"xml\":5}\n");
  WriteFile(platform::ProgramDataFolder() + "/eventlog/Application.jsonl", line(app));
  ChangedDays changed{"2026-03-07"};
  CollectEvents(dir_.File("ctx"), changed);
  EXPECT_EQ(changed, ChangedDays{"2026-03-07"});
  const ServerContext& today = ContextForDay(dir_.File("ctx"), "2026-03-07");
  // The Application Error event stands in both files but appears once, beside the one recent WAS
  // event.
  ASSERT_EQ(today.events.size(), 2u);
  EXPECT_EQ(today.events[0].source, "Application Error");
  EXPECT_EQ(today.events[1].record, 1u);
}

}  // namespace
}  // namespace tarv::net
