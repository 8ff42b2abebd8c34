// The waiting-room picture: background, session name, one row per occupied slot (with the link
// column of every other player), the phase banner, the instruction banner for what comes next
// and the host's start hint.
#include "match/waiting_room.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/maps.h"
#include "dxctrl/devices.h"
#include "match/scenes.h"
#include "platform/display/gdi.h"
#include "render/map_renderer.h"
#include "render/text_renderer.h"
#include "scene_fixture.h"

namespace sorumedo {
namespace {

using testing::kAlice;
using testing::kBob;
using testing::kCarol;
using testing::kLocal;
using testing::PresentedPictures;
using testing::SameRect;
using testing::SceneTest;

// Source rectangles on the letter sheet. The cases below expect kChoose while the local player has
// not entered, kWait when they have but another occupied slot has not, and kReady once every
// occupied slot has entered.
constexpr Rect kChoose{0, 0, 360, 32};
constexpr Rect kReady{192, 64, 384, 96};
constexpr Rect kWait{0, 32, 384, 64};
// Negative edges match none of the three real banners, so a comparison with an expected banner
// fails.
constexpr Rect kNoBanner{-1, -1, -1, -1};
// Only used for its length without spaces: 30 of its 37 characters must appear as glyph copies.
constexpr char kHint[] = "It starts when a space key is pushed.";

// Checks the room in two ways. Tests of banners, icons and the hint read calls_, the log of what
// was done to the back surface. Tests of texts and background compare pixels: they draw the room,
// keep a copy with Back(), draw a reference picture over the same surface and compare the two
// inside a rectangle that leaves out whatever the reference lacks.
class WaitingRoomTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The log hangs on the back surface, so it can only be attached once the base set-up has run.
    TheDevices().display.BackSurface->SetCallLog(&calls_);
  }
  void TearDown() override {
    // calls_ dies with the fixture, so the surface must let go of its address first. The check
    // covers a test that ends without a back surface.
    if (TheDevices().display.BackSurface != nullptr)
      TheDevices().display.BackSurface->SetCallLog(nullptr);
    SceneTest::TearDown();
  }

  // Keeps the order of drawing, which the icon test relies on when it matches copies to slots by
  // index. Sheets are told apart by pointer.
  std::vector<SurfaceCall> CopiesFrom(const Surface* sheet) const {
    std::vector<SurfaceCall> out;
    for (const SurfaceCall& call : calls_) {
      if (call.op == SurfaceCall::Op::kBltFast && call.source == sheet) out.push_back(call);
    }
    return out;
  }
  // The instruction banner copied to (4, 400), or kNoBanner.
  Rect InstructionBanner() const {
    // A banner drawn twice counts as a failure just as a missing one does: only a count of exactly
    // 1 gives back the rectangle, so a second copy cannot hide behind the last one found.
    Rect found = kNoBanner;
    int count = 0;
    for (const SurfaceCall& call : CopiesFrom(TheDevices().display.LetterSurface)) {
      if (call.x == 4 && call.y == 400) {
        found = call.sourceRect;
        ++count;
      }
    }
    return count == 1 ? found : kNoBanner;
  }
  // One copy from the ASCII sheet is one glyph. The phase banner also sits at y = 432 but comes
  // from the letter sheet, so it is not counted here.
  int HintGlyphs() const {
    int count = 0;
    for (const SurfaceCall& call : CopiesFrom(TheDevices().display.FontAsciiSurface))
      count += call.y == 432;
    return count;
  }
  // What the background with one shadowed text on it looks like.
  static std::vector<uint8_t> Reference(int32_t x, int32_t y, const char* text) {
    // Draws over the back surface, so the room's pixels must be copied before this is called. Map
    // number and preview arguments match those the background test expects of the room; an empty
    // text gives the bare background.
    DrawMapPreview(TheDevices().display, MapTilesOf(GameLock()->mapNo).data(), 192, 160);
    DrawShadowText(TheDevices().display, x, y, text, TheDevices().display.GameFont());
    return Back();
  }

