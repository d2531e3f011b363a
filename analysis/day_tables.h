#pragma once

// The rows of a summary's tables against a window of whole days. Clients,
// user agents and status codes keep their requests and errors per day: when
// every day they name lies wholly inside or wholly outside the window, and
// what they lose is what the day series lost, those rows give the window's
// figures exactly, not the file's.

#include <cstdint>

#include "analysis/analysis.h"

namespace tarv {

// Keeps of each row of those tables the days inside the seconds since to
// until (both inclusive): its requests and errors become theirs and a row
// left with none goes. Call after CutSeriesToWindow. The rows are cut only
// when every row names its days, none straddles an edge, and what the status
// codes lose by class equals the file's cutRequests; then the requests they
// lost are added to dayTableCut (and those of the user agents to
// dayTableAgentCut) and true is returned. Otherwise nothing changes.
bool CutTablesToDays(Analysis& a, int64_t since, int64_t until);

// Whether such a cut took requests off those rows: their other members
// (bytes, peaks, first and last seen, times taken) are then their files',
// not the window's, and are left out of the tables that show the rows.
bool RowsCutToDays(const Analysis& a);

}  // namespace tarv
