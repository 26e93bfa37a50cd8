// The client's one application object: owns every component, receives the
// shell's key, mouse and frame events, registers the client's variables and
// commands, dispatches client events and draws the active source.
//
// Components of subsystems that are not part of the build yet (user
// interface and HUD, sound) join as
// members when they arrive; the places that call them are marked "joins
// with".
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ClientGameStateDecisions.h"
#include "client/ClientSourceSlot.h"
#include "client/ClientWorldLoader.h"
#include "demo/DemoRecorder.h"
#include "editor/EditableWorld.h"
#include "foundation/Guarded.h"
#include "foundation/console.h"
#include "foundation/parameters.h"
#include "foundation/safe_write.h"
#include "foundation/vec.h"
#include "game/game.h"
#include "graphics/CrosshairNames.h"
#include "graphics/EntityRenderer.h"
#include "graphics/GlApp.h"
#include "graphics/TextureManager.h"
#include "net/Browser.h"
#include "net/ConnectAttemptManager.h"
#include "sound/KXSoundSystem.h"
#include "source/ClientSource.h"
#include "source/client_event.h"
#include "ui/BigMessage.h"
#include "ui/Crosshair.h"
#include "ui/Scoreboard.h"
#include "ui/StatusBar.h"
#include "ui/UI.h"
#include "world/world.h"

namespace kx {

class Connection;
class Playback;

// Handed to the server browser as the master server; kept on this machine
// unless a script sets net_master.
inline constexpr const char* kDefaultMasterServer = "127.0.0.1";

class ClientApp : public GlApp::Handler {
 public:
  using SourceSlot = ClientSourceSlot<ClientSource, Connection, Playback>;

  ClientApp(bool fullscreen, GlApp& shell);
  ~ClientApp() override;

  ClientApp(const ClientApp&) = delete;
  ClientApp& operator=(const ClientApp&) = delete;

  void onKeyEvent(int key, unsigned char ascii, int x, bool down) override;
  void onMouseEvent(int x, int y, int dx, int dy) override;
  void onFrame(unsigned ms) override;
  void onIdle() override {}

  // Steps 6 to 9 of the frame on their own.
  void run_frame_services();

  Connection* connection() const { return m_source.live(); }
  Playback* playback() const { return m_source.playback(); }

  // Everything below is the application's inside, public so that tests can
  // drive one step at a time.
  Console& console() { return m_console; }
  client_event::Queue& events() { return m_events; }
  Guarded<GameInput>& input() { return m_input; }
  SourceSlot& source() { return m_source; }
  int input_interval_ms() const { return m_input_interval_ms.load(); }
  const std::optional<EditableWorld>& loaded_world() const { return m_loaded_world; }
  std::optional<EditableWorld>& loaded_world() { return m_loaded_world; }
  const std::optional<DemoRecorder>& recorder() const { return m_recorder; }
  const vec3& last_eye_pos() const { return m_last_eye_pos; }
  const vec3& last_view_dir() const { return m_last_view_dir; }
  const BigMessage& big_message() const { return m_big_message; }
  const Scoreboard& scoreboard() const { return m_scoreboard; }
  bool connected_script_done() const { return m_connected_script_done; }
  // The input state chosen at the last received state.
  ClientInputState input_state() const { return m_ui.input_state(); }
  UI& ui() { return m_ui; }
  KXSoundSystem& sound() { return m_sound; }

  void dispatch_event(client_event::Variant&& ev);
  void handle_event(const client_event::Msg& ev);
  void handle_event(const client_event::LoadWorld& ev);
  void handle_event(const client_event::ForceFullUpdate& ev);
  void handle_event(const client_event::ForceReady& ev);
  void handle_event(const client_event::DemoFinished& ev);
  void handle_event(const client_event::Disconnect& ev);
  void handle_event(const client_event::NewGameState& ev);
  void handle_event(const client_event::UpdateClientInfo& ev);
  void handle_event(const client_event::SendTaggedParams& ev);
  void handle_event(const client_event::ListPlayers& ev);

  void drain_queued_events();
  void poll_source_events();
  void render_active_source();
  void accept_pending_connection_attempt();
  void render(const RenderContext& ctx);

  // The steps of accept_pending_connection_attempt after the attempt
  // manager handed over an accepted transport.
  void accept_connection(std::unique_ptr<NetClientTransport> transport, Parameters& server);

  bool require_connection(Console& console, const std::vector<std::string>& args);

  // Line i of the player list printed by "lp".
  static std::string player_list_line(const GameState& gs, int i);

 private:
  void add_console_variables();
  void add_console_commands();
  void queue_request(std::int16_t type, Parameters params);
  void show_help(const std::vector<std::string>& args);
  void end_recording();
  // Prints what and the error's message, then ends the recording.
  void recording_failed(const char* what, const std::exception& e);
  bool recording_active() const;

  // The live connection's own operations; defined apart so that the rest of
  // the application is independent of how the connection is built.
  void connection_on_frame();
  void connection_disconnect();
  void connection_send(std::int16_t type, const Parameters& params);
  void connection_update_interval(int ms);

  // Variable hooks. Parameters keeps only pointers to them; they are
  // declared before the console so that they outlive its variables.
  ParamRange<int> m_clamp_inputrate{1, 500};
  LambdaTrigger m_hook_inputrate;
  ComposeTriggers m_trigger_inputrate{&m_clamp_inputrate, &m_hook_inputrate};
  ParamLowerBound<int> m_clamp_maxpredict{0};
  ParamRange<double> m_clamp_errordecay{0.0, 0.9999};
  ParamRange<int> m_clamp_fakelag{0, 999};
  ParamRange<int> m_clamp_delta_max{-10, 10};
  ParamRange<int> m_clamp_delta_min{-10, 10};
  ParamRange<int> m_clamp_delta_decr{0, 10};
  ParamRange<int> m_clamp_delta_incr{0, 10};
  ParamRange<int> m_clamp_force_wait{1, 33};
  LambdaTrigger m_hook_clientinfo;
  ParamLowerBound<double> m_clamp_demoscale{0.0};
  LambdaTrigger m_hook_mapcolors;

  GlApp& m_glapp;
  Console m_console;
  ConstreamFactory m_constream;
  client_event::Queue m_events;
  Guarded<GameInput> m_input;
  SourceSlot m_source;
  // Read by the live connection when it is built.
  std::atomic<int> m_input_interval_ms{2};
  Browser m_browser;
  UI m_ui;
  KXSoundSystem m_sound;
  EntityRenderer m_entity_renderer;
  BigMessage m_big_message;
  Crosshair m_crosshair;
  CrosshairNames m_crosshair_names;
  StatusBar m_status_bar;
  Scoreboard m_scoreboard;
  ConnectAttemptManager m_connect_attempts;
  // The loaded map with its editor; rebuilt at every map load.
  std::optional<EditableWorld> m_loaded_world;
  std::unique_ptr<ITextureManager> m_texmgr;
  std::optional<DemoRecorder> m_recorder;
  vec3 m_last_eye_pos{0, 0, 0};
  vec3 m_last_view_dir{1, 0, 0};
  bool m_connected_script_done = false;
  // GL settings made once, at the first frame, when the window exists.
  bool m_gl_started = false;
};

// The new-map template written by "newmap".
extern const char* const kNewMapTemplate;

}  // namespace kx
