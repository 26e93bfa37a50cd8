/*
 * Runs the client frame by frame: it clears the screen, handles queued and source events, draws
 * the active source's view, lets UI, sound and network do their work, and last looks for a newly
 * accepted connection. Events come from the application's own queue and from the active source,
 * and both kinds end in an overload of handle_event. The handlers share the loaded map, the
 * optional recorder and the input record, which is changed under its lock once the application is
 * built. Rendering reads what the handlers left behind, so events must be handled first.
 */
#include "client/ClientApp.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "foundation/console_std.h"
#include "foundation/shorttrig.h"
#include "graphics/ClientRenderView.h"
#include "net/netutil.h"
#include "ui/KXMenu.h"

namespace kx {

namespace {

bool switch_on(const Parameters& vars, const std::string& name) {
  return Parameters::eval<bool>(vars[name]);
}

double number_of(const Parameters& vars, const std::string& name) {
  return Parameters::parseDouble(vars[name]);
}

// Truncation toward zero that stays defined for the values a map file may
// hold: NaN reads as 0 and what lies beyond int saturates.
int truncate_to_int(float f) {
  if (std::isnan(f)) return 0;
  // The bound is exactly 2^31, because float cannot hold 2147483647. The largest float below it,
  // 2147483520, still fits an int, so the cast at the end is defined.
  if (f >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(f);
}

}  // namespace

// The hooks capture this and reach members that are constructed after them, such as m_source and
// m_events. They may therefore run only once the constructor's body registers the variables.
ClientApp::ClientApp(bool fullscreen, GlApp& shell)
    : m_hook_inputrate([this](const std::string&, const std::string&, std::string& value) {
        int rate = Parameters::parseInt(value);
        if (rate < 1) rate = 1;  // the clamp ran first; kept against a zero divisor
        // Integer division gives whole milliseconds: a rate of 500 gives 2, 300 gives 3 and 1
        // gives 1000.
        m_input_interval_ms = 1000 / rate;
        if (m_source.live()) connection_update_interval(m_input_interval_ms);
      }),
      m_hook_clientinfo([this](const std::string& name, const std::string&, std::string& value) {
        // The change is queued, not sent: the next drain hands it to handle_event, which drops it
        // when there is no live connection.
        m_events.locked([&](auto& q) { q.push_back(client_event::UpdateClientInfo{name, value}); });
      }),
      m_hook_mapcolors([this](const std::string&, const std::string&, std::string& value) {
        // Without a map there is nothing to colour; the LoadWorld handler applies the current
        // value to each map it loads.
        if (m_loaded_world) set_world_colors(m_loaded_world->m_world, value);
      }),
      m_glapp(shell),
      m_console(256),
      m_constream(m_console.constream_factory()),
      m_browser(m_console, kDefaultMasterServer),
      m_ui(shell, m_console, std::make_unique<KXMenu>(), m_browser.serverList(), m_input,
           fullscreen, m_loaded_world),
      m_sound(m_console),
      m_entity_renderer(m_console),
      m_big_message(m_console),
      m_crosshair(m_console),
      m_crosshair_names(m_console),
      m_status_bar(m_console),
      m_scoreboard(m_console),
      m_connect_attempts(m_console, &ConnectAttemptManager::make_attempt),
      m_texmgr(CreateTexMgr()) {
  m_input.value = GameInput{};
  // Set after the reset above, which would otherwise wipe it.
  m_input.value.msgtype = kInputMessageType;

  ConsoleStd::addCommands(m_console);
  add_console_variables();
  add_console_commands();
  // Comes last, so that the script finds the variables with their hooks and the commands already
  // registered.
  m_console.executeCommand("exec autoexec.cfg", true);
}

ClientApp::~ClientApp() {
  // Members go in reverse order: an active recording ends, then the source
  // (a live connection says goodbye and stops its threads).
  end_recording();
}

// The third argument is the hook that checks or reacts to a new value, or null for none. The
// default net_inputrate of 500 agrees with the initial m_input_interval_ms, as 1000 / 500 = 2;
// change them together.
void ClientApp::add_console_variables() {
  Parameters& v = m_console.vars;
  v.init("net_inputrate", 500, &m_trigger_inputrate);
  v.init("net_nopred", 0, nullptr);
  v.init("net_maxpredict", 500, &m_clamp_maxpredict);
  v.init("net_errordecay", 0.9, &m_clamp_errordecay);
  v.init("fakelag", 0, &m_clamp_fakelag);
  v.init("net_delta_max", 5, &m_clamp_delta_max);
  v.init("net_delta_min", 1, &m_clamp_delta_min);
  v.init("net_delta_decr", 2, &m_clamp_delta_decr);
  v.init("net_delta_incr", 1, &m_clamp_delta_incr);
  v.init("net_force_wait", 8, &m_clamp_force_wait);
  v.init("cl_color_body", "1.0 0.3 0.3", &m_hook_clientinfo);
  v.init("cl_color_eye", "0.8 0.8 0.8", &m_hook_clientinfo);
  v.init("cl_follow", "0", nullptr);
  v.init("cl_followmode", "0", nullptr);
  v.init("name", "Player", &m_hook_clientinfo);
  v.init("demoscale", 1.0, &m_clamp_demoscale);
  v.init("fov", 90, nullptr);
  v.init("vid_mapcolors", "0.2 0.2 0.2 0.4 0.4 0.4", &m_hook_mapcolors);
  const char* script = std::getenv("KX_CLIENT_CONNECTED_SCRIPT");
  // getenv returns null when the variable is not set, and the fallback keeps that null pointer
  // away from init.
  v.init("cl_connected_script", script ? script : "", nullptr);
}

void ClientApp::onKeyEvent(int key, unsigned char ascii, int x, bool down) {
  m_ui.onKeyEvent(m_console, key, ascii, x, down);
}

void ClientApp::onMouseEvent(int x, int y, int dx, int dy) {
  m_ui.onMouseEvent(m_console, x, y, dx, dy);
}

void ClientApp::onFrame(unsigned) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  if (!m_gl_started) {
    // One blend function for every HUD label, so they look the same
    // before and after anything else first blends.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_gl_started = true;
  }
  // State changes come before drawing, so the picture shows what this frame's events brought. The
  // connection check is last: whatever it changes is polled and drawn from the next frame on.
  drain_queued_events();
  poll_source_events();
  render_active_source();
  run_frame_services();
  accept_pending_connection_attempt();
}

// Called after the scene is drawn, so the UI covers the scene and the big message covers the UI.
void ClientApp::run_frame_services() {
  m_ui.onFrame(m_console);
  m_ui.render(m_console, m_glapp);
  m_big_message.render(m_console, m_glapp);
  m_sound.on_frame(m_console);
  if (m_source.live()) connection_on_frame();
  m_browser.onFrame(m_console);
}

// Takes one event at a time, and guarded_pop has returned before the handler runs. An event that a
// handler adds is still handled in this same loop.
void ClientApp::drain_queued_events() {
  while (auto ev = guarded_pop(m_events)) dispatch_event(std::move(*ev));
}

void ClientApp::poll_source_events() {
  for (;;) {
    // Looked up again on each pass, because the event just handled may have cleared the source
    // (Disconnect, DemoFinished) and an older pointer would dangle.
    ClientSource* src = m_source.active();
    if (!src) return;
    auto ev = src->client_event_poll();
    if (!ev) return;
    dispatch_event(std::move(*ev));
  }
}

void ClientApp::render_active_source() {
  ClientSource* src = m_source.active();
  if (!src) return;
  std::optional<RenderContext> ctx;
  {
    // The source gets a copy: it may predict against it while this frame's
    // handlers or the editor change the loaded map.
    std::optional<World> copy;
    if (m_loaded_world) copy = m_loaded_world->m_world;
    ctx = src->get_render_context(m_console, copy);
  }
  // The copy is already gone here; render draws m_loaded_world itself. Without a context the frame
  // shows no scene.
  if (ctx) render(*ctx);
}

// The overload is chosen by the record's type at compile time, so a new kind of event needs its
// own handle_event before this builds.
void ClientApp::dispatch_event(client_event::Variant&& ev) {
  std::visit([this](const auto& record) { handle_event(record); }, ev);
}

bool ClientApp::recording_active() const {
  return m_recorder.has_value();
}

void ClientApp::recording_failed(const char* what, const std::exception& e) {
  m_console.constream() << what << e.what() << std::flush;
  // With the recorder gone, a failing file gives one message instead of one for each later state.
  end_recording();
}

void ClientApp::end_recording() {
  m_recorder.reset();
}

// ---------------------------------------------------------------------------
// Event handlers

void ClientApp::handle_event(const client_event::Msg& ev) {
  // s_chatbeeps governs the colour as well as the sound: when it is off, this branch leaves the
  // output attribute alone.
  if (ev.chat && switch_on(m_console.vars, "s_chatbeeps")) {
    m_sound.register_misc(S_CHAT | S_LOCAL);
    std::lock_guard<std::mutex> lock(m_console.mutex);
    m_console.output.curAttribute = 1;
  }
  if (ev.major) m_big_message.post(m_console, ev.text);
  m_console.constream() << ev.text << std::flush;
  {
    std::lock_guard<std::mutex> lock(m_console.mutex);
    // Reset after every message, chat or not, so that the attribute covers this one text only.
    m_console.output.curAttribute = 0;
  }
  // A recorder may exist before its first state has been written; messages that arrive in that
  // time are not recorded.
  if (m_recorder && m_recorder->started()) {
    try {
      m_recorder->write_msg(ev.text);
    } catch (const DemoRecorder::Error& e) {
      recording_failed("Error writing message to demo: ", e);
    }
  }
}

void ClientApp::handle_event(const client_event::ForceFullUpdate&) {
  // The zero stands until the next state that arrives with a map loaded writes its own gameseq
  // here.
  m_input.locked([](GameInput& in) { in.lastgameseq = 0; });
}

void ClientApp::handle_event(const client_event::ForceReady&) {
  m_input.locked([](GameInput& in) { in.buttons |= BTN_READY; });
}

void ClientApp::handle_event(const client_event::DemoFinished&) {
  // Only a playback is removed; a live connection stays, unlike in the Disconnect handler, which
  // clears any source.
  if (m_source.playback()) m_source.clear();
  if (recording_active()) end_recording();
}

void ClientApp::handle_event(const client_event::Disconnect&) {
  if (recording_active()) end_recording();
  m_source.clear();
}

void ClientApp::handle_event(const client_event::NewGameState& ev) {
  const GameState& gs = ev.gs;
  // The recording starts with the first state that arrives with a map
  // loaded.
  if (m_recorder && (m_recorder->started() || m_loaded_world)) {
    // Read before the try block, since init may change it and the handler below picks its message
    // by which call was made.
    const bool started = m_recorder->started();
    try {
      if (started)
        m_recorder->write_gs(gs);
      else
        m_recorder->init(m_loaded_world->m_world, gs, ev.localid);
    } catch (const DemoRecorder::Error& e) {
      recording_failed(started ? "Error writing gamestate delta to demo: "
                               : "Error initializing demo recording: ",
                       e);
    }
  }
  if (switch_on(m_console.vars, "debuggs")) m_console.constream() << "got new gs!" << std::flush;

  // Without a map the state is not acknowledged, and lastgameseq keeps its earlier value.
  if (m_loaded_world) m_input.locked([&](GameInput& in) { in.lastgameseq = gs.gameseq; });

  // A player's entity has the same index as the player's slot.
  const Entity& own_ent = gs.ent(EntityIndex(ev.localid.get()));
  const EntityType own = own_ent.type();
  auto state =
      decide_client_input_state(ev.spectating, own, switch_on(m_console.vars, "debugedit"));
  if (state) m_ui.set_input_state(*state);

  if (!ev.spectating && own == EntityType::player) {
    const bool dead = own_ent.player.dead == 1;
    const bool running = gs.match_running != 0;
    // This handler drops the two requests only when a received state shows their effect: the
    // player is dead, or the match is running. Until then it leaves the bits set in the input.
    m_input.locked([&](GameInput& in) {
      if (dead) in.buttons &= ~BTN_SUICIDE;
      if (running) in.buttons &= ~BTN_READY;
    });
    // Text and flag are both settled before the script runs, because the script may change any
    // console variable, including this one.
    const std::string script = m_console.vars["cl_connected_script"];
    auto [run_now, done] = decide_connected_script(m_connected_script_done, true, !script.empty());
    m_connected_script_done = done;
    if (run_now) m_console.executeCommand(script, true);
  }

  std::optional<PlayerIndex> self;
  // A spectator passes no slot of its own, so get_pov has only cl_follow to go by.
  if (!ev.spectating) self = ev.localid;
  // Saturating, unlike atoi, whose result is undefined out of range.
  const int follow = Parameters::parseInt(m_console.vars["cl_follow"]);
  auto choice = gs.get_pov(self, follow);
  if (choice) {
    if (switch_on(m_console.vars, "debug_spec_sound"))
      m_console.constream() << "sound: following " << choice->client.get() << std::endl;
    m_sound.register_gamestate(m_console, gs, choice->client);
  }
}

void ClientApp::handle_event(const client_event::UpdateClientInfo& ev) {
  if (!m_source.live()) return;
  Parameters block;
  // Only the changed key is sent, not the whole set of client variables.
  block.set(ev.key, ev.value);
  connection_send(5, block);
}

void ClientApp::handle_event(const client_event::SendTaggedParams& ev) {
  if (!m_source.live()) return;
  connection_send(ev.type, ev.params);
}

void ClientApp::handle_event(const client_event::ListPlayers&) {
  if (!m_source.live()) return;
  std::optional<GameState> gs = m_source.active()->get_latest_gs();
  // A connection that has no state yet prints nothing, not even the heading.
  if (!gs) return;
  SyncStream out = m_console.constream();
  out << "Clients:" << std::flush;
  for (int i = 0; i < kMaxPlayers; ++i) out << player_list_line(*gs, i) << std::flush;
}

// Slot 3, held by an admin who is playing, not ready and named Bob, gives 3, A, a blank, P and
// then Bob right-aligned in 20 columns. A slot that is neither player nor spectator shows X.
std::string ClientApp::player_list_line(const GameState& gs, int i) {
  const PlayerInfo& info = gs.playerinfo[i];
  const EntityType type = gs.entities[i].type();
  const char kind = type == EntityType::player ? 'P' : type == EntityType::spectator ? 'S' : 'X';
  // The name field may arrive without its terminator: it is read up to its
  // 17 bytes at most. Control characters are the server's and would move
  // the console's cursor: they are shown as other server texts are.
  const std::string name = netutil::printable(std::string(info.get_name()));
  char line[128];
  // The name's width of 20 is a minimum, not a limit; snprintf cuts a longer line at 127
  // characters.
  std::snprintf(line, sizeof line, "%2d %c %c %c %20s", i, info.admin ? 'A' : ' ',
                (gs.inputs[i].buttons & BTN_READY) ? 'R' : ' ', kind, name.c_str());
  return line;
}

void ClientApp::handle_event(const client_event::LoadWorld& ev) {
  // The old map goes before the new one is read, so a failed load leaves no map at all: states are
  // then not acknowledged and no world is drawn.
  m_loaded_world.reset();
  ClientWorldLoadResult result = load_client_world(ev.map);
  if (!result.world) {
    m_console.constream() << result.error << std::flush;
    return;
  }
  // The editor sees the last own view through the getters.
  m_loaded_world.emplace(
      m_console, [this] { return m_last_eye_pos; }, [this] { return m_last_view_dir; },
      std::move(*result.world));
  // A new world has missed earlier runs of the vid_mapcolors hook, so the current value is applied
  // here.
  set_world_colors(m_loaded_world->m_world, m_console.vars["vid_mapcolors"]);
  // A recording that has not started needs no map change: its init takes the map loaded at that
  // time.
  if (m_recorder && m_recorder->started()) {
    try {
      m_recorder->write_map_change(ev.map);
    } catch (const DemoRecorder::Error& e) {
      recording_failed("Error writing map change to demo: ", e);
    }
  }
}

// ---------------------------------------------------------------------------
// Frame rendering

void ClientApp::render(const RenderContext& ctx) {
  const GameState& gs = ctx.gs;
  const Parameters& vars = m_console.vars;
  const int step = step_period_ms(gs.rules.tickrate);
  const PlayerIndex slot = ctx.client_to_render;
  const Entity& viewed = gs.ent(EntityIndex(slot.get()));

  // The position is the camera's, while the velocity is that of the viewed player's entity.
  m_sound.update_listener(m_console, ctx.view.pos, viewed.player.vel,
                          static_cast<short>(ctx.view.yaw), static_cast<short>(ctx.view.pitch));
  m_sound.sync_gamestate_sound_positions(m_console, gs, slot);

  if (ctx.live) {
    m_input.locked([&](GameInput& in) {
      // The sum is cut back to 16 bits, so angles wrap: 65530 + 10 gives 4.
      in.pitch = static_cast<std::uint16_t>(in.pitch + static_cast<std::uint16_t>(ctx.delta_pitch));
      in.yaw = static_cast<std::uint16_t>(in.yaw + static_cast<std::uint16_t>(ctx.delta_yaw));
      if (switch_on(vars, "debug_tele"))
        m_console.constream() << "view.yaw: " << static_cast<std::int16_t>(ctx.view.yaw)
                              << " c2s.yaw:" << static_cast<std::int16_t>(in.yaw)
                              << " delta_yaw:" << ctx.delta_yaw << std::flush;
    });
  }

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  double znear = number_of(vars, "debugznear");
  // Zero selects the default, and gluPerspective needs a near distance above zero.
  if (znear == 0) znear = 16.0;
  double zfar = number_of(vars, "debugzfar");
  if (zfar == 0) zfar = 65536.0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // A zero-height window (minimised) must not divide by zero.
  const float aspect =
      viewport[3] > 0 ? static_cast<float>(viewport[2]) / static_cast<float>(viewport[3]) : 1.0f;
  // gluPerspective takes the vertical angle, so fov is scaled by 3/4: 90 becomes 67.5 degrees.
  const double fovy = number_of(vars, "fov") * 0.75;
  gluPerspective(fovy, aspect, znear, zfar);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL applies the last call to a vertex first: the world is moved so that the eye is at the
  // origin, then turned by yaw, then by pitch. The angles serve directly as table indices.
  glRotatef(g_stFloat.degrees[ctx.view.pitch], 1, 0, 0);
  glRotatef(g_stFloat.degrees[ctx.view.yaw], 0, 1, 0);
  glTranslatef(-ctx.view.pos[0], -ctx.view.pos[1], -ctx.view.pos[2]);

  if (switch_on(vars, "debug_velocity")) {
    static vec3 old_render_pos{0, 0, 0};
    // Turns true once a first position is stored, so the output starts with the second frame.
    static bool first_time = false;
    // The times come from the server: their difference is taken in 64 bits.
    static int old_time = 0;
    if (first_time) {
      std::cerr << "position change between frames: " << (ctx.view.pos[0] - old_render_pos[0])
                << ' ' << (ctx.view.pos[1] - old_render_pos[1]) << ' '
                << (ctx.view.pos[2] - old_render_pos[2])
                << "   time change: " << (static_cast<std::int64_t>(ctx.time) - old_time) << '\n';
    } else {
      first_time = true;
    }
    old_render_pos = ctx.view.pos;
    old_time = ctx.time;
  }

  // An own view is drawn only once the state holds an input of that slot with a sequence number
  // above 0; a followed view needs no such input.
  if (m_loaded_world && (ctx.following || gs.inputs[slot.get()].seq > 0)) {
    World& world = m_loaded_world->m_world;
    if (switch_on(vars, "debugedit")) {
      IEditor& editor = m_loaded_world->editor();
      // The getters return the eye position and direction of an earlier frame here, because both
      // are updated further down.
      editor.viewupdate();
      editor.render();
      for (unsigned i = 0; i < world.surfs.size(); ++i) {
        World::Surface& s = world.surfs[i];
        s.drawn = editor.is_hidden(i) ? 0 : 1;
        s.usecolour = editor.is_forcecolor(i) ? 1 : 0;
        if (s.usecolour) editor.getcolor(i, s.colour);
      }
    } else {
      // The flags stay in the surfaces between frames, so they are reset here; otherwise polygons
      // hidden or coloured in the editor would remain so after debugedit is switched off.
      for (World::Surface& s : world.surfs) {
        s.drawn = 1;
        s.usecolour = 0;
      }
    }
    if (!ctx.following) {
      const float sy = g_stFloat.sine[ctx.view.yaw], cy = g_stFloat.cosine[ctx.view.yaw];
      const float sp = g_stFloat.sine[ctx.view.pitch], cp = g_stFloat.cosine[ctx.view.pitch];
      m_last_eye_pos = ctx.view.pos;
      // Yaw 0 and pitch 0 give (0, 0, -1), GL's forward direction; a pitch of a quarter turn gives
      // (0, -1, 0), straight down.
      m_last_view_dir = vec3{sy * cp, -sp, -cp * cy};
      m_console.vars.set("x_mycoords", ctx.view.pos);
      World::Trace3 tr;
      tr.t = std::numeric_limits<float>::max();
      // Without a hit the read-out is -1, which names no polygon.
      unsigned index = std::numeric_limits<unsigned>::max();
      world.editraytrace(ctx.view.pos, m_last_view_dir, 100000.0f, tr, index);
      m_console.vars.set("x_curpoly",
                         index < world.surfs.size() ? static_cast<long long>(index) : -1LL);
      // Without a hit the texture read-outs keep the values of the last polygon, so a script must
      // check x_curpoly first.
      if (index < world.surfs.size()) {
        const World::Surface& s = world.surfs[index];
        m_console.vars.set("x_curpolytexname", s.texname);
        m_console.vars.set("x_curpolytexscale", truncate_to_int(s.texscale));
        m_console.vars.set("x_curpolytexscales", truncate_to_int(s.texscales));
        m_console.vars.set("x_curpolytexscalet", truncate_to_int(s.texscalet));
        m_console.vars.set("x_curpolytexangle", truncate_to_int(s.texangle));
      }
    }
    world.render(m_texmgr.get(), ctx.view.pos, switch_on(vars, "notex"),
                 switch_on(vars, "nolight"));
    // Both times may come from a hostile server: their difference is taken
    // in 64 bits so that it cannot overflow.
    float t = static_cast<float>(static_cast<std::int64_t>(ctx.time) - gs.game_time) /
              static_cast<float>(step);
    // t is the share of the step that has passed since the state. With a step of 50 ms and 20 ms
    // gone it is 0.4; at 80 ms it would be 1.6 and is held at 1.
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    EntityRenderer::render(m_console, ctx.view.pos, slot.get(), viewed.player, t, ctx.time, gs);
  }
  // The HUD parts come after the world so that they lie on top. The names also need a loaded map,
  // against which they are worked out.
  Crosshair::render(m_console, m_glapp);
  if (m_loaded_world) m_crosshair_names.render(m_console, m_glapp, ctx, m_loaded_world->m_world);
  m_status_bar.render(m_console, m_glapp, ctx);
  m_scoreboard.render(m_console, m_glapp, gs);
}

}  // namespace kx
