#pragma once

// The host keys ssh keeps in a known-hosts file, and their fingerprints as
// ssh shows them, so that a key ssh trusted on first sight is shown to the
// person who asked for the connection.

#include <string>
#include <string_view>
#include <vector>

namespace tarv {

// The "type base64" key of each line of a known-hosts text; comments, blank
// lines and lines without a type and a key are left out.
std::vector<std::string> ParseKnownHostKeys(std::string_view text);

// ParseKnownHostKeys of the file; empty when it cannot be read.
std::vector<std::string> KnownHostKeys(const std::string& path);

// "type SHA256:" + unpadded Base64 of SHA-256 over the key's bytes; empty
// when the key is no Base64.
std::string HostKeyFingerprint(std::string_view typeAndKey);

// The known-hosts file ssh uses for this account when none is configured.
std::string DefaultKnownHostsFile();

}  // namespace tarv
