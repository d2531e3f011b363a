#pragma once

#include <string>
#include <vector>

namespace tarv {

// The log folders of this machine: the lines of the agent.paths setting
// (a "name=" before the folder dropped), else, when agent.read-iis is on,
// the log folders of the local IIS sites that log and the HTTP.sys error log
// folder when it exists. When the list is empty, `note` says why: an error
// word of ReadIisSites or a sentence.
std::vector<std::string> LogFolderList(std::string& note);

}  // namespace tarv
