/*
 * Runs the security analyses one after another on the same context; the order of the calls is
 * their order in the report.
 */
#include "report/chapters/chapters.h"
#include "report/chapters/security/security_analyses.h"

namespace tarv {

void WriteSecurityChapter(ReportContext& ctx) {
  WriteScanners(ctx);
  WriteLoginAttacks(ctx);
  WriteAttackPatterns(ctx);
  WriteSensitiveFiles(ctx);
  WriteSuspiciousAgents(ctx);
  WriteUnusualMethods(ctx);
  WriteHighRate(ctx);
  WriteCardNumbers(ctx);
  WriteSecrets(ctx);
  WriteAdminPaths(ctx);
}

}  // namespace tarv
