#pragma once

// Starting and stopping a role: the settings screen, the agent or the server.

#include <string>

#include "net/server_options.h"

namespace tarv::net {

// Set to kServerMemoryHeap, the server leaves large blocks to the
// allocator's own policy: for the API benchmark, which runs the server both
// ways side by side.
inline constexpr char kServerMemoryVariable[] = "TARV_BENCH_SERVER_MEMORY";
inline constexpr char kServerMemoryHeap[] = "heap";

// The listening port, or 0 with a sentence in `error`. Every network role
// runs with a key: the given one, the stored one, or a new one.
int StartServer(const ServerOptions& options, std::string& error);

// Closes the listener, stops the agent or the cluster and drops the report
// cache; connection threads are not waited for.
void StopServer();

// True while an agent or server role runs; false for the settings screen.
bool ServingRole();

// The running role's key, for the command line (which shows only its end).
std::string ServerKeyWide();

// True for the server key, or a stored agent's key: lets a request body grow
// past the normal limit on a server.
bool LargeBodyKeyCheck(const std::string& key);

}  // namespace tarv::net
