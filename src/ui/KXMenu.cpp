/*
 * Builds the menu tree in the constructor, as submenus and leaves that carry console command
 * strings. Each builder takes a parent menu and hangs its branch on it, while small helpers turn
 * tables of names into leaves. The helpers name no parent: their leaves go into whichever submenu
 * was created last, so the order of new_sub and helper calls decides where an entry ends up. An
 * entry for a menu that already has a newer submenu must be added with new_leaf on that menu
 * itself.
 */
#include "ui/KXMenu.h"

namespace kx {

// The name goes in three times: as a label, after $ so that the console puts in the value, and as
// the target of set. For fov this gives: echo Change setting 'fov' to? (current value: $fov);
// msgmode set fov
std::string param_prompt(const std::string& v) {
  return "echo Change setting '" + v + "' to? (current value: $" + v + "); msgmode set " + v;
}

// Differs from param_prompt in having no $ reference; adding one would put the value into the
// echoed line.
std::string secret_prompt(const std::string& v) {
  return "echo Change setting '" + v + "' to?; msgmode set " + v;
}

namespace {

// The two literals join into one string, and the semicolon at the end of the first splits it into
// two echo commands. Without it the second echo would be part of the first one's text.
const char* const kQuickHelp =
    "echo Use uparrow, downarrow, enter, backspace to navigate the menu;"
    "echo Use escape to toggle the menu, and ~ (tilde) to toggle the console.";

// Each leaf goes into the submenu created last.
void leaves(std::initializer_list<std::pair<const char*, std::string>> entries) {
  for (const auto& [name, command] : entries) Menu::leaf(name, command);
}

// Takes bare variable names and builds the command itself. Keep secrets out of these tables,
// because param_prompt echoes the current value.
void prompts(std::initializer_list<std::pair<const char*, const char*>> entries) {
  for (const auto& [name, var] : entries) Menu::leaf(name, param_prompt(var));
}

// For s_enabled the command is "cycle s_enabled;s_enabled". The bare name comes second, so it runs
// when the variable has already changed.
void toggles(std::initializer_list<std::pair<const char*, const char*>> entries) {
  for (const auto& [name, var] : entries) Menu::leaf(name, std::string("cycle ") + var + ";" + var);
}

void build_multiplayer(Menu& root) {
  Menu* mp = root.new_sub("multiplayer", "");
  // Must stay ahead of the next new_sub: at this point multiplayer is still the newest submenu.
  leaves({{"update server list", "refresh"}});
  mp->new_sub("view server list", kServersMarker);
  // The server list is now the newest submenu, so leaves() would put these entries inside it;
  // new_leaf on mp keeps them beside it.
  mp->new_leaf("refresh server...", "help refresh; msgmode refresh");
  mp->new_leaf("connect to server...", "help connect; msgmode connect");
  mp->new_leaf("reconnect to last server", "reconnect");
  mp->new_leaf("disconnect", "disconnect");
  mp->new_leaf("enter password...", secret_prompt("password"));
}

void build_controls(Menu& setup) {
  Menu* controls = setup.new_sub("customize controls", "");
  // The submenus below are all created on controls, which makes them siblings. Each leaves() call
  // has to follow the new_sub it fills.
  controls->new_sub("movement", "");
  // Setting ui_condown to 1 after xvbind opens the console, where the listed binds can be read.
  leaves({{"view current binds...",
           "xvbind move_forward move_back move_left move_right move_jump;ui_condown 1"},
          {"bind key to move_forward", "xqbind move_forward"},
          {"bind key to move_back", "xqbind move_back"},
          {"bind key to move_left", "xqbind move_left"},
          {"bind key to move_right", "xqbind move_right"},
          {"bind key to move_jump", "xqbind move_jump"}});
  controls->new_sub("weapons", "");
  // Rows with an empty command serve as headings. In the xvbind list the quotes keep each two-word
  // name, such as "weapon 1", together as one argument.
  leaves(
      {{"  - fire method #1 - ", ""},
       {"view current binds...", "xvbind fire1 fire2 fire3;ui_condown 1"},
       {"bind key to fire1 (rail)", "xqbind fire1"},
       {"bind key to fire2 (rocket)", "xqbind fire2"},
       {"bind key to fire3 (lightning)", "xqbind fire3"},
       {"  - fire method #2 - ", ""},
       {"view current binds...", "xvbind fire \"weapon 1\" \"weapon 2\" \"weapon 3\";ui_condown 1"},
       {"bind key to fire (selected weapon)", "xqbind fire"},
       {"bind key to weapon 1 (rail)", "xqbind weapon 1"},
       {"bind key to weapon 2 (rocket)", "xqbind weapon 2"},
       {"bind key to weapon 3 (lightning)", "xqbind weapon 3"}});
  controls->new_sub("misc", "");
  leaves({{"view current binds...", "xvbind scores msgmode ready notready spec play;ui_condown 1"},
          {"bind key to scores", "xqbind scores"},
          {"bind key to msgmode", "xqbind msgmode"},
          {"bind key to ready", "xqbind ready"},
          {"bind key to notready", "xqbind notready"},
          {"bind key to spec", "xqbind spec"},
          {"bind key to play", "xqbind play"}});
  // A submenu holding a single leaf, so that unbindall takes a second step to reach.
  controls->new_sub("unbind all keys", "");
  leaves({{"confirm", "unbindall"}});
}

void build_more_settings(Menu& setup) {
  Menu* more = setup.new_sub("more settings", "");
  more->new_sub("sound settings", "");
  // Neither prompts() nor toggles() creates a submenu, so calls can alternate to mix both kinds of
  // entry and still fill the same one.
  prompts({{"change sound volume...", "s_volume"}});
  toggles({{"toggle whether sound is enabled", "s_enabled"},
           {"toggle damage notification beeps", "s_hitbeeps"},
           {"toggle chat notification beeps", "s_chatbeeps"},
           {"toggle centered local game sounds", "s_localcentered3d"}});
  prompts({{"change sound distance factor...", "s_distancefactor"},
           {"change sound doppler factor...", "s_dopplerfactor"},
           {"change max sound attenuation distance...", "s_maxdistance"},
           {"change min sound attenuation distance...", "s_mindistance"},
           {"change sound rolloff factor...", "s_rollofffactor"}});
  more->new_sub("net settings", "");
  prompts({{"change error decay factor...", "net_errordecay"},
           {"change client to server input rate...", "net_inputrate"},
           {"change master server address...", "net_master"},
           {"change timeout interval...", "net_timeout"},
           {"change query rate...", "net_queryrate"}});
  more->new_sub("xhair settings", "");
  prompts({{"change crosshair color...", "crosshair_color"},
           {"change crosshair size...", "crosshair_size"},
           {"change crosshair style...", "crosshair_style"},
           {"change crosshair width...", "crosshair_width"}});
  more->new_sub("visual settings", "");
  prompts({{"change fov...", "fov"},
           {"change rail offset...", "cg_railoffset"},
           {"change shaft offset...", "cg_shaftoffset"}});
  toggles({{"toggle shaft smoothing", "cg_smoothshaft"},
           {"toggle force enemy colors", "cg_forcecolors"}});
  prompts({{"set forced enemy colors", "cg_enemycolors"}});
  more->new_sub("ui settings", "");
  toggles({{"toggle scoreboard style", "ui_oldscoreboard"},
           {"toggle condown input", "ui_nocondowninput"},
           {"toggle printing from console", "ui_noprint"}});
  prompts({{"change big message time...", "ui_bigmsgtime"}});
  toggles({{"toggle auto cfg save/load", "ui_autocfg"}});
}

void build_setup(Menu& root) {
  Menu* setup = root.new_sub("setup", "");
  // Has to run before build_controls, which leaves "unbind all keys" as the newest submenu; called
  // after it, these entries would land there. The invert entry multiplies sens_pitch by -1, so
  // using it twice restores the sign.
  leaves({{"exec cfg...", "help exec;msgmode exec"},
          {"write cfg...", "help writecfg;msgmode writecfg"},
          {"change name...", param_prompt("name")},
          {"change mouse sens...", param_prompt("sens")},
          {"toggle invert vertical sensitivity",
           "product sens_pitch -1 $sens_pitch;sens_pitch;sens_yaw"}});
  build_controls(*setup);
  // Going through setup again returns to this level after build_controls has created deeper
  // submenus.
  setup->new_sub("player settings", "");
  prompts({{"change body color...", "cl_color_body"}, {"change eye color...", "cl_color_eye"}});
  setup->new_sub("input settings", "");
  prompts({{"change mouse accel...", "sens_accel"},
           {"change vertical sensitivity factor...", "sens_pitch"},
           {"change horizontal sensitivity factor...", "sens_yaw"}});
  build_more_settings(*setup);
}

void build_tutorial(Menu& root) {
  Menu* tut = root.new_sub("tutorial", "");
  tut->new_leaf("view general tutorial", "demo tut_general");
  // The digit is appended to each name: '2' gives the submenu "kxmap2 tutorials" with the commands
  // "demo tut_strat2" and "demo tut_trix2". Another digit here needs demos under both names.
  for (char n : {'1', '2', '3'}) {
    const std::string map = std::string("kxmap") + n;
    tut->new_sub(map + " tutorials", "");
    Menu::leaf("view " + map + " overview", std::string("demo tut_strat") + n);
    Menu::leaf("view " + map + " tricks", std::string("demo tut_trix") + n);
  }
}

void build_voting(Menu& root) {
  Menu* voting = root.new_sub("voting", "");
  voting->new_sub("vote map", "");
  leaves({{"kxmap1", "vote map kxmap1"},
          {"kxmap2", "vote map kxmap2"},
          {"kxmap3", "vote map kxmap3"},
          {"classic", "vote map classic"},
          {"other...", "msgmode vote map"}});
  voting->new_sub("vote mode", "");
  leaves({{"ffa", "vote mode ffa"}, {"1v1", "vote mode 1v1"}});
  voting->new_sub("vote timelimit", "");
  // The label doubles as the argument, so "10" sends "vote timelimit 10".
  for (const char* v : {"0", "5", "10", "15", "20"})
    Menu::leaf(v, std::string("vote timelimit ") + v);
  // The loop created no submenu, so this entry joins the fixed values, provided it stays before
  // the next new_sub.
  leaves({{"other...", "msgmode vote timelimit"}});
  voting->new_sub("vote fraglimit", "");
  for (const char* v : {"0", "10", "25", "50", "100"})
    Menu::leaf(v, std::string("vote fraglimit ") + v);
  leaves({{"other...", "msgmode vote fraglimit"}});
  voting->new_sub("vote kick", "");
  leaves({{"view client list", "lp;ui_condown 1"}, {"kick client by id...", "msgmode vote kick"}});
  voting->new_sub("more votes", "");
  // These open the prompt with the vote begun, for example "vote start_armor", and leave the value
  // to be typed.
  for (const char* v :
       {"start_health", "start_armor", "start_rockets", "start_slugs", "start_cells"})
    Menu::leaf(std::string("vote ") + v, std::string("msgmode vote ") + v);
}

void build_admin(Menu& root) {
  Menu* admin = root.new_sub("admin", "");
  leaves({{"request admin privileges...", "help admin; msgmode admin"},
          {"--", ""},
          {"check server bandwidth usage", "rc bandwidth"},
          {"restart map", "rc maprestart"},
          {"force match start", "rc readyall"},
          {"add bot", "rc addbot"},
          {"remove bot", "rc rembot"}});
  admin->new_sub("change bot difficulty", "");
  // A larger bot_inacc means an easier bot. The number shown in a label is the one its command
  // sends, so change both together.
  leaves({{"0 (nightmare)", "rc set bot_inacc 0"},
          {"200 (hard)", "rc set bot_inacc 200"},
          {"350 (medium)", "rc set bot_inacc 350"},
          {"500 (easy)", "rc set bot_inacc 500"},
          {"other...", "msgmode rc set bot_inacc"}});
}

}  // namespace

// The Menu base is complete before this body runs, so *this can be handed to the builders as the
// root. Each builder leaves one of its own submenus as the newest, which is why "game" and "demos"
// call new_sub before leaves().
KXMenu::KXMenu() : Menu("korvex", "", nullptr, false) {
  build_multiplayer(*this);
  build_setup(*this);
  build_tutorial(*this);
  new_sub("game", "");
  leaves({{"join the spectators", "spec"},
          {"join the players", "play"},
          {"ready to start", "ready"},
          {"no longer ready", "notready"}});
  build_voting(*this);
  build_admin(*this);
  new_sub("demos", "");
  leaves({{"record demo...", "help record; msgmode record"},
          {"stop recording", "stop"},
          {"play demo...", "help demo; msgmode demo"},
          {"change demo playback speed...", param_prompt("demoscale")}});
  new_sub("credits", "");
  // Plain lines of text, made as leaves with empty commands.
  leaves({{"--", ""},
          {"thank you for playing:", ""},
          {"korvex, a small game of rails,", ""},
          {"rockets and shafts,", ""},
          {"made by its players.", ""}});
  // Added on the root itself, since leaves() would put these two inside credits.
  new_leaf("quick help", kQuickHelp);
  new_leaf("quit", "quit");
}

}  // namespace kx
