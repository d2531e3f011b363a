#include "report/analysis_records.h"
#include "report/chapters/chapters.h"
#include "report/chapters/clients/clients_analyses.h"

namespace tarv {

void WriteClientsChapter(ReportContext& ctx) {
  WriteUniqueOverTime(ctx);
  WriteTopClients(ctx);
  WriteSessions(ctx);
  WriteBrowsers(ctx);
  WriteBots(ctx);
  WriteNetwork(ctx);
  WriteUsers(ctx);
  WriteRealClients(ctx);
  // Countries need a location database the program does not carry.
  SkipOrCompareAnalysis(ctx, "countries", "needsGeoIp", {});
}

}  // namespace tarv
