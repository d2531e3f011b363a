/*
 * Judges names from outside by running them through the text tests in turn, the first that fails
 * giving the sentence, and compares the folder a name becomes with the names the server reserves.
 */
#include "core/names.h"

#include "core/files.h"
#include "core/text.h"
#include "core/unicode_names.h"

namespace tarv {

std::string NameFault(std::string_view name) {
  if (name.empty()) return {};
  if (HasControlCharacter(name)) return "a name cannot hold control characters";
  // U+3000 alone stops here, while a lone tab has already failed the control test.
  if (OnlyBlanks(name)) return "a name cannot be blanks alone";
  if (HoldsInvisibleCharacter(name)) return "a name cannot hold characters that show nothing";
  if (!HoldsNoLookAlike(name)) {
    return "a name is UTF-8 in composed form, without full-width letters or spaces other than the blank";
  }
  return {};
}

bool ReservedStoreName(std::string_view name) {
  const std::string folder = SafeNamePart(name);
  if (name.starts_with('.') || folder.starts_with('.')) return true;
  // Case is folded, so "Alerts.JSON" counts as reserved too.
  for (const std::string_view server : {"alerts.json", "alerts.json.lock", "integrity.json", "_context"}) {
    if (EqualsIgnoringAsciiCase(folder, server)) return true;
  }
  return false;
}

}  // namespace tarv
