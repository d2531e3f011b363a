#pragma once

#include <string>

#include "logs/scan.h"
#include "report/context.h"

namespace tarv {

// What the logs of the report call a field: the W3C name for W3C logs; for
// the logs of nginx and Apache the variable of their log format ("$host",
// "%{Host}i"), both joined by " / " when the format could be either's.
// Empty when the format cannot hold the field at all (IIS's substatus and
// Win32 status), so that the report leaves it out.
std::string FieldTerm(const ReportContext& ctx, FieldId field);

// Whether the report's logs are all access logs of nginx or Apache, which
// name their fields in their own terms.
bool NamesFieldsInServerTerms(const ReportContext& ctx);

}  // namespace tarv
