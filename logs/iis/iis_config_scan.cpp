// applicationHost.config is read as text, not as XML: a start tag is found by
// its name and its attributes by "name=" and a quote, which is all IIS's own
// layout needs and tolerates hand-edited files.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <string>
#include <string_view>

#include "core/xml_unescape.h"
#include "logs/iis/iis_config.h"
#include "platform/stand_ins/path_map.h"

namespace tarv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or the
// length of its longest well-formed prefix as a negative number (at least 1
// byte), which is then replaced by one U+FFFD.
int Utf8SequenceLength(std::string_view bytes) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<size_t>(i) >= bytes.size()) return -i;
    unsigned char c = byte(static_cast<size_t>(i));
    bool fits = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!fits) return -i;
  }
  return length;
}

// The text as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    size_t run = at;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    text.append(bytes.substr(at, run - at));
    at = run;
    if (at == bytes.size()) break;
    int length = Utf8SequenceLength(bytes.substr(at));
    if (length > 0) {
      text.append(bytes.substr(at, static_cast<size_t>(length)));
      at += static_cast<size_t>(length);
    } else {
      text.append(kReplacement);
      at += static_cast<size_t>(-length);
    }
  }
  return text;
}

// Removes <!-- ... --> in place: a commented-out site is not a site. An
// unclosed comment runs to the end of the text.
void StripComments(std::string& text) {
  size_t write = 0;
  size_t read = 0;
  while (read < text.size()) {
    size_t open = text.find("<!--", read);
    size_t keep = (open == std::string::npos ? text.size() : open) - read;
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(read),
              text.begin() + static_cast<std::ptrdiff_t>(read + keep),
              text.begin() + static_cast<std::ptrdiff_t>(write));
    write += keep;
    if (open == std::string::npos) break;
    size_t close = text.find("-->", open + 4);
    read = close == std::string::npos ? text.size() : close + 3;
  }
  text.resize(write);
}

// The text of the start tag at `lt`, up to its '>' or, in a damaged file, the
// next '<' (attribute values cannot hold one), so tags never overlap.
std::string_view TagAt(std::string_view text, size_t lt) {
  size_t end = text.find_first_of("<>", lt + 1);
  return text.substr(lt, end == std::string_view::npos ? std::string_view::npos : end - lt);
}

bool IsTagBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of name="..." or name='...' in a tag; empty when missing, when no
// quote follows "=" or when the quote is not closed.
std::string_view RawAttribute(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    size_t equals = at + name.size();
    if (equals >= tag.size() || tag[equals] != '=') continue;
    if (at != 0 && !IsTagBlank(tag[at - 1])) continue;
    if (equals + 1 >= tag.size()) return {};
    char quote = tag[equals + 1];
    if (quote != '"' && quote != '\'') return {};
    size_t close = tag.find(quote, equals + 2);
    if (close == std::string_view::npos) return {};
    return tag.substr(equals + 2, close - equals - 2);
  }
  return {};
}

// An attribute value as the text it stands for, as IIS Manager writes
// "Shop &amp; Co".
std::string AttributeValue(std::string_view tag, std::string_view name) { return XmlUnescape(RawAttribute(tag, name)); }

bool FlagValue(std::string_view value, bool absent) {
  if (value.empty()) return absent;
  return value == "true" || value == "True" || value == "1";
}

uint32_t SiteId(std::string_view value) {
  uint32_t id = 0;
  auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), id);
  if (code != std::errc() || end != value.data() + value.size()) return 0;
  return id;
}

// A directory from the file as the local folder it stands for on this machine
// or through the server's share; empty when it cannot be mapped.
std::string ReachableFolder(std::string_view directory, std::string_view server) {
  std::string local;
  if (!platform::MapWindowsPath(ToAdminSharePath(ExpandIisPath(directory, server), server), local)) return {};
  return local;
}

size_t FootprintOf(const IisSite& site) {
  size_t bytes = sizeof(IisSite) + site.name.size() + site.logDirectory.size() + site.logFolder.size() +
                 site.physicalPath.size() + site.binding.size() + site.applicationPool.size();
  for (const std::string& binding : site.bindings) bytes += sizeof(std::string) + binding.size();
  return bytes;
}