  // The width of a text in the game font, as the picture lays it out.
  static int32_t Width(const std::string& text) {
    DeviceContext* dc = nullptr;
    if (TheDevices().display.BackSurface->GetDC(&dc) != DD_OK) return 0;
    const FontObject previous =
        SelectObject(dc, static_cast<FontObject>(TheDevices().display.GameFont()));
    int32_t width = 0;
    // The length passed is in bytes, not characters: "中継" counts as 6. The old font goes back into
    // the context before it is released.
    GetTextExtentPoint32A(dc, text.data(), static_cast<int32_t>(text.size()), &width, nullptr);
    SelectObject(dc, previous);
    TheDevices().display.BackSurface->ReleaseDC(dc);
    return width;
  }
  // What the session says of a player's link, looked at as the entry scene does.
  void Link(DPID id, PlayerLinkType type, int32_t roundTripMs) {
    // Changes only what the fake session will answer. The room keeps its stored links until the
    // next look, which several tests use to show old values staying in place.
    fake_->links[id] = PlayerLink{type, roundTripMs};
  }
  void Refresh() {
    // Clearing the flag makes the next call ask at once, whatever time has passed since the last
    // look.
    GameLock()->waitingRoomLinksAsked = false;
    RefreshWaitingRoomLinks(*GameLock(), fake_.get(), now_);
  }
  void Draw() {
    DrawWaitingRoom(TheDevices().display, *GameLock(),
                    testing::GameSession().sessionContext.isHost == 1);
  }
  // Slot 0 is at y = 48, slot 3 at 144 and slot 7 at 272, whether or not the slots between are
  // occupied.
  static int32_t RowY(int slot) { return 48 + 32 * slot; }

  std::vector<SurfaceCall> calls_;
};

// A negative round trip means not measured and drops the number. kNone gives an empty text even
// with a time; an unknown type shows the time alone, or the connecting text if there is none. The
// cap of 9999 bounds the column's width, which the cutting of long names depends on.
TEST(WaitingRoomLinkText, EachWayInTheGamesWordsWithTheRoundTrip) {
  const struct {
    PlayerLinkType type;
    int32_t roundTripMs;
    const char* text;
  } cases[] = {
      {PlayerLinkType::kNone, -1, ""},  // the local player
      {PlayerLinkType::kNone, 5, ""},
      {PlayerLinkType::kDirect, 12, "直接 12 ms"},
      {PlayerLinkType::kMapped, 48, "ポート開放 48 ms"},
      {PlayerLinkType::kPunched, 0, "ホールパンチ 0 ms"},
      {PlayerLinkType::kRelayed, 130, "中継 130 ms"},
      {PlayerLinkType::kRelayed, -1, "中継"},  // through the host, not measured
      {PlayerLinkType::kDirect, -1, "直接"},
      {PlayerLinkType::kUnknown, 7, "7 ms"},  // the host's side of a join: nobody said
      {PlayerLinkType::kUnknown, -1, "接続中"},
      {PlayerLinkType::kMapped, 9999, "ポート開放 9999 ms"},
      {PlayerLinkType::kMapped, 10000, "ポート開放 9999 ms"},  // the column's widest
      {PlayerLinkType::kPunched, INT32_MAX, "ホールパンチ 9999 ms"},
      {static_cast<PlayerLinkType>(77), 3, "3 ms"},  // no way this build knows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WaitingRoomLinkText(PlayerLink{c.type, c.roundTripMs}), c.text);
  }
}

// The column is aligned to the right, so its text starts at 624 minus its width. Slot 0 is the
// local player, whose row must match the bare background in that half.
TEST_F(WaitingRoomTest, TheLinkColumnEndsAtTheRightOfEachOtherPlayersRow) {
  if (font_ == nullptr) GTEST_SKIP() << "no Mincho font on this machine";
  Seat(1, kAlice, "alice", 5, 1);
  Seat(2, kBob, "bob", 6, 0);
  Seat(3, kCarol, "carol", 7, 0);
  Link(kLocal, PlayerLinkType::kNone, -1);
  Link(kAlice, PlayerLinkType::kMapped, 48);
  Link(kBob, PlayerLinkType::kRelayed, 130);
  Link(kCarol, PlayerLinkType::kUnknown, -1);
  Refresh();
  Draw();
  const std::vector<uint8_t> room = Back();
  const struct {
    int slot;
    const char* column;  // empty: the row has none
  } rows[] = {{0, ""}, {1, "ポート開放 48 ms"}, {2, "中継 130 ms"}, {3, "接続中"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slot);
    const int32_t y = RowY(row.slot);
    const Rect right{320, y, 640, y + 30};  // beyond the short names
    EXPECT_TRUE(SameIn(room, Reference(624 - Width(row.column), y, row.column), right));
  }
}

