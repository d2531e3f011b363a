#pragma once

// Daily reviews and their sign-off.

#include <string>

namespace tarv {

std::string ReviewsJson(int days);
std::string ReviewJson(const std::string& day, const std::string& site);
bool SignOffReview(const std::string& day, const std::string& site, const std::string& name,
                   const std::string& note, std::string& error);
bool SetFindingStatus(const std::string& day, const std::string& site, const std::string& code,
                      const std::string& status, const std::string& name, const std::string& note,
                      std::string& error);

}  // namespace tarv
