// Members in processes of their own (tests/session/peer): one that is killed outright is
// removed everywhere after the peer time-out; one that leaves properly is gone at once.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

#include "session_harness.h"

extern char** environ;

namespace sorumedo::testing {
namespace {

class PeerProcess {
 public:
  PeerProcess(const std::string& connection, const Guid& instance, const char* name) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string guid = instance.ToString();
    std::vector<char*> argv = {const_cast<char*>(SESSION_PEER_PATH),
                               const_cast<char*>(connection.c_str()),
                               const_cast<char*>(guid.c_str()), const_cast<char*>(name), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, SESSION_PEER_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = fdopen(out[0], "r");
  }
  ~PeerProcess() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ != nullptr) fclose(output_);
  }
  // The player id the peer reports once it is in, or 0.
  DPID WaitReady() {
    unsigned id = 0;
    if (output_ == nullptr || std::fscanf(output_, "ready %u", &id) != 1) return 0;
    return id;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Closing its input asks the peer to leave properly; true when it ended with code 0.
  bool Leave() {
    close(input_);
    input_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

TEST(SessionProcesses, KilledMemberIsRemovedEverywhereAfterTheTimeout) {
  const std::string connection = LocalConnection(FreshPort(), 1500);
  Member host(connection), other(connection);
  ASSERT_EQ(host.Create("procs"), DP_OK);
  ASSERT_EQ(host.MakePlayer("host"), DP_OK);
  const Guid instance = FindSession(other.dp);
  ASSERT_EQ(other.Join(instance), DP_OK);
  ASSERT_EQ(other.MakePlayer("other"), DP_OK);

  PeerProcess peer(connection, instance, "child");
  const DPID child = peer.WaitReady();
  ASSERT_NE(child, 0u);
  ASSERT_TRUE(host.WaitForSys(DPSYS_CREATEPLAYERORGROUP, child));
  ASSERT_TRUE(other.WaitForSys(DPSYS_CREATEPLAYERORGROUP, child));
  // Messages flow to the other process and back out of it.
  const uint8_t hello[] = {2};
  EXPECT_EQ(host.dp->Send(host.id, child, DPSEND_GUARANTEED, hello, 1), DP_OK);

  peer.Kill();
  // 1.5 s time-out; the wait is far more generous.
  EXPECT_TRUE(host.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, child, 15.0));
  EXPECT_TRUE(other.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, child, 15.0));
  EXPECT_EQ(host.Players().size(), 2u);
  EXPECT_EQ(other.Players().size(), 2u);
  EXPECT_EQ(host.dp->Send(host.id, child, DPSEND_GUARANTEED, hello, 1), DPERR_INVALIDPLAYER);
  // The two that remain still talk.
  EXPECT_EQ(other.dp->Send(other.id, host.id, DPSEND_GUARANTEED, hello, 1), DP_OK);
  EXPECT_TRUE(host.WaitFor([&](const Received& r) { return r.from == other.id; }));
}

TEST(SessionProcesses, KilledHostIsReplacedByTheOldestMember) {
  const std::string connection = LocalConnection(FreshPort(), 1500);
  // The host lives in the child process.
  PeerProcess peer(connection, Guid{}, "host");
  const DPID hostId = peer.WaitReady();
  ASSERT_NE(hostId, 0u);
  Member oldest(connection), younger(connection);
  const Guid instance = FindSession(oldest.dp);
  ASSERT_EQ(oldest.Join(instance), DP_OK);
  ASSERT_EQ(oldest.MakePlayer("oldest"), DP_OK);
  ASSERT_EQ(younger.Join(instance), DP_OK);
  ASSERT_EQ(younger.MakePlayer("younger"), DP_OK);
  ASSERT_TRUE(oldest.WaitForSys(DPSYS_CREATEPLAYERORGROUP, younger.id));
  ASSERT_LT(oldest.id, younger.id);

  peer.Kill();
  EXPECT_TRUE(oldest.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, hostId, 15.0));
  EXPECT_TRUE(younger.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, hostId, 15.0));
  EXPECT_TRUE(oldest.WaitForSys(DPSYS_HOST, 0));
  for (const Received& r : younger.Messages()) {
    EXPECT_FALSE(r.from == DPID_SYSMSG && r.SysType() == DPSYS_HOST);
  }
  // The new host admits a newcomer, who meets both.
  Member late(connection);
  ASSERT_EQ(late.Join(FindSession(late.dp)), DP_OK);
  ASSERT_EQ(late.MakePlayer("late"), DP_OK);
  EXPECT_TRUE(oldest.WaitForSys(DPSYS_CREATEPLAYERORGROUP, late.id));
  EXPECT_TRUE(younger.WaitForSys(DPSYS_CREATEPLAYERORGROUP, late.id));
  EXPECT_EQ(late.Players().size(), 3u);
}

TEST(SessionProcesses, MemberThatLeavesProperlyIsGoneBeforeAnyTimeout) {
  // A peer time-out of 30 s: a removal within the wait below can only come from the goodbye.
  const std::string connection = LocalConnection(FreshPort(), 30000);
  Member host(connection);
  ASSERT_EQ(host.Create("procs"), DP_OK);
  ASSERT_EQ(host.MakePlayer("host"), DP_OK);
  Member searcher(connection);
  const Guid instance = FindSession(searcher.dp);
  PeerProcess peer(connection, instance, "polite");
  const DPID child = peer.WaitReady();
  ASSERT_NE(child, 0u);
  ASSERT_TRUE(host.WaitForSys(DPSYS_CREATEPLAYERORGROUP, child));
  EXPECT_TRUE(peer.Leave());
  EXPECT_TRUE(host.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, child, 5.0));
}

}  // namespace
}  // namespace sorumedo::testing