TEST_F(WaitingRoomTest, LongNamesAreCutBeforeTheColumnAtEightPlayers) {
  if (font_ == nullptr) GTEST_SKIP() << "no Mincho font on this machine";
  std::string japanese;
  for (int i = 0; i < 30; ++i) japanese += "な";
  // Slot 0 stays with the local player. The others mix wide and narrow letters, three-byte
  // characters, the same shifted by one byte, and a name that needs no cut, so both branches below
  // are reached.
  const std::string names[kSlotCount] = {"",
                                         std::string(60, 'W'),
                                         japanese,
                                         "a" + japanese,  // a character starting at an odd byte
                                         "fits",
                                         std::string(100, 'i'),
                                         "Kazuhiro-the-very-long-named-player-of-the-evening",
                                         "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"};
  for (int slot = 1; slot < kSlotCount; ++slot) {
    const DPID id = 400 + slot;
    Seat(slot, id, names[slot].c_str(), static_cast<uint32_t>(slot), slot % 2);
    // The widest column there is.
    Link(id, PlayerLinkType::kPunched, 99999);
  }
  Refresh();
  Draw();
  const std::vector<uint8_t> room = Back();
  const std::string column = "ホールパンチ 9999 ms";
  // With the time capped at 9999 all seven rows have the same column text, hence one left edge for
  // all.
  const int32_t left = 624 - Width(column);
  for (int slot = 1; slot < kSlotCount; ++slot) {
    SCOPED_TRACE(names[slot]);
    const int32_t y = RowY(slot);
    // Seat was given slot % 2 as the entered flag, so odd slots show "OK:" and even ones three
    // spaces. The prefix is part of the line and takes up room that the name then lacks.
    const std::string line = (slot % 2 == 1 ? "OK:" : "   ") + names[slot];
    // The column, whole; nothing of the name (nor its shadow, 2 to the right) in the gap.
    EXPECT_TRUE(SameIn(room, Reference(left, y, column.c_str()), Rect{left, y, 640, y + 30}));
    // A text ending at left - 16 throws its shadow as far as left - 14, so the strip from left -
    // 13 up to the column must be pure background.
    EXPECT_TRUE(SameIn(room, Reference(0, 0, ""), Rect{left - 13, y, left, y + 30}));
    // The name's start as it is.
    EXPECT_TRUE(SameIn(room, Reference(64, y, line.c_str()), Rect{64, y, 64 + 120, y + 30}));
    // The line starts at x = 64 and must leave 16 pixels before the column. If it does, the whole
    // name has to be there unchanged; otherwise it must have been cut.
    if (64 + Width(line) + 16 <= left) {
      EXPECT_TRUE(SameIn(room, Reference(64, y, line.c_str()), Rect{64, y, left, y + 30}));
    } else {
      // Cut: it reaches to the gap, and ends in "…", not in the rest of the name.
      EXPECT_FALSE(SameIn(room, Reference(0, 0, ""), Rect{left - 40, y, left - 13, y + 30}));
      EXPECT_FALSE(SameIn(room, Reference(64, y, line.c_str()), Rect{64, y, left, y + 30}));
    }
  }
}

// Stored links carry the id of the player they were asked for. There is no Refresh after Bob takes
// the slot, so the entry still holds Alice's id and drawing must notice the mismatch instead of
// showing her 12 ms beside his name.
TEST_F(WaitingRoomTest, AColumnHeardForAnotherPlayerOfTheSlotIsNotShown) {
  if (font_ == nullptr) GTEST_SKIP() << "no Mincho font on this machine";
  Seat(1, kAlice, "alice", 5, 1);
  Link(kAlice, PlayerLinkType::kDirect, 12);
  Refresh();
  // Alice left and Bob took her slot before the next look.
  Seat(1, kBob, "bob", 6, 0);
  Draw();
  const std::vector<uint8_t> room = Back();
  EXPECT_TRUE(SameIn(room, Reference(0, 0, ""), Rect{320, RowY(1), 640, RowY(1) + 30}));
}

