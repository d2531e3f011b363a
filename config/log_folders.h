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

// The folders where nginx and Apache write their logs on Debian and its kin
// (httpd on Red Hat's) that exist, under the platform root when one is set:
// read by the report and the agent where no folder is configured and no IIS
// runs.
std::vector<std::string> WebServerLogFolders();

}  // namespace tarv
