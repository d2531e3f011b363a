/*
 * Defines the period comparison's entry points with empty bodies: ComparePeriods returns false,
 * and the others leave the context untouched.
 */
#include "report/period_compare.h"

#include "report/analysis_records.h"

namespace tarv {

bool ComparePeriods(ReportContext&, std::string_view) { return false; }
void WhatChanged(ReportContext&) {}
void NewVsReturning(ReportContext&) {}
void EmitChangeAdvice(ReportContext&) {}

}  // namespace tarv
