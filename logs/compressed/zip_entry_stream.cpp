/*
 * Points a decoder at one zip entry's bytes, so that the entry is then read as a stream of its
 * own.
 */
#include "logs/compressed/zip_entry_stream.h"

namespace tarv {

bool StartZipEntryStream(const std::string& zipPath, const ZipEntry& entry, Inflater& inflater,
                         std::string& error) {
  uint64_t dataOffset = 0;
  // The entry is checked before InitInflater, so a refused one leaves the inflater as it was.
  if (!OpenZipEntry(zipPath, entry, dataOffset, error)) return false;
  InitInflater(inflater);
  if (!inflater.file.Open(zipPath)) {
    error = "cannotRead";
    return false;
  }
  inflater.file.AdviseSequential();
  inflater.fileOffset = dataOffset;
  inflater.raw = true;
  inflater.inputLimit = entry.compressedSize;
  inflater.expectedSize = entry.uncompressedSize;
  inflater.membersRead = 1;
  inflater.state = entry.method == 8 ? kInflateBlockHeader : kInflateStoredEntry;
  return true;
}

}  // namespace tarv
