// ClassifyPath: what kind of endpoint a path is, from its extension and the
// words it contains.

#include <string_view>

#include "logs/requests/recognition.h"
#include "logs/requests/recognition_text.h"

namespace tarv {
namespace {

using namespace std::string_view_literals;
using recognition::ContainsAny;
using recognition::EqualsAny;

// The last slash and the last dot are looked for within these bytes only, so a longer path is
// judged by the segment the cut falls in.
constexpr size_t kPathBytes = 512;

// The entries have no dot because ClassifyPath takes the extension after it, and they are compared
// whole: "js" does not match "json".
constexpr std::string_view kStaticExtensions[] = {"css"sv, "js"sv,  "png"sv,  "jpg"sv,  "jpeg"sv, "gif"sv,
                                                  "svg"sv, "ico"sv, "webp"sv, "avif"sv, "woff"sv, "woff2"sv,
                                                  "ttf"sv, "eot"sv, "map"sv,  "bmp"sv};
constexpr std::string_view kDownloadExtensions[] = {"msi"sv, "exe"sv, "zip"sv, "7z"sv,  "rar"sv,
                                                    "iso"sv, "dmg"sv, "pdf"sv, "tar"sv, "gz"sv};
// These are searched for anywhere in the path, so a word also matches inside a longer one: "/.git"
// is found in "/.github/x".
constexpr std::string_view kSensitiveWords[] = {"/.env"sv,     "/.git"sv,          "/.svn"sv,
                                                "/.hg"sv,      "/.aws"sv,          "/.ssh"sv,
                                                "/.vscode"sv,  "/.ds_store"sv,     "web.config"sv,
                                                "wp-config"sv, ".htaccess"sv,      ".htpasswd"sv,
                                                "phpinfo"sv,   "/backup"sv,        ".bak"sv,
                                                ".old"sv,      ".sql"sv,           "/etc/passwd"sv,
                                                "win.ini"sv,   "/server-status"sv, "appsettings.json"sv};
constexpr std::string_view kAdminWords[] = {"/admin"sv,      "/wp-admin"sv,     "/administrator"sv,
                                            "/phpmyadmin"sv, "/manager/html"sv, "/actuator"sv,
                                            "/cpanel"sv,     "/umbraco"sv,      "/sitecore"sv};
constexpr std::string_view kLoginWords[] = {"login"sv, "logon"sv,  "signin"sv, "sign-in"sv,
                                            "/auth"sv, "/oauth"sv, "/token"sv};
constexpr std::string_view kPageExtensions[] = {"aspx"sv, "asp"sv, "php"sv,  "jsp"sv,
                                                "do"sv,   "cfm"sv, "html"sv, "htm"sv};
// Compared with the whole last segment, so "/api/login" matches but "/api/login-help" does not.
constexpr std::string_view kLoginPageNames[] = {"login"sv, "logon"sv, "log-in"sv, "signin"sv, "sign-in"sv};
constexpr std::string_view kLoginPageWords[] = {"login"sv, "logon"sv, "signin"sv, "sign-in"sv};

}  // namespace

uint32_t ClassifyPath(std::string_view path) {
  char lower[kPathBytes];
  std::string_view text(lower, recognition::LowerCopy(path, lower, kPathBytes));

  size_t slash = text.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? text : text.substr(slash + 1);
  size_t dot = segment.rfind('.');
  // The dot is sought in the last segment alone, so "/v1.2/users" has no extension; the empty view
  // equals no list entry.
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : segment.substr(dot + 1);

  // The classes are not exclusive: "/admin/backup.zip" gets download 16, sensitive 2 and admin 4,
  // together 22.
  uint32_t bits = 0;
  if (EqualsAny(extension, kStaticExtensions)) bits |= kPathStatic;
  if (EqualsAny(extension, kDownloadExtensions)) bits |= kPathDownload;
  if (ContainsAny(text, kSensitiveWords)) bits |= kPathSensitive;
  if (ContainsAny(text, kAdminWords)) bits |= kPathAdmin;
  // Returning here keeps kPathLoginPage from being set without kPathLogin.
  if (!ContainsAny(text, kLoginWords)) return bits;

  bits |= kPathLogin;
  // Without a page extension the segment must be a login name exactly: "/login.js" gets only
  // static 1 and login 8, and "/login/" only 8, its last segment being empty. With one, a login
  // word within the name is enough, and dot is a real position because the extension was not
  // empty: "/userlogin.php" gets 8 and 32, together 40.
  if (!EqualsAny(extension, kPageExtensions)) {
    if (EqualsAny(segment, kLoginPageNames)) bits |= kPathLoginPage;
  } else if (ContainsAny(segment.substr(0, dot), kLoginPageWords)) {
    bits |= kPathLoginPage;
  }
  return bits;
}

}  // namespace tarv
