#pragma once

// The keys an analysis derives from request paths: the normalised endpoint and
// the file extension.

#include <cstddef>
#include <span>
#include <string_view>

namespace tarv {

inline constexpr size_t kEndpointBuffer = 2048;
inline constexpr size_t kExtensionBuffer = 10;

// Whether a path segment is an identifier: all digits, a GUID (8-4-4-4-12 hex)
// or at least 16 hexadecimal digits.
bool IsIdSegment(std::string_view segment);

// The endpoint key of a path: identifier segments become "{id}" (keeping an
// extension, so 12345.jpg becomes {id}.jpg), card numbers inside other
// segments keep only their first six and last four digits and the values of
// secret path parameters become "********" (MaskPathParameters). A path with
// nothing to replace or mask is returned as it is; otherwise the result lives
// in the buffer (cut to its size when a card number or a secret had to be
// masked in a path too long for it).
std::string_view NormalizeEndpoint(std::string_view path, std::span<char> buffer);

// The path with the value of every secret parameter ("/shop;jsessionid=A1B2",
// "/a/token=x/b"; the name after ';' or '/', the value up to the next ';',
// '/', '?' or '#') replaced by "********", in the buffer and cut to its size;
// the path itself when it has none.
std::string_view MaskPathParameters(std::string_view path, std::span<char> buffer);

// The lower-case extension of the last segment of a path, written into the
// buffer; empty when there is none, it is longer than 10 bytes (or than the
// buffer) or holds anything but letters and digits.
std::string_view FileExtension(std::string_view path, std::span<char> buffer);

}  // namespace tarv
