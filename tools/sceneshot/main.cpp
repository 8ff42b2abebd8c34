// sceneshot: draws one game picture with the game's own renderers and writes it as a PNG.
//
//   sceneshot --map N --out FILE            map N with the eight players on their start places
//   sceneshot --waiting-room --slot ... --out FILE
//
// See --help for every option.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scene.h"

namespace {

// Plain text for the --help option. The defaults and ranges quoted here are not derived from the
// parsing code or from the checks in scene.cpp, so a change there needs the same change here.
const char kHelp[] =
    "usage: sceneshot [options]\n"
    "Draws one battle picture (or the waiting room) exactly as the game composes it and\n"
    "writes it as an 8-bit PNG through the game palette.\n"
    "\n"
    "  --map N               map 0..14 (default 0)\n"
    "  --out FILE            PNG to write (default sceneshot.png)\n"
    "\n"
    "Battle picture (the view follows slot 0):\n"
    "  --player S,X,Y,F[,C[,ST]]  slot S at world pixel (X, Y) facing F (0 up, 1 right,\n"
    "                        2 down, 3 left), character C (default S), state ST (10 in play,\n"
    "                        9..1 exploding, 0 out of play; default 10). Without any --player\n"
    "                        the eight players stand on the map's start positions facing down.\n"
    "  --shot S,X,Y,D[,C[,ST]]    the shot of slot S at world pixel (X, Y) flying in direction D,\n"
    "                        of character C (default S), state ST (10 flying, 9..1 exploding)\n"
    "  --name S,NAME         the name of slot S (default \"Player S+1\")\n"
    "  --life N              life shown by the gauge, 0..100 (default 100)\n"
    "  --chat TEXT           the chat line at the bottom\n"
    "  --observer K          slot 0 is out of play, blown up by slot K: the observer panel\n"
    "  --phase P             40 a battle runs (default), 70 entries are accepted\n"
    "\n"
    "Waiting room:\n"
    "  --waiting-room        draw the waiting room instead of a battle\n"
    "  --slot S,C,E,NAME     slot S with character C, entered E (0 or 1) and NAME\n"
    "  --session NAME        the session name (default Sorumedo)\n"
    "  --link S,TYPE[,MS]    the link column of slot S: TYPE none, unknown, direct, mapped,\n"
    "                        punched or relayed, round trip MS (default: not measured)\n"
    "  --host                this program is the host (shows the start hint)\n"
    "  --phase P             70 entries accepted (default), 40 a battle of the others runs\n"
    "\n"
    "  --help                this text\n";

// Splits "a,b,c" into at most `limit` fields; the last field keeps any further commas.
std::vector<std::string> Fields(const std::string& text, size_t limit) {
  // The loop stops one field short of the limit and the rest of the text becomes the last field.
  // With limit 2, "3,Smith, J" gives "3" and "Smith, J", which is how names may hold commas. Empty
  // text still yields one empty field, so the result has at least one entry.
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < limit) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) break;
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(text.substr(start));
  return fields;
}

// Accepts a decimal number that fills the whole text, so "12a" fails because parsing stops at the
// "a". A number too large for long is returned by strtol as its extreme value, which the limit of
// 100000 either way also rejects. The output is written only on success.
bool ToInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != 0 || value < -100000 || value > 100000) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// Reads "n1,n2,..." with `required` to `fields.size()` numbers into the given places.
bool Numbers(const std::string& text, size_t required, std::vector<int32_t*> places) {
  // Asking for one field more than there are places makes surplus input visible. With six places,
  // "1,2,3,4,5,6,7" splits into seven fields and is refused by the count check.
  const std::vector<std::string> fields = Fields(text, places.size() + 1);
  if (fields.size() < required || fields.size() > places.size()) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Places before the bad field have already been overwritten when this returns, so callers must
    // discard their values on failure. Places beyond the last given field keep the caller's
    // defaults.
    if (!ToInt(fields[i], places[i])) return false;
  }
  return true;
}

// Prints the message and hands back the usage exit status, so that main can report and leave in
// one return statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "sceneshot: %s\n", message.c_str());
  return 64;  // EX_USAGE
}

}  // namespace

