#pragma once

// The sites of the cluster store.

#include <string>

namespace tarv::net {

// {"sites": [...]}
std::string ClusterSitesJson();

}  // namespace tarv::net
