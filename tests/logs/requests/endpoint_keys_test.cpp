#include "logs/requests/endpoint_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/requests/recognition.h"

namespace tarv {
namespace {

TEST(EndpointKeys, IsIdSegment) {
  struct Case {
    const char* segment;
    bool id;
  };
  const Case cases[] = {
      {"", false},
      {"12345", true},
      {"0", true},
      {"0123456789abcdef", true},   // 16 hex digits
      {"0123456789ABCDEF0", true},  // hex in either case
      {"0123456789abcde", false},   // 15 hex digits
      {"0123456789abcdeg", false},
      {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},
      {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
      {"3f2504e0-4f89-11d3-9a0c-0305e82c330", false},  // 35 bytes
      {"3f2504e0-4f89-11d3-9a0c_0305e82c3301", false},
      {"3f2504e0x4f89-11d3-9a0c-0305e82c3301", false},
      {"v2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsIdSegment(c.segment), c.id) << c.segment;
}

TEST(EndpointKeys, NormalizeEndpoint) {
  struct Case {
    const char* path;
    const char* endpoint;
  };
  const Case cases[] = {
      {"/orders/12345/items/3f2504e0-4f89-11d3-9a0c-0305e82c3301", "/orders/{id}/items/{id}"},
      {"/img/0123456789abcdef.png", "/img/{id}.png"},
      {"/img/12345.jpg", "/img/{id}.jpg"},
      {"/img/12345.tar.gz", "/img/{id}.tar.gz"},
      {"/x1/api", "/x1/api"},
      {"/a/b", "/a/b"},
      {"//7//", "//{id}//"},
      {"42", "{id}"},
      {"/.123/x", "/.123/x"},  // a dot as first byte keeps the segment
      {"/users/7/", "/users/{id}/"},
      // A card number inside a segment keeps only its first six and last four digits.
      {"/pay/pan-4111111111111111/x", "/pay/pan-411111******1111/x"},
      {"/pay/4111111111111111", "/pay/{id}"},
      // Written in groups, too.
      {"/pay/4111-1111-1111-1111/x", "/pay/4111-11**-****-1111/x"},
      {"/pay/4111%201111%201111%201111", "/pay/4111%2011**%20****%201111"},
      // Secret path parameters lose their values, in any case, also
      // percent-encoded; other parameters and empty values stay.
      {"/shop;jsessionid=0AF3C2B1D4", "/shop;jsessionid=********"},
      {"/shop/7;JSESSIONID=abc;lang=en/cart", "/shop/7;JSESSIONID=********;lang=en/cart"},
      {"/a;api%5Fkey=k/b?x", "/a;api%5Fkey=********/b?x"},
      {"/a/token=abc/b", "/a/token=********/b"},
      {"/a;jsessionid=", "/a;jsessionid="},
      {"/a;lang=en", "/a;lang=en"},
  };
  char buffer[kEndpointBuffer];
  for (const Case& c : cases) EXPECT_EQ(NormalizeEndpoint(c.path, buffer), c.endpoint) << c.path;

  // A path without digits is the path itself, not a copy.
  std::string_view plain = "/a/b";
  EXPECT_EQ(NormalizeEndpoint(plain, buffer).data(), plain.data());

  // A masked key lives in the buffer, also when it needs nothing else.
  std::string_view secret = "/shop;jsessionid=abc";
  EXPECT_EQ(NormalizeEndpoint(secret, buffer).data(), buffer);
  // A path too long for the buffer is cut rather than kept with its secret.
  const std::string longPath = "/x;token=" + std::string(3000, 's') + "/" + std::string(3000, 'y');
  const std::string_view cut = NormalizeEndpoint(longPath, buffer);
  EXPECT_EQ(cut.substr(0, 17), "/x;token=********");
  EXPECT_EQ(cut.size(), sizeof buffer);
  EXPECT_EQ(cut.find("ss"), std::string_view::npos);
}

TEST(EndpointKeys, NormalizeEndpointThatDoesNotFit) {
  // Each "1" grows to "{id}": 4 bytes fit in 8, the path of 5 segments does not.
  char small[8];
  EXPECT_EQ(NormalizeEndpoint("/1", small), "/{id}");
  std::string path = "/1/2/3/4/5";
  std::string_view result = NormalizeEndpoint(path, small);
  EXPECT_EQ(result, path);
  EXPECT_EQ(result.data(), path.data());
  // Exactly filling the buffer is fine.
  char exact[5];
  EXPECT_EQ(NormalizeEndpoint("/1", exact), "/{id}");
}

// The key built the plain way, segment by segment: what NormalizeEndpoint
// must give whatever route its bytes take.
std::string PlainEndpoint(std::string_view path, size_t capacity) {
  if (path.find_first_of("0123456789") == std::string_view::npos) return std::string(path);
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == pos) {
      out += '/';
      ++pos;
      continue;
    }
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(pos, end - pos);
    size_t dot = segment.find('.');
    if (IsIdSegment(segment)) {
      out += "{id}";
    } else if (dot != std::string_view::npos && dot > 0 && IsIdSegment(segment.substr(0, dot))) {
      out += "{id}";
      out += segment.substr(dot);
    } else {
      out += segment;
    }
    pos = end;
  }
  if (out.size() > capacity) out = path;
  std::vector<char> buffer(capacity);
  return std::string(MaskCardDigits(out, buffer));
}

// Paths of every length around the 64 bytes read as one mask, from segments
// that are or nearly are identifiers, with and without extensions, empty
// segments and card numbers, into roomy and tight buffers.
TEST(EndpointKeys, NormalizeEndpointAgreesWithThePlainWay) {
  const std::string pieces[] = {"",
                                "7",
                                "12345",
                                "api",
                                "v2",
                                "0123456789abcdef",
                                "0123456789abcde",
                                "abcdefabcdefabcd",
                                "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                                "3F2504E0-4F89-11D3-9A0C-0305E82C3301.json",
                                "3f2504e0-4f89-11d3-9a0c-0305e82c330x",
                                "12.jpg",
                                "12.tar.gz",
                                ".5",
                                "5.",
                                "a.b.c",
                                "x1",
                                "pan-4111111111111111",
                                "4111111111111111",
                                "name-5555555555554444.pdf",
                                "v-4222222222222",  // the shortest card
                                "w-422222222222",
                                "products-and-services-overview",
                                "\xB1\xB2"};
  uint64_t seed = 99;
  auto next = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % n;
  };
  const size_t capacities[] = {kEndpointBuffer, 70, 40, 12};
  for (int round = 0; round < 4000; ++round) {
    std::string path = next(4) == 0 ? "" : "/";
    const uint64_t segments = 1 + next(6);
    for (uint64_t i = 0; i < segments; ++i) {
      path += pieces[next(std::size(pieces))];
      if (i + 1 < segments || next(3) == 0) path += '/';
    }
    for (size_t capacity : capacities) {
      std::vector<char> buffer(capacity);
      EXPECT_EQ(NormalizeEndpoint(path, buffer), PlainEndpoint(path, capacity)) << path << " in " << capacity;
    }
  }
}

TEST(EndpointKeys, FileExtension) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"/x/archive.tar.gz", "gz"},
      {"/x/file.", ""},
      {"/x/name.verylongext1", ""},          // 12 bytes
      {"/x/name.abcdefghij", "abcdefghij"},  // 10 bytes
      {"/x/APP.JS", "js"},
      {"/x/file", ""},
      {"/x.d/file", ""},  // the dot is not in the last segment
      {"name.Mp4", "mp4"},
      {"/x/a.j-s", ""},
      {"/x/a.{id}", ""},
  };
  char buffer[kExtensionBuffer];
  for (const Case& c : cases) EXPECT_EQ(FileExtension(c.path, buffer), c.extension) << c.path;
}

}  // namespace
}  // namespace tarv
