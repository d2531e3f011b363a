#include "api/relay_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarv::net {
namespace {

using Entry = RelayGate::Entry;

// Relays are let through up to the bound of their agent and the bound of
// all; an agent that timed out is answered at once for a while, then tried
// again; names that differ only by case are one agent.
TEST(RelayGate, BoundsPerAgentAndInAllAndAQuietTimeAfterATimeout) {
  RelayGate gate(2, 3, 30.0);
  double left = 0;
  const struct {
    const char* agent;
    Entry expected;
  } steps[] = {
      {"web01", Entry::Go}, {"WEB01", Entry::Go}, {"web01", Entry::Busy},  // two per agent
      {"web02", Entry::Go}, {"web03", Entry::Busy},                        // three in all
  };
  for (const auto& step : steps) EXPECT_EQ(gate.Enter(step.agent, 100.0, left), step.expected) << step.agent;

  gate.Leave("web01", false, 101.0);
  EXPECT_EQ(gate.Enter("web03", 101.0, left), Entry::Go);
  gate.Leave("web02", true, 120.0);
  EXPECT_EQ(gate.Enter("Web02", 130.0, left), Entry::Quiet);
  EXPECT_DOUBLE_EQ(left, 20.0);
  // The quiet agent takes no place: another one may go.
  gate.Leave("web03", false, 130.0);
  EXPECT_EQ(gate.Enter("web04", 130.0, left), Entry::Go);
  EXPECT_EQ(gate.Enter("web02", 150.5, left), Entry::Go) << "tried again once the quiet time is over";
  EXPECT_EQ(gate.Enter("web05", 150.5, left), Entry::Busy);
}

}  // namespace
}  // namespace tarv::net
