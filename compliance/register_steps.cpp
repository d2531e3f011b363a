/*
 * Fetches the agent's and the cluster's step tables, sets one entry in each copy and registers it
 * again, leaving the other entries as fetched.
 */
#include "compliance/register_steps.h"

#include "agent/entry_points.h"
#include "cluster/entry_points.h"
#include "compliance/integrity.h"
#include "compliance/reviews.h"

namespace tarv::net {

void RegisterComplianceSteps() {
  AgentEntryPoints agent = AgentSteps();
  agent.integrityRound = IntegrityRound;
  RegisterAgentSteps(agent);
  ClusterEntryPoints cluster = ClusterSteps();
  cluster.dailyReviewJob = DailyReviewJob;
  RegisterClusterSteps(cluster);
}

}  // namespace tarv::net
