// The start of the client program: finding the data directory, the window
// size, and turning the exception that ends the program into its status.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>

#include "graphics/GlApp.h"

namespace kx {

// autoexec.cfg and sounds/sounds.ini exist (any kind), fonts/, map/ and tex/
// are directories. Unreadable entries count as absent.
bool has_client_assets(const std::filesystem::path& dir);

// The directories tried after the working directory, for an executable at
// exe: its own directory, then, when that is named "MacOS", the sibling
// "Resources".
std::vector<std::filesystem::path> client_dir_candidates(const std::filesystem::path& exe);

// The path of the running executable, or nothing.
std::optional<std::filesystem::path> executable_path();

// The warning printed when changing into the data directory fails: the
// path in double quotes, a quote or backslash in it escaped by a backslash.
void print_switch_warning(std::ostream& err, const std::filesystem::path& dir);

// Changes into the first candidate that holds the data when the working
// directory does not; a failing change is warned about on err.
void enter_client_directory(std::ostream& err);

// 640 by 480 unless two arguments give width and height (atoi, unchecked).
std::pair<int, int> client_window_size(int argc, char** argv);

// Builds the application object for the shell; the default builds
// kx::ClientApp (false, shell).
using HandlerFactory = std::function<std::unique_ptr<GlApp::Handler>(GlApp& shell)>;

// The whole program: returns Exit's code, -1 after a runtime error (with
// "fatal runtime error: " and its message on standard error), 0 when the
// shell's loop returns.
int client_main(int argc, char** argv, const HandlerFactory& factory = {});

}  // namespace kx