// Everything of one site element except its log folders.
IisSite ReadSite(std::string_view startTag, std::string_view element, std::string_view server,
                 std::string& ownDirectory) {
  IisSite site;
  site.name = AttributeValue(startTag, "name");
  site.id = SiteId(AttributeValue(startTag, "id"));
  site.serverAutoStart = FlagValue(AttributeValue(startTag, "serverAutoStart"), true);
  if (size_t at = element.find("<virtualDirectory"); at != std::string_view::npos) {
    site.physicalPath = ExpandIisPath(AttributeValue(TagAt(element, at), "physicalPath"), server);
  }
  for (size_t at = element.find("<binding "); at != std::string_view::npos;
       at = element.find("<binding ", at + 1)) {
    std::string_view tag = TagAt(element, at);
    std::string binding(AttributeValue(tag, "protocol"));
    binding += ' ';
    binding += AttributeValue(tag, "bindingInformation");
    site.bindings.push_back(std::move(binding));
  }
  if (!site.bindings.empty()) site.binding = site.bindings.front();
  if (size_t at = element.find("<application "); at != std::string_view::npos) {
    site.applicationPool = AttributeValue(TagAt(element, at), "applicationPool");
  }
  ownDirectory = {};
  if (size_t at = element.find("<logFile"); at != std::string_view::npos) {
    std::string_view tag = TagAt(element, at);
    ownDirectory = AttributeValue(tag, "directory");
    site.logEnabled = FlagValue(AttributeValue(tag, "enabled"), true);
  }
  site.ownLogDirectory = !ownDirectory.empty();
  return site;
}

}  // namespace

bool ScanApplicationHost(std::string_view bytes, IisConfig& out, std::string& error) {
  std::string text = RepairUtf8(bytes);
  StripComments(text);
  const std::string_view all(text);
  const std::string_view server = out.server;
  out.defaultLogDirectory.clear();
  out.sites.clear();
  out.httpErrFolder.clear();

  std::string defaultDirectory;
  if (size_t begin = all.find("<siteDefaults"); begin != std::string_view::npos) {
    size_t end = all.find("</siteDefaults>", begin);
    std::string_view defaults = all.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (size_t at = defaults.find("<logFile"); at != std::string_view::npos) {
      defaultDirectory = AttributeValue(TagAt(defaults, at), "directory");
    }
  }
  // The same for every site that has no directory of its own.
  const std::string defaultFolder =
      defaultDirectory.empty() ? std::string() : ReachableFolder(defaultDirectory, server);

  size_t footprint = 0;
  for (size_t begin = all.find("<site "); begin != std::string_view::npos;) {
    const size_t next = all.find("<site ", begin + 1);
    const std::string_view startTag = TagAt(all, begin);
    const size_t tagEnd = begin + startTag.size();
    size_t end;
    if (tagEnd < all.size() && all[tagEnd] == '>' && startTag.back() == '/') {
      end = tagEnd + 1;
    } else {
      // A missing </site> ends the element at the next site, never past it.
      const size_t limit = next == std::string_view::npos ? all.size() : next;
      const size_t close = all.substr(0, limit).find("</site>", begin);
      end = close == std::string_view::npos ? limit : close;
    }
    const std::string_view element = all.substr(begin, end - begin);
    begin = next;

    if (RawAttribute(startTag, "name").empty()) continue;
    std::string ownDirectory;
    IisSite site = ReadSite(startTag, element, server, ownDirectory);
    if (site.id != 0) {
      site.logDirectory = ownDirectory.empty() ? defaultFolder : ReachableFolder(ownDirectory, server);
      if (!site.logDirectory.empty()) {
        char digits[16];
        auto result = std::to_chars(digits, digits + sizeof digits, site.id);
        site.logFolder.reserve(site.logDirectory.size() + 6 + static_cast<size_t>(result.ptr - digits));
        site.logFolder.append(site.logDirectory).append("/W3SVC").append(digits, result.ptr);
      }
    }
    footprint += FootprintOf(site);
    if (footprint > kMaxIisSitesBytes) {
      error = "tooLarge";
      return false;
    }
    out.sites.push_back(std::move(site));
  }

  out.httpErrFolder = ReachableFolder("%SystemRoot%\\System32\\LogFiles\\HTTPERR", server);
  out.defaultLogDirectory = defaultFolder;
  if (out.sites.empty()) {
    error = "noSites";
    return false;
  }
  return true;
}

}  // namespace tarv
