#pragma once

// Masking of raw log lines before they are shown (search hits, sample lines).
// A masked line keeps its layout: the same fields and separators, so it can
// still be split into fields. Secret query values and card numbers are always
// masked; client addresses and user names only when personal data is masked.

#include <string>
#include <string_view>
#include <vector>

namespace tarv {

// The masked line. `columns` are the column names of the line's format
// (empty when unknown). A JSON object line is masked by its keys (nginx
// variable names); an access-log or custom-format line (its columns hold
// time_local or time_iso8601) token by token under nginx names; any other
// line field by field at single blanks under W3C names. Then every line,
// with or without column names, loses the values of secret parameters and
// card numbers wherever they stand: in referrers, request lines and free
// text alike.
std::string MaskLineFields(std::string_view line, const std::vector<std::string>& columns, bool maskPersonal);

// The access-log form: tokens as SplitNcsaTokens cuts them, token i under
// columns[i]; an unbracketed time_local takes two tokens, as nginx writes it
// ("10/Oct/2000:13:55:36 -0700").
std::string MaskNcsaLine(std::string_view line, const std::vector<std::string>& columns, bool maskPersonal);

// A one-line JSON object, masked by key; everything outside the values, and
// the values of other keys, stays as written.
std::string MaskJsonLine(std::string_view line, bool maskPersonal);

// A comma-separated list of addresses, each cut to its network part; leading
// '+' and blanks of each entry stay.
std::string MaskAddressList(std::string_view text);

// A query string (with or without its leading '?'): the values of secret
// parameters become "********", then card numbers are masked.
std::string MaskQueryString(std::string_view text);

// A URL or request target: secret path parameters (MaskPathParameters) and
// card numbers of its path, and its query as MaskQueryString masks it.
std::string MaskUrl(std::string_view url);

// Every card number in the text keeps its first six and last four digits.
std::string MaskCardNumbers(std::string_view text);

// The tokens of an access-log line as written: a token that begins with a
// double quote runs to the next unescaped double quote, included; one that
// begins with '[' to the first ']', included; any other to the next blank.
// One blank after a token is skipped, so two blanks make an empty token, and
// a line that ends in a blank ends with an empty token. Views into `line`.
std::vector<std::string_view> SplitNcsaTokens(std::string_view line);

}  // namespace tarv
