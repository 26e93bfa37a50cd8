// The start of the client program: finding the data directory, the window
// size, and turning the exception that ends the program into its status.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// The largest window width or height the client takes: the GL viewport's
// limit (GL_MAX_VIEWPORT_DIMS in Mesa and the common drivers), so that the
// whole window is drawn; it is also well inside the X protocol's 16-bit sizes.
inline constexpr int kMaxWindowSide = 16384;

// 640 by 480 with fewer than two arguments; otherwise the first two are the
// width and the height, each a whole number from 1 to kMaxWindowSide written
// in decimal digits alone (no sign, space, point or exponent). When either is
// not, nothing is returned and one line on err names the first bad one.
std::optional<std::pair<int, int>> client_window_size(int argc, char** argv, std::ostream& err);

// Builds the application object for the shell; the default builds
// kx::ClientApp (false, shell).
using HandlerFactory = std::function<std::unique_ptr<GlApp::Handler>(GlApp& shell)>;

// The whole program: returns Exit's code, -1 after a runtime error (with
// "fatal runtime error: " and its message on standard error), 2 for a bad
// window size (before autoexec.cfg runs or a window opens), 0 when the
// shell's loop returns.
int client_main(int argc, char** argv, const HandlerFactory& factory = {});

}  // namespace kx
