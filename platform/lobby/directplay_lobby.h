// The lobby interface the game talks through: the connection settings a lobby hands to a game
// it launched, connecting to the session those settings name, and the registration of
// applications that a lobby may launch. platform/lobby implements it with registration files
// and the environment of the launched program.
#pragma once

#include <cstdint>

#include "platform/session/directplay.h"

namespace sorumedo {

// Lobby-only results (the session results of directplay.h apply as well).
constexpr HRESULT DPERR_UNKNOWNAPPLICATION = -1101;
constexpr HRESULT DPERR_NOTREGISTERED = -1102;

// Connection flags: whether the launched game creates the session or joins it.
constexpr uint32_t DPLCONNECTION_CREATESESSION = 0x0001;
constexpr uint32_t DPLCONNECTION_JOINSESSION = 0x0002;

// How a launched game reaches the others.
enum class LobbyProvider : uint32_t {
  kLocal = 1,     // this computer only (loopback)
  kLan = 2,       // discovery by broadcast on every interface
  kInternet = 3,  // a host address given in the settings
};

// The connection settings block. GetConnectionSettings writes it as one contiguous block: this
// header first, then the session description, the player name and every text; all pointers
// point into the same block, so the block can be handed back to SetConnectionSettings as it
// is.
struct ConnectionSettings {
  uint32_t size;             // bytes of the whole block
  uint32_t flags;            // DPLCONNECTION_CREATESESSION or DPLCONNECTION_JOINSESSION
  SessionDesc* sessionDesc;  // name, application, player limit
  PlayerName* playerName;
  LobbyProvider provider;
  const char* address;  // host address (Internet provider); empty otherwise
  uint32_t joinWaitMs;  // how long a joining game looks for the host
};

// What a registration holds: the program a lobby starts and how it starts it.
struct ApplicationDesc {
  uint32_t flags;
  const char* applicationName;
  Guid application;
  const char* fileName;     // the program's file name, without a directory
  const char* commandLine;  // one argument given to the program ("lobby")
  const char* path;         // the program's directory (empty for the root directory)
  const char* currentDirectory;
  const char* description;
};

class IDirectPlayLobby3A {
 public:
  // Drops the interface (deletes it); the caller must not use it afterwards.
  virtual uint32_t Release() = 0;
  // application 0 means this program. With data nullptr or *size too small: *size = the size
  // needed and DPERR_BUFFERTOOSMALL. DPERR_NOTLOBBIED when no lobby launched this program;
  // DPERR_INVALIDPARAMS when the settings it was given are malformed.
  virtual HRESULT GetConnectionSettings(uint32_t application, void* data, uint32_t* size) = 0;
  // Replaces the settings that ConnectEx uses with a copy of the block.
  virtual HRESULT SetConnectionSettings(uint32_t flags, uint32_t application,
                                        const ConnectionSettings* settings) = 0;
  // Makes a session object, initialises its provider and creates or joins the session of the
  // settings (a joining game waits up to joinWaitMs for the host to appear). On success
  // *directPlay is the open session, owned by the caller.
  virtual HRESULT ConnectEx(uint32_t flags, IDirectPlay4A** directPlay) = 0;
  virtual HRESULT RegisterApplication(uint32_t flags, const ApplicationDesc* desc) = 0;
  // DPERR_UNKNOWNAPPLICATION when no registration has that GUID.
  virtual HRESULT UnregisterApplication(uint32_t flags, const Guid& application) = 0;
  // When ConnectEx, joining, last found its session by name, in microseconds of the monotonic
  // clock (CLOCK_MONOTONIC); 0 before (and for a lobby that does not measure it). The start-up
  // measurement reads it.
  virtual uint64_t SessionFoundAtUs() const { return 0; }

 protected:
  virtual ~IDirectPlayLobby3A() = default;
};

// How a test makes lobby objects instead of the real one.
using LobbyFactory = HRESULT (*)(IDirectPlayLobby3A** out);

// Makes a new lobby object (the stand-in for creating the COM object): with factory when one is
// given (the stand-in of the caller's owner: Session::seams, GameSettings), else the real one.
// Returns DP_OK and the object, or a negative result.
HRESULT CreateDirectPlayLobby(IDirectPlayLobby3A** out, LobbyFactory factory = nullptr);

// What the session object the lobby's ConnectEx makes is given (SetSessionOptions,
// platform/session/directplay.h); set before ConnectEx. False for a lobby that is none of ours
// (a test's stand-in).
bool SetLobbySessionOptions(IDirectPlayLobby3A* lobby, const SessionOptions& options);

}  // namespace sorumedo
