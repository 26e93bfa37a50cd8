// The client's own console commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "client/ClientApp.h"
#include "demo/Playback.h"
#include "foundation/console_std.h"
#include "foundation/keys.h"

namespace kx {

// Registers the client's console commands and gives them their shared helpers. A handler receives
// the console, the arguments with the command's own name at index 0, and a flag that is false on
// release; apart from "edit", the handlers defined here ignore releases. Most commands meant for
// the server only append an event to m_events under its lock, while those that change the source
// of game states or the recording act on m_source and m_recorder at once. Handlers test their
// preconditions first and report a refusal on the console.
const char* const kNewMapTemplate =
    "<map><world><poly>"
    "<point><x>-1024</x><y>0</y><z>-1024</z></point>"
    "<point><x>-1024</x><y>0</y><z>1024</z></point>"
    "<point><x>1024</x><y>0</y><z>1024</z></point>"
    "<point><x>1024</x><y>0</y><z>-1024</z></point>"
    "</poly></world>"
    "<spawn><x>-512</x><y>400</y><z>-512</z><yaw>0.741588</yaw></spawn>"
    "<spawn><x>512</x><y>400</y><z>-512</z><yaw>1.23598</yaw></spawn>"
    "<spawn><x>512</x><y>400</y><z>512</z><yaw>1.73037</yaw></spawn>"
    "<spawn><x>-512</x><y>400</y><z>512</z><yaw>0.247196</yaw></spawn>"
    "</map>";

// args must not be empty: args[0], the name of the command that was typed, becomes the argument of
// "help".
void ClientApp::show_help(const std::vector<std::string>& args) {
  m_console.executeCommand("help " + args[0], true);
}

// Prints the refusal itself, so a caller just returns on false. A playing demo does not count as
// connected, because live() is null for a playback.
bool ClientApp::require_connection(Console& console, const std::vector<std::string>& args) {
  if (m_source.live()) return true;
  console.constream() << "Can't '" << args[0] << "', not connected." << std::flush;
  return false;
}

void ClientApp::queue_request(std::int16_t type, Parameters params) {
  // The event is built before the lock is taken, so the lock covers only the push.
  client_event::SendTaggedParams ev{type, std::move(params)};
  m_events.locked([&](auto& q) { q.push_back(std::move(ev)); });
}

void ClientApp::add_console_commands() {
  using Args = std::vector<std::string>;
  // Leaves out args[0], the command name: for "say hi all" only "hi" and "all" are joined. A
  // command typed alone gives an empty string.
  auto joined = [](const Args& args) {
    std::string s;
    if (args.size() > 1) vecstrcat(args.begin() + 1, args.end(), s);
    return s;
  };
  // A request for the server with one key holding the joined arguments;
  // with_help: fewer than one argument shows the help instead.
  auto request = [this, joined](std::int16_t type, const char* key, bool with_help) {
    // The handler outlives this function, so it captures copies. key is copied only as a pointer
    // and must therefore point to something lasting, as the string literals below do. Help is
    // tested before the connection, so the usage can be read while offline.
    return [this, joined, type, key, with_help](Console& c, const Args& args, bool down) {
      if (!down) return;
      if (with_help && args.size() < 2) return show_help(args);
      if (!require_connection(c, args)) return;
      Parameters p;
      p.set(key, joined(args));
      queue_request(type, std::move(p));
    };
  };
  auto print = [](Console& c, const std::string& line) { c.constream() << line << std::flush; };
  // Success is reported only once the whole file is in place.
  auto write_map = [print](Console& c, const std::string& file, const std::string& content,
                           const std::string& success) {
    // Only the write_failed case prints this reason; a failed open is reported by file name alone.
    std::string why;
    switch (write_file_safely(file, content, &why)) {
      case WriteFileResult::ok:
        return print(c, success + " '" + file + "'.");
      case WriteFileResult::open_failed:
        return print(c, "error: couldn't open '" + file + "'.");
      case WriteFileResult::write_failed:
        return print(c, "error: couldn't write '" + file + "': " + why);
    }
  };

  // The true makes a bare "admin" show its usage instead of queueing a request with an empty
  // "arg".
  m_console.addCommand2(
      "admin", {"Usage: admin [password]", "Gain admin privileges on the server.", "See also: rc."},
      request(7, "arg", true));
  m_console.addCommand2("cmd", {"Usage: cmd [command]", "Send command to server."},
                        request(21, "cmd", true));
  m_console.addCommand2("disconnect", {"Usage: disconnect", "Leave the server."},
                        [this](Console&, const Args&, bool down) {
                          // The order matters: connection_disconnect() reaches the connection
                          // through m_source.live(), so after clear() it would find null and do
                          // nothing. A playing demo is left running.
                          if (!down || !m_source.live()) return;
                          connection_disconnect();
                          m_source.clear();
                        });
  ConsoleStd::addCmdExec(m_console);
  m_console.addCommand2(
      "keys",
      {"Usage: keys [f] [b] [l] [r] [jump]", "Binds movement keys in one line.",
       "e.g., \"keys w s a d space\""},
      [this](Console& c, const Args& args, bool down) {
        if (!down) return;
        // Six is the command name plus five keys, which keeps args[i + 1] below within range up to
        // args[5].
        if (args.size() < 6) return show_help(args);
        // Quoted, so that key names such as ";" stay names.
        const char* moves[] = {"move_forward", "move_back", "move_left", "move_right", "move_jump"};
        std::string line;
        // "keys w s a d space" builds bind "w" move_forward;bind "s" move_back; and so on up to
        // bind "space" move_jump; and the whole line is then run at once.
        for (int i = 0; i < 5; ++i) line += "bind \"" + args[i + 1] + "\" " + moves[i] + ";";
        c.executeCommand(line, true);
      });
  m_console.addCommand2("lk", {"Usage: lk", "Display a list of valid keys."},
                        [print](Console& c, const Args&, bool down) {
                          if (!down) return;
                          print(c, "Valid keys:");
                          // The set puts the names in sorted order and holds each one once,
                          // whatever order GetKeys adds them in.
                          std::set<std::string> names;
                          GetKeys(names);
                          std::string line;
                          for (const std::string& n : names) line += n + " ";
                          print(c, line);
                        });
  m_console.addCommand2(
      "lp", {"Usage: lp", "Display a list of clients connected to the server."},
      [this](Console& c, const Args& args, bool down) {
        // The release test has to come first: otherwise require_connection would print its refusal
        // a second time when a bound key is let go.
        if (!down || !require_connection(c, args)) return;
        m_events.locked([](auto& q) { q.push_back(client_event::ListPlayers{}); });
      });
  m_console.addCommand2(
      "mapreport", {"Usage: mapreport", "Describe the current map's items and their properties."},
      [this, print](Console& c, const Args& args, bool down) {
        if (!down) return;
        // The lines below dereference m_loaded_world, so this test must stay ahead of them.
        if (!m_loaded_world) return print(c, "Can't '" + args[0] + "', map not loaded.");
        print(c, m_loaded_world->m_world.mapname + " items: ");
        for (const World::Item& item : m_loaded_world->m_world.items) {
          // snprintf truncates a long item name instead of overrunning the
          // line buffer.
          char line[256];
          // The respawn time is divided by 1000 for display, so an rt of 20000 is shown as 20.
          // Names shorter than 20 characters are padded on the right to keep the columns aligned.
          std::snprintf(line, sizeof line, " %-20s:  value=% 6.0f,  respawn time=% 5.0f",
                        item.name.c_str(), static_cast<double>(item.val), item.rt / 1000.0);
          print(c, line);
        }
      });
  // With false, "play" typed alone is sent at once, its "arg" being an empty string, and no help
  // is shown.
  m_console.addCommand2(
      "play", {"Usage: play", "Indicate to the server that you wish to play rather than spectate."},
      request(10, "arg", false));
  m_console.addCommand2("quit", {"Usage: quit", "Closes the client program."},
                        [this](Console& c, const Args&, bool down) {
                          if (!down) return;
                          // Everything that must happen before the program ends stands ahead of
                          // the throw below, since nothing after it in this handler would run. As
                          // in "disconnect", the goodbye precedes clear().
                          end_recording();
                          if (m_source.live()) {
                            connection_disconnect();
                            m_source.clear();
                          }
                          if (Parameters::eval<bool>(c.vars["ui_autocfg"]))
                            c.executeCommand("writecfg kxconfig.cfg", true);
                          // Unwinds out of the shell's loop to client_main, which returns the 0 as
                          // the program's result.
                          throw Exit(0);
                        });
  m_console.addCommand2("stop", {"Usage: stop", "Stop recording a demo."},
                        [this](Console&, const Args&, bool down) {
                          if (down) end_recording();
                        });
  // Uses the same key, "cmd", as the command of that name; only the request type, 8 instead of 21,
  // tells the two apart.
  m_console.addCommand2(
      "rc",
      {"Usage: rc [command]", "Executes a command on the server console ('remote console').",
       "Note: use 'admin' to gain privileges first."},
      request(8, "cmd", true));
  m_console.addCommand2("say", {"Usage: say [text]+", "Broadcast a line of text to other players."},
                        request(14, "msg", true));
  m_console.addCommand2("spec",
                        {"Usage: spec", "Request to become a spectator.",
                         "If already a spectator, removes oneself from the", "spectator queue."},
                        request(9, "arg", false));
  m_console.addCommand2("writemap",
                        {"Usage: writemap [mapfile]", "Writes the loaded map to mapfile."},
                        [this, print, write_map](Console& c, const Args& args, bool down) {
                          if (!down) return;
                          if (args.size() < 2) return show_help(args);
                          if (!m_loaded_world)
                            return print(c, "Can't '" + args[0] + "', world not loaded.");
                          // The map is turned into text in memory first, so write_map receives the
                          // complete content before it touches the file.
                          std::ostringstream text;
                          text << m_loaded_world->m_world;
                          write_map(c, args[1], text.str(), "Wrote map to");
                        });
  m_console.addCommand2(
      "vote",
      {"Usage: vote [key] [val]*", "Sends a vote to the server.  See readme.txt for details.",
       "Allowed votes: mode map timelimit fraglimit kick",
       "start_health start_armor start_rockets start_slugs start_cells"},
      [this](Console& c, const Args& args, bool down) {
        if (!down) return;
        if (args.size() < 3) return show_help(args);
        if (!require_connection(c, args)) return;
        Parameters p;
        // Two separate keys are needed here, so the shared request helper does not fit: "vote
        // timelimit 20" sends key "timelimit" and value "20".
        p.set("key", args[1]);
        p.set("value", args[2]);
        queue_request(11, std::move(p));
      });
  m_console.addCommand2("demo", {"Usage: demo [demofile]", "Play a demo."},
                        [this, print](Console& c, const Args& args, bool down) {
                          if (!down) return;
                          if (args.size() < 2) return show_help(args);
                          // Leaving a live connection also ends the recording, so it does not run
                          // on into the demo. A demo already playing needs no step here, because
                          // emplace_playback empties the slot itself.
                          if (m_source.live()) {
                            m_source.clear();
                            end_recording();
                          }
                          try {
                            // The old source is destroyed before the new playback is constructed.
                            // If the file cannot be played, the slot stays empty and the previous
                            // demo does not come back.
                            m_source.emplace_playback(c, args[1]);
                          } catch (const Playback::Error& e) {
                            print(c, "Can't '" + args[0] + "', error: " + e.what());
                          }
                        });
  m_console.addCommand2("record", {"Usage: record [demofile]", "Record a demo."},
                        [this, print](Console& c, const Args& args, bool down) {
                          if (!down) return;
                          if (args.size() < 2) return show_help(args);
                          // This comes before the attempt to open the new file, so a recording in
                          // progress ends even when the new one then fails to start.
                          end_recording();
                          try {
                            m_recorder.emplace(c, args[1]);
                          } catch (const DemoRecorder::Error& e) {
                            print(c, "Can't '" + args[0] + "', error: " + e.what());
                          }
                        });
  m_console.addCommand2("edit",
                        {"Usage: edit [commands]+", "A variety of undocumented editor commands."},
                        [this, print](Console& c, const Args& args, bool down) {
                          // There is no early return on release here, because the world needs both
                          // edges of a bound key. The refusals below can therefore print on
                          // release as well.
                          if (args.size() < 2) return show_help(args);
                          if (!Parameters::eval<bool>(c.vars["debugedit"]))
                            return print(c, "Can't '" + args[0] + "': editor not enabled.");
                          if (!m_loaded_world)
                            return print(c, "Can't '" + args[0] + "': world not loaded.");
                          // Passes on the full argument list, command name included, together with
                          // the press or release flag.
                          m_loaded_world->execute_edit_command(args, down);
                        });
  m_console.addCommand2(
      "newmap",
      {"Usage: newmap [mapfile]", "Writes a mostly empty map to mapfile.  Used for editing."},
      [this, write_map](Console& c, const Args& args, bool down) {
        if (!down) return;
        if (args.size() < 2) return show_help(args);
        // Needs neither a connection nor a loaded world. The template is one square polygon, 2048
        // units a side at y 0, with four spawns at y 400, each halfway from the centre to a
        // corner.
        write_map(c, args[1], kNewMapTemplate, "Wrote new map to");
      });
}

}  // namespace kx
