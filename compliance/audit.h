#pragma once

// The audit trail of a network role: one compact JSON line per audited
// request (and per review change) in audit.log, only ever appended to.

#include <cstdint>
#include <string>

namespace tarv {

struct AuditEntry {
  int64_t at = 0;  // Unix seconds; 0: the time of writing
  std::string peer;
  std::string who;  // the caller's key in words; never the key
  std::string what;
  std::string target;
  std::string detail;
  int32_t status = 0;  // HTTP status; 0: none
};

// The switch: on only while a network role with auditing runs.
void SetAuditActive(bool active);
bool AuditActive();

// TARV_AUDIT when set and not empty, else audit.log in the data folder;
// empty when there is no data folder.
std::string AuditPath();

// The record as its line: compact JSON and CR LF.
std::string AuditLine(const AuditEntry& entry);

// Appends the record when the switch is on. A file that cannot be written is
// reported once per process on standard error; the record is then lost.
void WriteAudit(const AuditEntry& entry);

// {"file", "entries": [the last `limit` records, newest first]}. Each stretch
// of damaged text between records is one entry {"what":"damaged","bytes"},
// with "unread" when the read budget ended inside it; damage does not count
// toward the limit, and a last line that is not yet a record (one being
// appended) is left out. Only the end of the file is read, within a budget.
// A missing file has no entries; false with a sentence when the file cannot
// be read.
bool ReadAudit(int limit, std::string& document, std::string& error);

}  // namespace tarv