// Options are read from left to right into both scene records, and only at the end does
// waitingRoom decide which one is drawn. Bad usage returns 64 before the display is opened; a
// failure in set-up, drawing or writing returns 1.
int main(int argc, char** argv) {
  sceneshot::BattleScene battle;
  sceneshot::WaitingRoomScene room;
  bool waitingRoom = false;
  // Remembers whether --phase was given, because 0 is an accepted phase and cannot stand for
  // "absent". Without the option each scene keeps its own default.
  bool phaseGiven = false;
  int32_t phase = 0;
  std::string out = "sceneshot.png";

  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Options without a value must be handled above the fetch of the next argument, or they would
    // swallow the option that follows them.
    if (option == "--waiting-room") {
      waitingRoom = true;
      continue;
    }
    if (option == "--host") {
      room.host = true;
      continue;
    }
    if (i + 1 >= argc) return Fail(option + " needs a value (see --help)");
    // The next argument is taken as the value whatever it looks like, so "--chat --host" sets the
    // chat text to "--host".
    const std::string value = argv[++i];
    if (option == "--map") {
      int32_t map = 0;
      if (!ToInt(value, &map)) return Fail("--map needs a number");
      // Only the number format is checked here; the drawing functions check the map range.
      battle.map = room.map = map;
    } else if (option == "--out") {
      out = value;
    } else if (option == "--player") {
      int32_t slot = 0;
      // Defaults for the optional fields: -1 marks a character not given and 10 is the state in
      // play. "2,320,224,1" therefore becomes slot 2 at (320, 224) facing right, with character 2
      // and state 10.
      sceneshot::PlayerSpec p{0, 0, 0, 0, -1, 10};
      if (!Numbers(value, 4, {&slot, &p.x, &p.y, &p.facing, &p.character, &p.state})) {
        return Fail("--player wants S,X,Y,F[,C[,ST]]");
      }
      p.slot = slot;
      if (p.character < 0) p.character = slot;
      battle.players.push_back(p);
    } else if (option == "--shot") {
      int32_t slot = 0;
      sceneshot::ShotSpec s{0, 0, 0, 0, -1, 10};
      if (!Numbers(value, 4, {&slot, &s.x, &s.y, &s.direction, &s.character, &s.state})) {
        return Fail("--shot wants S,X,Y,D[,C[,ST]]");
      }
      s.slot = slot;
      if (s.character < 0) s.character = slot;
      battle.shots.push_back(s);
    } else if (option == "--name") {
      const std::vector<std::string> f = Fields(value, 2);
      int32_t slot = 0;
      if (f.size() != 2 || !ToInt(f[0], &slot) || slot < 0 || slot > 7) {
        return Fail("--name wants S,NAME with S 0..7");
      }
      // Growing to eight entries keeps names set by earlier options and leaves the others empty,
      // which DrawBattle replaces by its default name. The slot has to be checked here already
      // because it indexes this vector.
      battle.names.resize(8);
      battle.names[slot] = f[1];
    } else if (option == "--life") {
      if (!ToInt(value, &battle.shownLife)) return Fail("--life needs a number");
    } else if (option == "--chat") {
      battle.chat = value;
    } else if (option == "--observer") {
      int32_t killer = 0;
      if (!ToInt(value, &killer)) return Fail("--observer needs a slot");
      // A negative number is passed on, and DrawBattle treats it as no killer at all.
      battle.killer = killer;
    } else if (option == "--phase") {
      // The limit matches the uint8_t that the phase is narrowed to after the loop.
      if (!ToInt(value, &phase) || phase < 0 || phase > 255) return Fail("--phase needs 0..255");
      phaseGiven = true;
    } else if (option == "--slot") {
      const std::vector<std::string> f = Fields(value, 4);
      int32_t slot = 0, character = 0, entered = 0;
      // A negative character is refused before the cast to unsigned would turn it into a huge
      // number. The upper limits of slot and character are checked when the room is drawn.
      if (f.size() != 4 || !ToInt(f[0], &slot) || !ToInt(f[1], &character) ||
          !ToInt(f[2], &entered) || character < 0 || (entered != 0 && entered != 1)) {
        return Fail("--slot wants S,C,E,NAME");
      }
      room.slots.push_back({slot, f[3], static_cast<uint32_t>(character), entered == 1});
    } else if (option == "--link") {
      const std::vector<std::string> f = Fields(value, 3);
      // The index of the matching word is cast straight to PlayerLinkType, so the order here must
      // follow the values of that enumeration.
      static const char* const kTypes[] = {"none",   "unknown", "direct",
                                           "mapped", "punched", "relayed"};
      int32_t slot = 0, ms = -1;
      int type = -1;
      // The size test in the loop condition keeps f[1] from being read when there is only one
      // field. An unknown word leaves type at -1, which the check below rejects.
      for (int t = 0; t < 6 && f.size() >= 2; ++t) {
        if (f[1] == kTypes[t]) type = t;
      }
      if (f.size() < 2 || !ToInt(f[0], &slot) || type < 0 || (f.size() == 3 && !ToInt(f[2], &ms))) {
        return Fail("--link wants S,TYPE[,MS]");
      }
      room.links.push_back({slot, {static_cast<sorumedo::PlayerLinkType>(type), ms}});
    } else if (option == "--session") {
      room.session = value;
    } else {
      return Fail("unknown option " + option + " (see --help)");
    }
  }
  if (phaseGiven) battle.phase = room.phase = static_cast<uint8_t>(phase);

  // The tool's settings record: the display keeps it until it is closed.
  sorumedo::AppSettingsRecord settings;
  std::string error = sceneshot::OpenDisplay(settings);
  if (error.empty()) {
    error = waitingRoom ? sceneshot::DrawWaitingRoomScene(room) : sceneshot::DrawBattle(battle);
  }
  // Must come before CloseDisplay, since it reads the display's back surface and palette. Each
  // step runs only while error is empty, so the first failure is the one reported.
  if (error.empty()) error = sceneshot::WritePicture(out);
  sceneshot::CloseDisplay();
  if (!error.empty()) {
    std::fprintf(stderr, "sceneshot: %s\n", error.c_str());
    return 1;
  }
  std::printf("sceneshot: wrote %s\n", out.c_str());
  return 0;
}