TEST_F(WaitingRoomTest, TheSessionIsAskedAboutOnceASecondAndAtOnceForANewPlayer) {
  Seat(1, kAlice, "alice", 5, 1);
  Link(kAlice, PlayerLinkType::kDirect, 12);
  // Empties the fake's query list first, so the result holds just the ids asked for in this one
  // call, in slot order. An empty list means no look took place.
  auto asked = [&](uint32_t at) {
    fake_->linkQueries.clear();
    RefreshWaitingRoomLinks(*GameLock(), fake_.get(), at);
    return fake_->linkQueries;
  };
  using Ids = std::vector<DPID>;
  // This is 1024 ms before the 32-bit clock returns to 0. The time t + 1500 is therefore 476, yet
  // must count as 500 ms after the look at t + 1000, which works only if elapsed time is an
  // unsigned difference.
  const uint32_t t = 0xFFFFFC00u;              // the clock wraps on the way
  EXPECT_EQ(asked(t), (Ids{kLocal, kAlice}));  // the first look
  EXPECT_EQ(asked(t + 999), Ids{});
  EXPECT_EQ(asked(t + 1000), (Ids{kLocal, kAlice}));  // across the wrap
  Link(kAlice, PlayerLinkType::kRelayed, 140);
  EXPECT_EQ(asked(t + 1500), Ids{});
  EXPECT_EQ(GameLock()->waitingRoomLinks[1].link.roundTripMs, 12);  // what the last look saw
  Seat(3, kBob, "bob", 6, 0);                                       // joined: asked at once
  EXPECT_EQ(asked(t + 1600), (Ids{kLocal, kAlice, kBob}));
  EXPECT_EQ(GameLock()->waitingRoomLinks[1].link.roundTripMs, 140);
  // Bob is no player the session knows (it said false): his row gets no column.
  EXPECT_EQ(GameLock()->waitingRoomLinks[3].playerId, kBob);
  EXPECT_EQ(WaitingRoomLinkText(GameLock()->waitingRoomLinks[3].link), "");
  // Alice leaves: the slot is forgotten at once, nobody is asked about her.
  GameLock()->NetPlayerTable[1].playerId = 0;
  EXPECT_EQ(asked(t + 1700), (Ids{kLocal, kBob}));
  EXPECT_EQ(GameLock()->waitingRoomLinks[1].playerId, 0u);
  // Without a session object: no column anywhere, no crash.
  Link(kBob, PlayerLinkType::kDirect, 5);
  // Forces a look with no session to ask. Bob's stored link must become kNone rather than keep an
  // earlier value, although the fake now has 5 ms for him.
  GameLock()->waitingRoomLinksAsked = false;
  RefreshWaitingRoomLinks(*GameLock(), nullptr, t + 5000);
  EXPECT_EQ(GameLock()->waitingRoomLinks[3].link.type, PlayerLinkType::kNone);
}

TEST_F(WaitingRoomTest, TheEntrySceneKeepsTheColumnFresh) {
  Seat(1, kAlice, "alice", 5, 1);
  Link(kAlice, PlayerLinkType::kDirect, 12);
  // The first step looks at once and stores 12. The change to 30 made after it stays unseen until
  // a second has passed.
  EntryScene(TheDevices(), AppSettings, testing::GameSession());  // the scene's start
  EXPECT_EQ(GameLock()->waitingRoomLinks[1].link.roundTripMs, 12);
  Link(kAlice, PlayerLinkType::kDirect, 30);
  const struct {
    uint32_t after;  // ms since the last step
    // Time adds up over the steps: 400 and 800 ms still show 12, 1200 is past the second and shows
    // 30, and 1300 keeps it.
    int32_t shown;
  } steps[] = {{400, 12}, {400, 12}, {400, 30}, {100, 30}};
  for (const auto& step : steps) {
    SCOPED_TRACE(now_);
    Owe(step.after);
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    EXPECT_EQ(GameLock()->waitingRoomLinks[1].link.roundTripMs, step.shown);
  }
}

