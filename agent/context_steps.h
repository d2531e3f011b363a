#pragma once

namespace tarv::net {

// Puts the server context's collection and its day files' reader into the
// agent's step table.
void RegisterContextSteps();

}  // namespace tarv::net
