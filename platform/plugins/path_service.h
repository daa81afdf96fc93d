#pragma once

// The path service: the core:path commands and the base directories of this platform.
//
// Base-directory variables on POSIX systems (each an absolute path, or nothing when the system has
// none): HOME is $HOME (else the password database); DOWNLOAD, DESKTOP, DOCUMENT, AUDIO, PICTURE,
// VIDEO, PUBLIC and TEMPLATE are the XDG user directories read from user-dirs.dirs as GLib reads
// it, else $HOME/Downloads and the like; DATA and LOCALDATA are $XDG_DATA_HOME (else
// ~/.local/share), CONFIG $XDG_CONFIG_HOME (else ~/.config), CACHE $XDG_CACHE_HOME (else ~/.cache);
// APPDATA and APPLOCALDATA are DATA/IDENTIFIER, APPCONFIG CONFIG/IDENTIFIER, APPCACHE
// CACHE/IDENTIFIER, APPLOG and LOG DATA/IDENTIFIER/logs; RESOURCE and EXE as program_folders
// says; TEMP $TMPDIR (else /tmp); RUNTIME $XDG_RUNTIME_DIR; FONT DATA/fonts. Relative values of
// the environment variables are ignored, as the XDG rules say.
//
// On Windows they are the known folders: HOME the profile, DATA and CONFIG the roaming application
// data, LOCALDATA and CACHE the local one, APPDATA and APPCONFIG ROAMING\IDENTIFIER, APPLOCALDATA
// and APPCACHE LOCAL\IDENTIFIER, APPLOG and LOG LOCAL\IDENTIFIER\logs; DOWNLOAD, DESKTOP,
// DOCUMENT, AUDIO, PICTURE, VIDEO, PUBLIC and TEMPLATE their folders of the same names; TEMP the
// system's temporary folder; RESOURCE and EXE the executable's folder; FONT and RUNTIME nothing.
// The text commands follow the system's path rules there: drive letters, "\" and "/" alike, UNC
// roots.
//
// resolve_directory names its directory by number, the 24 words in byte order:
// 1 appcache, 2 appconfig, 3 appdata, 4 applocaldata, 5 applog, 6 audio, 7 cache, 8 config, 9 data,
// 10 desktop, 11 document, 12 download, 13 exe, 14 font, 15 home, 16 localdata, 17 log,
// 18 picture, 19 public, 20 resource, 21 runtime, 22 temp, 23 template, 24 video.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/acl/scope.h"
#include "platform/plugins/plugin.h"

namespace corvelant::platform {

// The directories of this platform; `identifier` names the application's own folders. The values
// are read when this is called. The second form takes the executable's path instead of this
// process's.
DirectoryResolver platform_directories(std::string_view identifier);
DirectoryResolver platform_directories_for(std::string_view identifier,
                                           std::string_view executable);

// The program's own folders, RESOURCE and EXE, for an executable at the absolute path
// `executable`. The executable's folder is both when it is a folder of the program's own (a build
// tree, an unpacked bundle such as /opt/NAME/). A folder that other programs share never is,
// because the page may open what lies below RESOURCE: a system program folder (/usr/bin, /bin,
// /usr/local/bin, ...), any folder named bin, sbin, games or libexec (the PREFIX/bin of every
// installation: /opt/NAME/bin, ~/.local/bin), a folder of the program search path `search_path`
// (PATH's value), and any folder above one of those (/usr, the root, a home folder that holds
// ~/.local/bin). Then EXE is nothing, and RESOURCE is PREFIX/share/IDENTIFIER, where the installed
// program's data belongs, for an executable in PREFIX/bin and the like, else nothing as well.
// On Windows, where every installed program has a folder of its own, the executable's folder is
// both unless it is a drive's root.
struct ProgramFolders {
  std::optional<std::string> resource;
  std::optional<std::string> exe;
};
ProgramFolders program_folders(std::string_view executable, std::string_view identifier,
                               std::string_view search_path);

// The 24 base-directory variables, in byte order; resolve_directory numbers them from 1, and the
// file-system permissions are made for each of them.
inline constexpr std::array<std::string_view, 24> kBaseDirectoryVariables{
    "APPCACHE", "APPCONFIG", "APPDATA", "APPLOCALDATA", "APPLOG",   "AUDIO",
    "CACHE",    "CONFIG",    "DATA",    "DESKTOP",      "DOCUMENT", "DOWNLOAD",
    "EXE",      "FONT",      "HOME",    "LOCALDATA",    "LOG",      "PICTURE",
    "PUBLIC",   "RESOURCE",  "RUNTIME", "TEMP",         "TEMPLATE", "VIDEO"};

// The variable ("APPDATA") of a resolve_directory number, or nothing for an unknown number.
std::optional<std::string_view> base_directory_variable(std::int64_t number);

// Serves "plugin:path|COMMAND"; the shell registers it itself. Every command answers at once.
std::unique_ptr<Plugin> make_path_plugin(std::string_view identifier);
// The same over a resolver of one's own (tests).
std::unique_ptr<Plugin> make_path_plugin(DirectoryResolver dirs);

}  // namespace corvelant::platform