// The local player's own state decides first: not entered gives kChoose even if the other has. The
// hint needs both kReady and the host; being alone does not prevent it.
TEST_F(WaitingRoomTest, InstructionBannerAndStartHint) {
  const struct {
    const char* what;
    uint32_t isHost;
    uint32_t localEntered;
    int otherSlot;  // -1: alone
    uint32_t otherEntered;
    Rect banner;
    bool hint;
  } cases[] = {
      {"alone, not entered", 1, 0, -1, 0, kChoose, false},
      {"alone and entered, host", 1, 1, -1, 0, kReady, true},
      {"alone and entered, not host", 0, 1, -1, 0, kReady, false},
      {"both entered, not host", 0, 1, 3, 1, kReady, false},
      {"both entered, host", 1, 1, 3, 1, kReady, true},
      {"the other has not entered", 1, 1, 2, 0, kWait, false},
      {"only the other has entered", 1, 0, 2, 1, kChoose, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the seats of the case before, or its player would still count. Slot 0 is left alone
    // because it is the local player's.
    for (int slot = 1; slot < kSlotCount; ++slot) {
      GameLock()->NetPlayerTable[slot].playerId = 0;
      FreeText(GameLock()->NetPlayerTable[slot].name);
    }
    testing::GameSession().sessionContext.isHost = c.isHost;
    GameLock()->NetPlayerTable[0].entered = c.localEntered;
    if (c.otherSlot > 0)
      Seat(c.otherSlot, kAlice, "alice", 5, static_cast<uint8_t>(c.otherEntered));
    // Without this the banner of the previous case would be counted too and InstructionBanner
    // would return kNoBanner.
    calls_.clear();
    DrawWaitingRoom(TheDevices().display, *GameLock(),
                    testing::GameSession().sessionContext.isHost == 1);
    const Rect banner = InstructionBanner();
    EXPECT_TRUE(SameRect(banner, c.banner))
        << banner.left << "," << banner.top << "," << banner.right << "," << banner.bottom;
    int glyphs = 0;
    // Spaces are expected to cause no copy from the sheet, so they are left out of the count.
    for (const char* p = kHint; *p != 0; ++p) glyphs += *p != ' ';
    EXPECT_EQ(HintGlyphs(), c.hint ? glyphs : 0);
  }
}

// Occupancy goes by playerId alone. Slot 1 has no player, so its entered value of 0 must not turn
// kReady into kWait.
TEST_F(WaitingRoomTest, AnEmptySlotNeverKeepsTheOthersFromCountingAsEntered) {
  GameLock()->NetPlayerTable[0].entered = 1;
  Seat(2, kAlice, "alice", 5, 1);
  GameLock()->NetPlayerTable[1].entered = 0;  // left over in an empty slot
  DrawWaitingRoom(TheDevices().display, *GameLock(),
                  testing::GameSession().sessionContext.isHost == 1);
  EXPECT_TRUE(SameRect(InstructionBanner(), kReady));
}

TEST_F(WaitingRoomTest, RowsAreFixedBySlotNumber) {
  // Slots 0 and 3 occupied: icons at y = 48 and y = 144, the rows between stay empty.
  GameLock()->NetPlayerTable[0].character = 2;
  Seat(3, kAlice, "alice", 14, 1);
  DrawWaitingRoom(TheDevices().display, *GameLock(),
                  testing::GameSession().sessionContext.isHost == 1);
  const auto icons = CopiesFrom(TheDevices().display.CharacterSurface);
  // Stops the test here on a wrong count, since the loop indexes both icons.
  ASSERT_EQ(icons.size(), 2u);
  const struct {
    int32_t y;
    int32_t character;
  } want[] = {{48, 2}, {144, 14}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(icons[i].x, 16);
    EXPECT_EQ(icons[i].y, want[i].y);
    // Each character has a 32-pixel row on the sheet and the icon is the cell from x = 64 to 96;
    // character 14 is thus taken from y = 448 to 480. The colour key lets the map show around the
    // figure.
    EXPECT_TRUE(SameRect(icons[i].sourceRect,
                         Rect{64, 32 * want[i].character, 96, 32 * want[i].character + 32}));
    EXPECT_EQ(icons[i].flags & DDBLTFAST_SRCCOLORKEY, DDBLTFAST_SRCCOLORKEY);
  }
}

// No links are looked up here, so the rows have no column and can be compared right up to x = 640.
// Each is also compared with the opposite prefix, which proves that the area can tell the two
// apart.
TEST_F(WaitingRoomTest, RowTextsShowWhoHasEntered) {
  if (font_ == nullptr) GTEST_SKIP() << "no Mincho font on this machine";
  Seat(1, kAlice, "alice", 5, 1);
  Seat(4, kBob, "bob", 6, 0);
  DrawWaitingRoom(TheDevices().display, *GameLock(),
                  testing::GameSession().sessionContext.isHost == 1);
  const std::vector<uint8_t> room = Back();
  const struct {
    int32_t y;
    const char* shown;
    const char* notShown;
  } rows[] = {{48, "   me", "OK:me"}, {80, "OK:alice", "   alice"}, {176, "   bob", "OK:bob"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    const Rect area{64, row.y, 640, row.y + 30};
    EXPECT_TRUE(SameIn(room, Reference(64, row.y, row.shown), area));
    EXPECT_FALSE(SameIn(room, Reference(64, row.y, row.notShown), area));
  }
  // The session name at the top.
  EXPECT_TRUE(SameIn(room, Reference(16, 16, "room"), Rect{16, 16, 640, 40}));
  EXPECT_FALSE(SameIn(room, Reference(16, 16, "other"), Rect{16, 16, 640, 40}));
}

TEST_F(WaitingRoomTest, BackgroundIsTheChosenMap) {
  // The reference is the map alone, so the area must hold no text or banner.
  const Rect clear{0, 320, 400, 398};  // below the rows, above the banners
  for (int32_t map : {0, 7, 14}) {
    SCOPED_TRACE(map);
    GameLock()->mapNo = map;
    DrawWaitingRoom(TheDevices().display, *GameLock(),
                    testing::GameSession().sessionContext.isHost == 1);
    const std::vector<uint8_t> room = Back();
    DrawMapPreview(TheDevices().display, MapTilesOf(map).data(), 192, 160);
    EXPECT_TRUE(SameIn(room, Back(), clear));
    // A different map has to fail in the same area, or the match above would prove nothing. Map 0
    // is set against 1, the others against 0.
    DrawMapPreview(TheDevices().display, MapTilesOf(map == 0 ? 1 : 0).data(), 192, 160);
    EXPECT_FALSE(SameIn(room, Back(), clear));
  }
}

// Both banners are centred on x = 528: 416 + 224 / 2 and 436 + 184 / 2. Each draw must also
// present exactly one picture.
TEST_F(WaitingRoomTest, PhaseBannerAndOnePicture) {
  const struct {
    uint8_t phase;
    int32_t x;
    Rect source;
  } cases[] = {{kPhaseNoBattle, 416, Rect{0, 136, 224, 176}},
               {kPhaseBattle, 436, Rect{0, 96, 184, 136}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    GameLock()->GroupData.phase = c.phase;
    calls_.clear();
    PresentedPictures() = 0;
    DrawWaitingRoom(TheDevices().display, *GameLock(),
                    testing::GameSession().sessionContext.isHost == 1);
    int banners = 0;
    for (const SurfaceCall& call : CopiesFrom(TheDevices().display.LetterSurface)) {
      banners += call.x == c.x && call.y == 432 && SameRect(call.sourceRect, c.source);
    }
    EXPECT_EQ(banners, 1);
    EXPECT_EQ(PresentedPictures(), 1);
  }
}

// The limit counts bytes without the terminator. 70 characters are 210 bytes and are cut to 64
// whole ones, 192 bytes. With "a" in front, 63 fit in 190 bytes and one more would end at 193,
// past the limit. A null name is stored as an empty one.
TEST_F(WaitingRoomTest, SessionNameIsCutToItsBuffer) {
  const std::string longName(300, 'a');
  SetWaitingRoomSessionName(*GameLock(), longName.c_str());
  EXPECT_EQ(std::strlen(WaitingRoomSessionName(*GameLock())), kSessionNameBytes);
  // Not in the middle of a character: "あ" takes three bytes.
  std::string japanese;
  for (int i = 0; i < 70; ++i) japanese += "あ";
  SetWaitingRoomSessionName(*GameLock(), japanese.c_str());
  EXPECT_EQ(std::strlen(WaitingRoomSessionName(*GameLock())), 192u);
  japanese = "a" + japanese;
  SetWaitingRoomSessionName(*GameLock(), japanese.c_str());
  EXPECT_EQ(std::strlen(WaitingRoomSessionName(*GameLock())), 190u);
  SetWaitingRoomSessionName(*GameLock(), nullptr);
  EXPECT_STREQ(WaitingRoomSessionName(*GameLock()), "");
}

// Number 40 lies beyond the rows of the sheet. The row goes without an icon, the local player's is
// still drawn, and nothing lands in reports_.
TEST_F(WaitingRoomTest, ACharacterNoSheetRowHoldsGetsNoIconAndNoReport) {
  Seat(1, kAlice, "alice", 0, 0);
  GameLock()->NetPlayerTable[1].character = 40;  // as another program's data said
  DrawWaitingRoom(TheDevices().display, *GameLock(),
                  testing::GameSession().sessionContext.isHost == 1);
  EXPECT_EQ(CopiesFrom(TheDevices().display.CharacterSurface).size(),
            1u);  // the local player's only
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace sorumedo
