// lobby: a lobby client for Sorumedo. It starts copies of a registered (or named) program with
// the command line "lobby", hands each its connection settings through the environment (the
// first copy creates the session, the others join it), waits for them and reports how each
// ended. It also lists, adds and removes application registrations. See docs/lobby.md.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/lobby/launch_settings.h"
#include "platform/lobby/registry.h"
#include "platform/session/invite_code.h"

// Run reads the whole command line into one Options value and only then picks a single command, so
// options may come in any order. Starting copies goes in stages: find the program, build and check
// the settings of every copy, fork and exec them in turn, then poll until all have ended. The stop
// flag is the one piece of changing global state: the signal handler sets it, a failed launch sets
// it too, and the wait loop acts on it. Exit status 64 means the lobby refused or could not do the
// command, 2 a timeout, and 1 a copy that failed or never started.
extern char** environ;

namespace sorumedo {
namespace {

// Plain text for --help. The limits and defaults are written out by hand here and in several error
// messages, while the parser and Options partly use named constants, so a change to one needs the
// same change in the other.
constexpr char kUsage[] =
    R"(Usage: lobby [options]
       lobby --list
       lobby --register NAME --program PATH [--guid GUID] [--description TEXT]
       lobby --unregister NAME|GUID

Starts copies of a game with the command line "lobby", one creating a network session and the
others joining it, with no connection dialog. Each copy gets its connection settings through
its environment (SORUMEDO_LOBBY_* variables, see docs/lobby.md) and keeps every other variable
of this program's environment. The lobby waits until every copy has ended; its exit status is
0 when all ended with 0.

Which program:
  -a, --app NAME|GUID    a registered application (default: the one named "Sorumedo")
  -p, --program PATH     this program instead of a registration (run directly, no shell)

The session:
  -n, --copies N         how many copies to start, 1 to 8 (default 2)
  -s, --session NAME     the session's name (default "Sorumedo")
      --players A,B,...  player names, one per copy (default Player1, Player2, ...; with
                         --create or --join one copy is named after the user)
      --max-players N    player limit of a created session, 1 to 8 (default 8)
      --provider P       local (default: this computer only), lan, or internet
      --host ADDRESS     the host to join over the internet provider (name or IPv4
                         address)
      --invite CODE      join the host whose invite code this is (over the internet
                         provider; the code holds its address, port and secret)
      --create           start only one copy, which creates the session, for players of
                         other machines to join
      --join             every copy joins (give --provider internet --host ADDRESS to join
                         a host on another machine)
      --join-wait MS     how long a joining copy looks for the host (default 10000)
      --delay MS         pause after starting the creating copy (default 500)

Environment of the copies:
  -e, --env NAME=VALUE   set NAME for every copy; in VALUE "{n}" becomes the copy's number
                         (1 to N) and "{name}" its player name
      --env-for N NAME=VALUE
                         the same for copy N only (after the --env settings)
      --timeout SECONDS  stop the copies (SIGTERM) when they run longer; exit status 2
  With more than one copy, each also gets SORUMEDO_WINDOW_TILE=n/N, so that the game puts its
  window in its own place of a grid on the desktop (-e SORUMEDO_WINDOW_TILE= turns it off).

Registrations (kept in $XDG_DATA_HOME/sorumedo/lobby/):
      --list             list the registered applications
      --register NAME    register the program of --program under NAME (command line
                         "lobby", working directory the program's directory)
      --guid GUID        the registered application's GUID (default: Sorumedo's)
      --description TEXT
      --unregister NAME|GUID

Examples:
  lobby --program build/release/sorumedo -n 3
  lobby -n 2 -e SORUMEDO_TRACE=/tmp/trace{n}.txt
  lobby --create --provider internet                 (on the host machine)
  lobby --join --provider internet --host 192.0.2.7  (on the other machine)
  lobby --invite 19D0-0S5T-1W00-C1SE                  (joins by the host's invite code)
)";

// A signal handler may portably do little more than write a volatile sig_atomic_t, so OnSignal
// only sets this flag. Printing and killing are left to the wait loop in StartCommand.
volatile sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Returns the exit status so that callers can write "return Fail(...)". Failures of the work
// itself, such as a registration that cannot be written, use 64 as well, which keeps them apart
// from the 1 and 2 that describe how the copies ended.
int Fail(const std::string& message) {
  std::fprintf(stderr, "lobby: %s\n", message.c_str());
  return 64;
}

// Accepts a letter or underscore followed by letters, digits and underscores, then "=". The value
// is not checked and may be empty: "A1=" passes, while "1A=x", "=x" and "A" do not.
// CopyEnvironment relies on this check when it splits at the "=" without testing for it.
bool ValidVariable(const std::string& assignment) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  for (size_t i = 0; i < eq; ++i) {
    const char c = assignment[i];
    const bool ok = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Works in one pass and does not look again at text it has put in, so a player named "{n}" stays
// "{n}". For copy 2, "/tmp/trace{n}.txt" becomes "/tmp/trace2.txt". Other braces are copied as
// they are.
std::string Expand(const std::string& value, uint32_t copy, const std::string& player) {
  std::string out;
  for (size_t i = 0; i < value.size();) {
    // compare stops at the end of the string, so a cut-off "{n" at the end simply differs and is
    // copied character by character.
    if (value.compare(i, 3, "{n}") == 0) {
      out += std::to_string(copy);
      i += 3;
    } else if (value.compare(i, 6, "{name}") == 0) {
      out += player;
      i += 6;
    } else {
      out += value[i++];
    }
  }
  return out;
}

// Keeps empty names: "A,,B" gives three entries and an empty list gives one empty entry. The
// result is therefore never empty, which matters because an empty Options::players means that the
// option was not given.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    // For the last name comma is npos; the huge length that results is cut by substr to the rest
    // of the string.
    names.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

struct Options;
std::string DefaultPlayerName(const Options& o, uint32_t copy);

// Everything the command line can say, with the values used when an option is absent. Run fills it
// and the commands only read it.
struct Options {
  // Run lowers this to 1 for --create, and for --join without -n, before StartCommand sees it.
  uint32_t copies = 2;
  std::string app;
  std::string program;
  std::string session = "Sorumedo";
  // Either empty, for default names, or exactly one name per copy; StartCommand refuses any other
  // count.
  std::vector<std::string> players;
  uint32_t maxPlayers = kMaxSessionPlayers;
  LobbyProvider provider = LobbyProvider::kLocal;
  // A host name, an address, or the respelled code from --invite. It is given to joining copies
  // only.
  std::string host;
  bool createOnly = false;
  bool joinOnly = false;
  uint32_t joinWaitMs = kDefaultJoinWaitMs;
  uint32_t delayMs = 500;
  // 0 means no limit. --timeout takes values from 1 up, so only the default gives 0.
  uint32_t timeoutSeconds = 0;
  std::vector<std::string> env;
  // Copy number, counted from 1, and its NAME=VALUE. A number above the count of copies started
  // matches none and has no effect.
  std::vector<std::pair<uint32_t, std::string>> envFor;
  bool list = false;
  // Optional rather than an empty string, so that Run can tell whether the command was asked for
  // at all.
  std::optional<std::string> registerName;
  std::optional<std::string> unregister;
  std::optional<std::string> guid;
  std::string description;
};

// Copies on one computer are numbered; a single copy meeting other machines carries the
// user's name, as the connection dialog would.
std::string DefaultPlayerName(const Options& o, uint32_t copy) {
  // With --join -n 3 several copies share this computer, so they stay Player1 to Player3; one user
  // name for all would not tell them apart. An unset USER, or one that IsValidName rejects, also
  // falls back to the numbered name.
  if ((o.createOnly || o.joinOnly) && o.copies == 1) {
    const char* user = std::getenv("USER");
    if (user != nullptr && IsValidName(user)) return user;
  }
  return "Player" + std::to_string(copy);
}

// The environment of one copy: ours, with the lobby settings and the --env entries on top.
std::vector<std::string> CopyEnvironment(const Options& o, const LaunchSettings& settings,
                                         uint32_t copy) {
  // The map holds one value per name, so each later step replaces what an earlier one set. The
  // order is the precedence: inherited variables, lobby settings, window tile, --env, then
  // --env-for.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  // Settings of an outer lobby launch must not leak into this one.
  for (auto it = vars.begin(); it != vars.end();) {
    // rfind from position 0 is a prefix test. erase returns the next iterator, so the loop must
    // not advance again after it.
    it = it->first.rfind("SORUMEDO_LOBBY_", 0) == 0 ? vars.erase(it) : std::next(it);
  }
  for (auto& [name, value] : LaunchSettingsEnvironment(settings)) vars[name] = value;
  // Several copies on this desktop: each window gets its own place in a grid (the game lays
  // it out on the work area), instead of all opening at one spot. -e can still say otherwise.
  const uint32_t copies = o.createOnly ? 1 : o.copies;
  // Removed even when only one copy starts, or that copy would take the tile an outer launch gave
  // to this process.
  vars.erase("SORUMEDO_WINDOW_TILE");
  if (copies > 1)
    vars["SORUMEDO_WINDOW_TILE"] = std::to_string(copy) + "/" + std::to_string(copies);
  auto apply = [&](const std::string& assignment) {
    const size_t eq = assignment.find('=');
    // Splits at the first "=", so the value may contain more of them. An empty value stays in the
    // environment as "NAME="; it does not remove the variable.
    vars[assignment.substr(0, eq)] = Expand(assignment.substr(eq + 1), copy, settings.playerName);
  };
  for (const std::string& e : o.env) apply(e);
  for (const auto& [n, e] : o.envFor) {
    if (n == copy) apply(e);
  }
  std::vector<std::string> out;
  for (auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// Starts program with one argument in directory; returns the child's id or -1.
pid_t Launch(const std::string& program, const std::string& argument, const std::string& directory,
             const std::vector<std::string>& environment) {
  // The pointer arrays are built before fork, because allocating memory in the child is not safe
  // if another thread held a lock at that moment. They point into the caller's strings, which stay
  // alive until this function returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  if (!argument.empty()) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t child = fork();
  // The parent leaves here, with the child's id or with fork's -1. Everything below runs in the
  // child and must end in execve or _exit; returning would run the lobby's own loop a second time.
  if (child != 0) return child;
  // In the child: only calls that are safe after fork.
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    static const char message[] = "lobby: cannot enter the program's directory\n";
    ssize_t ignored = write(2, message, sizeof(message) - 1);
    (void)ignored;
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be written twice. The parent sees 127 as an ordinary exit status and counts the
    // copy as failed.
    _exit(127);
  }
  // Returns only on failure. It takes the path as given, with no PATH search, and a relative one
  // is resolved in the directory entered above.
  execve(program.c_str(), argv.data(), envp.data());
  static const char message[] = "lobby: cannot start the program\n";
  ssize_t ignored = write(2, message, sizeof(message) - 1);
  (void)ignored;
  _exit(127);
}

int ListCommand() {
  std::vector<std::string> problems;
  const auto registrations = ListRegistrations(&problems);
  for (const Registration& r : registrations) {
    std::printf("%s %s\n  program: %s\n  command line: %s\n  directory: %s\n", r.name.c_str(),
                r.application.ToString().c_str(), RegistrationProgram(r).c_str(),
                r.commandLine.c_str(), RegistrationWorkingDirectory(r).c_str());
    if (!r.description.empty()) std::printf("  description: %s\n", r.description.c_str());
  }
  if (registrations.empty())
    std::printf("no registered applications in %s\n", RegistrationFolder().c_str());
  // Skipped entries are reported on stderr and leave the exit status at 0.
  for (const std::string& p : problems) std::fprintf(stderr, "lobby: skipped %s\n", p.c_str());
  return 0;
}

int RegisterCommand(const Options& o) {
  if (o.program.empty()) return Fail("--register needs --program PATH");
  char resolved[4096];
  // Makes the path absolute and follows symbolic links, so the registration does not depend on the
  // directory the lobby was started from. It also fails when the program does not exist.
  if (realpath(o.program.c_str(), resolved) == nullptr) {
    return Fail("cannot find the program " + o.program);
  }
  const std::string full = resolved;
  Registration r;
  r.name = *o.registerName;
  r.application = applicationGuid;
  if (o.guid && !Guid::Parse(o.guid->c_str(), &r.application)) {
    return Fail("--guid must be a {GUID}");
  }
  // An absolute path has a slash, so the search finds one: "/opt/game/sorumedo" splits into
  // "/opt/game" and "sorumedo".
  const size_t slash = full.rfind('/');
  r.path = full.substr(0, slash);
  r.fileName = full.substr(slash + 1);
  r.currentDirectory = r.path;
  r.commandLine = "lobby";
  r.description = o.description;
  std::string why;
  if (!ValidateRegistration(r, &why)) return Fail(why);
  if (SaveRegistration(r) != DP_OK) return Fail("cannot write the registration");
  std::printf("registered %s %s -> %s\n", r.name.c_str(), r.application.ToString().c_str(),
              RegistrationProgram(r).c_str());
  return 0;
}

int UnregisterCommand(const std::string& key) {
  Registration r;
  std::string why;
  if (!FindRegistration(key, &r, &why)) return Fail(why);
  // The key may be a name or a GUID; the removal itself goes by the GUID of the registration that
  // was found.
  if (RemoveRegistration(r.application) != DP_OK) return Fail("cannot remove the registration");
  std::printf("unregistered %s %s\n", r.name.c_str(), r.application.ToString().c_str());
  return 0;
}

int StartCommand(const Options& o) {
  // These defaults hold for --program: the argument "lobby", and an empty directory, which makes
  // Launch stay in the current one. A registration replaces all four values.
  std::string program = o.program;
  std::string argument = "lobby";
  std::string directory;
  Guid application = applicationGuid;
  if (program.empty()) {
    Registration r;
    std::string why;
    if (!FindRegistration(o.app.empty() ? "Sorumedo" : o.app, &r, &why)) {
      return Fail(why + " (register the game, or give --program PATH)");
    }
    program = RegistrationProgram(r);
    argument = r.commandLine;
    directory = RegistrationWorkingDirectory(r);
    application = r.application;
  }
  // Checked before any fork, so a wrong path gives one clear message and 64 instead of a 127 from
  // every copy.
  if (access(program.c_str(), X_OK) != 0) return Fail("cannot run " + program);
  // --invite sets joinOnly, so it is refused together with --create as well.
  if (o.createOnly && o.joinOnly) return Fail("--create and --join exclude each other");
  const uint32_t copies = o.createOnly ? 1 : o.copies;
  if (!o.players.empty() && o.players.size() != copies) {
    return Fail("--players names " + std::to_string(o.players.size()) + " players for " +
                std::to_string(copies) + " copies");
  }

  // All settings are checked before the first launch. A bad name for copy 3 must not be found when
  // copies 1 and 2 are already running.
  std::vector<LaunchSettings> all;
  for (uint32_t i = 1; i <= copies; ++i) {
    LaunchSettings s;
    s.sessionName = o.session;
    s.playerName = !o.players.empty() ? o.players[i - 1] : DefaultPlayerName(o, i);
    // At most one copy creates: with -n 3 copy 1 creates while 2 and 3 join, with --create the
    // only copy creates, and with --join none does.
    s.createSession = o.createOnly || (!o.joinOnly && i == 1);
    s.provider = o.provider;
    s.address = s.createSession ? std::string() : o.host;
    s.maxPlayers = o.maxPlayers;
    s.application = application;
    s.joinWaitMs = o.joinWaitMs;
    std::string why;
    if (!ValidateLaunchSettings(s, &why)) return Fail("copy " + std::to_string(i) + ": " + why);
    all.push_back(std::move(s));
  }

  // Installed before the first launch, so that an interrupt while copies are starting is
  // remembered instead of ending the lobby and leaving them behind. In the copies, execve puts
  // caught signals back to their default action.
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::vector<pid_t> children;
  for (uint32_t i = 1; i <= copies; ++i) {
    const LaunchSettings& s = all[i - 1];
    const pid_t child = Launch(program, argument, directory, CopyEnvironment(o, s, i));
    if (child < 0) {
      std::fprintf(stderr, "lobby: cannot start copy %u: %s\n", i, std::strerror(errno));
      // Takes the same path as a signal: the wait loop stops the copies already started. The short
      // children list then makes the result 1, even if they all end with 0.
      stopRequested = 1;
      break;
    }
    children.push_back(child);
    std::printf("lobby: copy %u (pid %d) %s \"%s\" as %s\n", i, static_cast<int>(child),
                s.createSession ? "creates" : "joins", s.sessionName.c_str(), s.playerName.c_str());
    std::fflush(stdout);
    // Gives the creating copy a head start before the first joiner looks for it. There is no pause
    // after a joining copy, nor when no other copy follows.
    if (s.createSession && i < copies) {
      std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
    }
  }

  using Clock = std::chrono::steady_clock;
  // The time runs from the end of the launches, so the --delay pause does not count. The steady
  // clock keeps changes of the system time from moving the deadline.
  const auto deadline = Clock::now() + std::chrono::seconds(o.timeoutSeconds);
  // Raw wait status of each copy, with -1 for one that has not been collected yet.
  std::vector<int> status(children.size(), -1);
  size_t running = children.size();
  bool stopped = false;
  bool timedOut = false;
  // Polls instead of blocking in waitpid, so that copies can end in any order and a stop request
  // or the deadline is noticed within about 20 ms.
  while (running > 0) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (status[i] != -1) continue;
      int raw = 0;
      // With WNOHANG the call gives 0 while the copy still runs; only its own id means that raw
      // was filled in.
      if (waitpid(children[i], &raw, WNOHANG) == children[i]) {
        status[i] = raw;
        --running;
        if (WIFEXITED(raw)) {
          std::printf("lobby: copy %zu exited with %d\n", i + 1, WEXITSTATUS(raw));
        } else if (WIFSIGNALED(raw)) {
          std::printf("lobby: copy %zu ended by signal %d\n", i + 1, WTERMSIG(raw));
        }
        std::fflush(stdout);
      }
    }
    // Without a timeout the deadline equals the starting moment, so the test for 0 is what keeps
    // the copies from being stopped at once.
    const bool late = o.timeoutSeconds > 0 && Clock::now() >= deadline;
    // SIGTERM is sent once; the loop then goes on until each copy has ended. timedOut is fixed at
    // this moment, so a deadline that passes after a user's interrupt does not turn the result
    // into 2.
    if ((stopRequested || late) && !stopped) {
      stopped = true;
      timedOut = late;
      if (late) std::fprintf(stderr, "lobby: time is up, stopping the copies\n");
      for (size_t i = 0; i < children.size(); ++i) {
        // A collected id may already belong to another process, so only copies still waited for
        // are signalled.
        if (status[i] == -1) kill(children[i], SIGTERM);
      }
    }
    if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Comes first because copies stopped by SIGTERM usually count as failed below, which would hide
  // the timeout behind a 1.
  if (timedOut) return 2;
  if (children.size() != copies) return 1;
  for (int raw : status) {
    // WEXITSTATUS has a meaning only after WIFEXITED, so a copy ended by a signal is sorted out
    // first and counts as a failure.
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return 1;
  }
  return 0;
}

int Run(int argc, char** argv) {
  Options o;
  // Needed because the default of 2 copies cannot be told from an explicit -n 2.
  bool copiesGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so a value may begin
    // with a dash. Returns null at the end of the line.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    // Reports a missing value. The conditions below call it first, so that || stops before a
    // parser is handed a null pointer.
    auto need = [&](const char* v) {
      if (v == nullptr) {
        Fail(arg + " needs a value");
        return false;
      }
      return true;
    };
    const char* v = nullptr;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-n" || arg == "--copies") {
      if (!need(v = value("N")) || !ParseUnsigned(v, 1, kMaxSessionPlayers, &o.copies)) {
        return Fail("--copies must be 1 to 8");
      }
      copiesGiven = true;
    } else if (arg == "-a" || arg == "--app") {
      if (!need(v = value("NAME"))) return 64;
      o.app = v;
    } else if (arg == "-p" || arg == "--program") {
      if (!need(v = value("PATH"))) return 64;
      o.program = v;
    } else if (arg == "-s" || arg == "--session") {
      if (!need(v = value("NAME"))) return 64;
      o.session = v;
    } else if (arg == "--players") {
      if (!need(v = value("NAMES"))) return 64;
      o.players = SplitNames(v);
    } else if (arg == "--max-players") {
      if (!need(v = value("N")) || !ParseUnsigned(v, 1, kMaxSessionPlayers, &o.maxPlayers)) {
        return Fail("--max-players must be 1 to 8");
      }
    } else if (arg == "--provider") {
      if (!need(v = value("P")) || !ParseProvider(v, &o.provider)) {
        return Fail("--provider must be local, lan or internet");
      }
    } else if (arg == "--host") {
      if (!need(v = value("ADDRESS")) || !IsValidAddress(v)) {
        return Fail("--host needs a host name or address");
      }
      o.host = v;
    } else if (arg == "--invite") {
      sorumedo::session::InviteCode code;
      if (!need(v = value("CODE"))) return 64;
      if (DecodeInviteCode(v, &code) != sorumedo::session::InviteCodeError::kNone) {
        return Fail("--invite needs an invite code (16 symbols, as the host was shown)");
      }
      // Spelled as the host was shown it, whatever the player typed.
      o.host = EncodeInviteCode(code);
      // A code alone is enough to join: it selects the internet provider and, unless -n is given,
      // a single copy.
      o.provider = LobbyProvider::kInternet;
      o.joinOnly = true;
    } else if (arg == "--create") {
      o.createOnly = true;
    } else if (arg == "--join") {
      o.joinOnly = true;
    } else if (arg == "--join-wait") {
      if (!need(v = value("MS")) || !ParseUnsigned(v, 0, kMaxJoinWaitMs, &o.joinWaitMs)) {
        return Fail("--join-wait must be 0 to " + std::to_string(kMaxJoinWaitMs));
      }
    } else if (arg == "--delay") {
      if (!need(v = value("MS")) || !ParseUnsigned(v, 0, 60000, &o.delayMs)) {
        return Fail("--delay must be 0 to 60000");
      }
    } else if (arg == "--timeout") {
      if (!need(v = value("SECONDS")) || !ParseUnsigned(v, 1, 86400, &o.timeoutSeconds)) {
        return Fail("--timeout must be 1 to 86400 seconds");
      }
    } else if (arg == "-e" || arg == "--env") {
      if (!need(v = value("NAME=VALUE")) || !ValidVariable(v)) {
        return Fail("--env needs NAME=VALUE");
      }
      o.env.push_back(v);
    } else if (arg == "--env-for") {
      // Reads two values, so i moves on by two. The number is checked against the general limit
      // and not against the copies asked for, since -n may still follow.
      uint32_t n = 0;
      if (!need(v = value("N")) || !ParseUnsigned(v, 1, kMaxSessionPlayers, &n)) {
        return Fail("--env-for needs a copy number from 1 to 8");
      }
      if (!need(v = value("NAME=VALUE")) || !ValidVariable(v)) {
        return Fail("--env-for needs N NAME=VALUE");
      }
      o.envFor.emplace_back(n, v);
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--register") {
      if (!need(v = value("NAME"))) return 64;
      o.registerName = v;
    } else if (arg == "--unregister") {
      if (!need(v = value("NAME"))) return 64;
      o.unregister = v;
    } else if (arg == "--guid") {
      if (!need(v = value("GUID"))) return 64;
      o.guid = v;
    } else if (arg == "--description") {
      if (!need(v = value("TEXT"))) return 64;
      o.description = v;
    } else {
      return Fail("unknown option " + arg + " (see lobby --help)");
    }
  }
  // When several commands are given the first match in this order wins, and without one the lobby
  // starts copies.
  if (o.list) return ListCommand();
  if (o.registerName) return RegisterCommand(o);
  if (o.unregister) return UnregisterCommand(*o.unregister);
  // --create overrides even an explicit -n, while --join keeps it: --join -n 3 starts three
  // joining copies.
  if ((o.joinOnly && !copiesGiven) || o.createOnly) o.copies = 1;
  return StartCommand(o);
}

}  // namespace
}  // namespace sorumedo

int main(int argc, char** argv) { return sorumedo::Run(argc, argv); }
