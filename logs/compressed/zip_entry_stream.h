#pragma once

// Sets a decoder up to read one zip entry as a stream.

#include <string>

#include "logs/compressed/inflate.h"
#include "logs/compressed/zip.h"

namespace tarv {

// Checks the entry (OpenZipEntry's words on failure), opens the archive
// ("cannotRead" when it cannot be opened) and makes `inflater` read the
// entry's data: raw DEFLATE for method 8, a plain copy for a stored entry.
bool StartZipEntryStream(const std::string& zipPath, const ZipEntry& entry, Inflater& inflater,
                         std::string& error);

}  // namespace tarv
