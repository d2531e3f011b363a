#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarv::platform {

// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> GetEnv(std::string_view name);

// TARV_PLATFORM_ROOT when set and not empty, else the empty text. Every
// stand-in and data folder lives below it, so tests never touch the machine.
std::string PlatformRoot();

// The program data folder: /var/lib/tarv, moved below the platform root.
std::string ProgramDataFolder();

// The user's home: $HOME when set and not empty, else the home of the
// effective user in the password database; empty when neither says.
std::string HomeFolder();

// The name of the account this process runs under; empty when the system
// cannot say.
std::string AccountName();

// The per-user data folder: $LOCALAPPDATA/Tarv, else $XDG_DATA_HOME/tarv, else
// <home>/.local/share/tarv (empty without a home); below the platform root
// when one is set and LOCALAPPDATA is not.
std::string LocalAppDataFolder();

// The per-user settings folder: $XDG_CONFIG_HOME/tarv, else ~/.config/tarv;
// below the platform root when one is set.
std::string UserConfigFolder();

}  // namespace tarv::platform
