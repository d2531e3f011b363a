#pragma once

// The sites of the cluster store: read from the store's listing at each call,
// nothing cached. Site names are compared ignoring ASCII case; the first
// spelling met in path order names a site.

#include <string>

namespace tarv::net {

// {"sites": [{"name", "machineCount", "machines", "summaries", "bytes",
// "lines", "readUpTo"}]}
std::string ClusterSitesJson();

}  // namespace tarv::net
