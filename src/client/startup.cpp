/*
 * Starts the client: it finds the data directory, settles the window size, then builds the shell
 * and the handler and runs the loop until it returns or an exception ends it. The directory change
 * comes first because maps, among other data, are opened by relative name. Failing to find the
 * data is not fatal here, but a bad window size ends the program before a shell exists.
 */
#include "client/startup.h"

#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/ClientApp.h"
#include "graphics/GlApp_GLUT.h"

namespace kx {

namespace fs = std::filesystem;

bool has_client_assets(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / "autoexec.cfg", ec) && fs::exists(dir / "sounds" / "sounds.ini", ec) &&
         fs::is_directory(dir / "fonts", ec) && fs::is_directory(dir / "map", ec) &&
         fs::is_directory(dir / "tex", ec);
}

std::vector<fs::path> client_dir_candidates(const fs::path& exe) {
  std::vector<fs::path> out;
  fs::path dir = exe.parent_path();
  out.push_back(dir);
  // For /x/MacOS/app the list is /x/MacOS, then /x/Resources.
  if (dir.filename() == "MacOS") out.push_back(dir.parent_path() / "Resources");
  return out;
}

std::optional<fs::path> executable_path() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return std::nullopt;
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut short. It is retried with twice the room, from 4096 bytes up to 1 MiB.
    if (static_cast<std::size_t>(n) < buf.size())
      return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
    if (buf.size() >= (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

void print_switch_warning(std::ostream& err, const fs::path& dir) {
  err << "warning: could not switch to packaged client directory " << std::quoted(dir.string())
      << std::endl;
}

void enter_client_directory(std::ostream& err) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec && has_client_assets(cwd)) return;
  auto exe = executable_path();
  if (!exe) return;
  // Resolving symbolic links leads to the directory where the executable really lies; the plain
  // absolute path is the fallback.
  fs::path path = fs::weakly_canonical(*exe, ec);
  if (ec) {
    path = fs::absolute(*exe, ec);
    if (ec) return;
  }
  for (const fs::path& dir : client_dir_candidates(path)) {
    if (!has_client_assets(dir)) continue;
    if (::chdir(dir.c_str()) != 0) print_switch_warning(err, dir);
    // The first candidate with the data ends the search, even when changing into it failed.
    return;
  }
}

namespace {

// Digits only, so that no text the window system would refuse or read as
// another number gets through; the value is bounded as it grows, so no
// length of digits overflows.
std::optional<int> parse_window_side(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // value is at most 16384 before this step, so the result is at most 163849 and fits an int.
    // Leading zeros are accepted: "0640" gives 640.
    value = value * 10 + (c - '0');
    if (value > kMaxWindowSide) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

// The argument as typed, in double quotes on one line: a quote or backslash
// escaped by a backslash, a control character as \xNN.
std::string quoted_argument(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up are not negative, which would pass the control character
  // test and index hex out of range.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      // A tab, 0x09, becomes \x09: high digit 0, low digit 9.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<std::pair<int, int>> client_window_size(int argc, char** argv, std::ostream& err) {
  // argc counts the program name, so a lone width is ignored.
  if (argc < 3) return std::pair{640, 480};
  const struct {
    const char* name;
    const char* text;
  } sides[] = {{"width (first argument)", argv[1]}, {"height (second argument)", argv[2]}};
  int value[2] = {};
  for (int i = 0; i < 2; ++i) {
    const std::optional<int> v = parse_window_side(sides[i].text);
    if (!v) {
      err << "korvex: the window " << sides[i].name << " must be a whole number from 1 to "
          << kMaxWindowSide << ", not " << quoted_argument(sides[i].text) << std::endl;
      return std::nullopt;
    }
    value[i] = *v;
  }
  return std::pair{value[0], value[1]};
}

int client_main(int argc, char** argv, const HandlerFactory& factory) {
  try {
    enter_client_directory(std::cerr);
    const auto size = client_window_size(argc, argv, std::cerr);
    if (!size) return 2;
    const auto [width, height] = *size;
    GlApp_GLUT shell(width, height);
    std::unique_ptr<GlApp::Handler> app =
        factory ? factory(shell) : std::make_unique<ClientApp>(false, shell);
    shell.run(GlApp::Args{argc, argv, false, false}, *app);
    // The handler must go before the shell it was built on. Unwinding keeps the same order, since
    // shell is declared first.
    app.reset();
    return 0;
  } catch (const Exit& e) {
    return e.code;
  } catch (const std::runtime_error& e) {
    std::cerr << "fatal runtime error: " << e.what() << std::endl;
    return -1;
  }
}

}  // namespace kx
