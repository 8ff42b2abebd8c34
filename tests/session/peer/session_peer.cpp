// A session member in a process of its own, for the tests: joins the session given on the
// command line (or creates one when the instance is the zero GUID), creates a player, says "ready
// <id>" on stdout and then receives until killed or until its standard input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/session/directplay.h"
#include "platform/system/event.h"

using namespace sorumedo;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: session_peer CONNECTION-DATA INSTANCE-GUID NAME\n");
    return 2;
  }
  Guid instance;
  if (!Guid::Parse(argv[2], &instance)) return 2;
  IDirectPlay4A* dp = nullptr;
  if (CreateDirectPlay(&dp) != DP_OK) return 3;
  if (dp->InitializeConnection(argv[1], 0) != DP_OK) return 4;
  SessionDesc desc{};
  desc.size = 80;
  if (instance.IsZero()) {
    desc.flags = DPSESSION_MIGRATEHOST;
    desc.application = applicationGuid;
    desc.maxPlayers = kMaxSessionPlayers;
    desc.sessionName = "child";
    if (dp->Open(&desc, DPOPEN_CREATE) != DP_OK) return 5;
  } else {
    desc.instance = instance;
    if (dp->Open(&desc, DPOPEN_JOIN) != DP_OK) return 5;
  }
  Event event;
  DPID id = 0;
  PlayerName name{argv[3], nullptr};
  if (dp->CreatePlayer(&id, &name, &event, nullptr, 0, 0) != DP_OK) return 6;
  std::printf("ready %u\n", id);
  std::fflush(stdout);
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 0) > 0) break;  // the test closed our input: leave gracefully
    event.Wait(50);
    DPID from = 0, to = 0;
    uint32_t size = static_cast<uint32_t>(buffer.size());
    while (dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size) == DP_OK) {
      size = static_cast<uint32_t>(buffer.size());
    }
  }
  dp->DestroyPlayer(id);
  dp->Close();
  dp->Release();
  return 0;
}
