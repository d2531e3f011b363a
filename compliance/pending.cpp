/*
 * Stands in where reviews and the integrity report are not built in: queries return one fixed JSON
 * error, and changes fail with a message. ReviewJson, ReviewsJson and IntegrityReport have full
 * definitions with the same signatures, so a program can link only one set.
 */
#include "compliance/integrity.h"
#include "compliance/reviews.h"

namespace tarv {
namespace {

constexpr char kNotEnabled[] = R"({"error":"notEnabled","detail":"not enabled in this build"})";

}  // namespace

std::string ReviewsJson(int) { return kNotEnabled; }

std::string ReviewJson(const std::string&, const std::string&) { return kNotEnabled; }

bool SignOffReview(const std::string&, const std::string&, const std::string&, const std::string&,
                   std::string& error) {
  error = "not enabled";
  return false;
}

bool SetFindingStatus(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, std::string& error) {
  error = "not enabled";
  return false;
}

std::string IntegrityReport(const std::string&) { return kNotEnabled; }

}  // namespace tarv
