// Reads arbitrary bytes as a stored table, then checks that what was merged
// writes back and reads again to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/byte_reader.h"
#include "core/flat_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tarv::FlatTable<uint64_t> table;
  tarv::ByteReader reader(input);
  tarv::ReadTableInto(reader, table);
  // A second table read from the rest merges into the first, as the tables
  // of several summaries do.
  tarv::ReadTableInto(reader, table);

  std::string written;
  tarv::WriteTable(written, table);
  tarv::FlatTable<uint64_t> copy;
  tarv::ByteReader again(written);
  tarv::ReadTableInto(again, copy);
  if (again.failed() || again.Remaining() != 0 || copy.count() != table.count()) std::abort();
  for (const auto& entry : table) {
    if (copy.FindOrAdd(entry.hash, entry.key) != entry.payload) std::abort();
  }
  if (copy.count() != table.count()) std::abort();
  return 0;
}
