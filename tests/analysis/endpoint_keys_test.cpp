#include "analysis/endpoint_keys.h"

#include <gtest/gtest.h>

#include <string>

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
  };
  char buffer[kEndpointBuffer];
  for (const Case& c : cases) EXPECT_EQ(NormalizeEndpoint(c.path, buffer), c.endpoint) << c.path;

  // A path without digits is the path itself, not a copy.
  std::string_view plain = "/a/b";
  EXPECT_EQ(NormalizeEndpoint(plain, buffer).data(), plain.data());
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
