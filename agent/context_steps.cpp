/*
 * Adds the context functions to the agent's step table.
 */
#include "agent/context_steps.h"

#include "agent/entry_points.h"
#include "context/collection.h"
#include "context/context_document.h"

namespace tarv::net {

void RegisterContextSteps() {
  // Registering replaces the whole table, so the entries other providers set are carried over.
  AgentEntryPoints steps = AgentSteps();
  steps.collectContext = CollectContext;
  steps.storedContextJson = StoredContextJson;
  RegisterAgentSteps(steps);
}

}  // namespace tarv::net
