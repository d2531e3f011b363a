#pragma once

// The analyses of the security chapter, one writer each, in the order the
// chapter writes them.

#include "report/context.h"

namespace tarv {

void WriteScanners(ReportContext& ctx);
void WriteLoginAttacks(ReportContext& ctx);
void WriteAttackPatterns(ReportContext& ctx);
void WriteSensitiveFiles(ReportContext& ctx);
void WriteSuspiciousAgents(ReportContext& ctx);
void WriteUnusualMethods(ReportContext& ctx);
void WriteHighRate(ReportContext& ctx);
void WriteCardNumbers(ReportContext& ctx);
void WriteSecrets(ReportContext& ctx);
void WriteAdminPaths(ReportContext& ctx);

}  // namespace tarv
