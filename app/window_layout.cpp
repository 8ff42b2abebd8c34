#include "app/window_layout.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dxctrl/palette.h"
#include "platform/system/cursor.h"

namespace sorumedo {
namespace {

// How far apart cells of `cell` pixels go along one axis of `room` pixels: side by side when
// `cells` fit, else spread evenly so that the last one ends at the far edge (never by less than
// kCascadeStep; a desktop too small even for that lets the last ones run off its far side).
int32_t Step(int32_t cells, int32_t cell, int32_t room) {
  if (cells <= 1 || cells * cell <= room) return cell;
  return std::max(kCascadeStep, (room - cell) / (cells - 1));
}

// How much of each window stays in view with that many columns (an estimate: a cell's width
// and height showing, each at most the window's own).
int64_t ShownOfEach(int32_t count, int32_t columns, int32_t tileWidth, int32_t tileHeight,
                    int32_t width, int32_t height) {
  const int32_t rows = (count + columns - 1) / columns;
  const int64_t across = std::min(tileWidth, Step(columns, tileWidth, width));
  const int64_t down = std::min(tileHeight, Step(rows, tileHeight, height));
  return across * down;
}

}  // namespace

Point TiledWindowPosition(int32_t place, int32_t count, const WindowRect& workArea,
                          const FrameExtents& frame, int32_t clientWidth, int32_t clientHeight) {
  count = std::max(1, count);
  place = std::clamp(place, 1, count) - 1;
  const int32_t width = std::max(1, workArea.right - workArea.left);
  const int32_t height = std::max(1, workArea.bottom - workArea.top);
  const int32_t tileWidth = std::max(1, clientWidth + frame.left + frame.right);
  const int32_t tileHeight = std::max(1, clientHeight + frame.top + frame.bottom);
  const int32_t across = std::max(1, width / tileWidth);
  const int32_t down = std::max(1, height / tileHeight);
  int32_t columns = std::min(count, across);
  if (count > across * down) {
    // No room for them all: the number of columns that leaves the most of each in view.
    int64_t best = -1;
    for (int32_t c = 1; c <= count; ++c) {
      const int64_t shown = ShownOfEach(count, c, tileWidth, tileHeight, width, height);
      if (shown > best) {
        best = shown;
        columns = c;
      }
    }
  }
  const int32_t rows = (count + columns - 1) / columns;
  return {workArea.left + (place % columns) * Step(columns, tileWidth, width),
          workArea.top + (place / columns) * Step(rows, tileHeight, height)};
}

bool ParseWindowTile(const char* text, int32_t* place, int32_t* count) {
  if (text == nullptr) return false;
  int n = 0, total = 0, used = 0;
  if (std::sscanf(text, "%d/%d%n", &n, &total, &used) != 2 || text[used] != '\0') return false;
  if (total < 1 || total > 8 || n < 1 || n > total) return false;
  *place = n;
  *count = total;
  return true;
}

// --- the places copies hold ------------------------------------------------------------------

WindowSlot::~WindowSlot() { Release(); }

void WindowSlot::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  place_ = 0;
}

int32_t WindowSlot::Take(const std::string& folder, const std::string& display, int32_t preferred) {
  Release();
  if (folder.empty()) return 0;
  // The folder is this user's alone: made so, and refused when it is anybody else's (or not a
  // folder), since another user could otherwise hold every place or plant links there.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return 0;
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
    return 0;
  // One set of places per display; any character of the display's name outside letters, digits
  // and . - is written as _.
  std::string key;
  for (const char c : display) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
    key += plain ? c : '_';
  }
  if (key.empty()) key = "none";
  auto tryPlace = [&](int32_t n) {
    const std::string path = folder + "/window-" + key + "-" + std::to_string(n) + ".lock";
    // Not inherited by the programs this copy starts (the help viewer, a replay's copy): the
    // place is this copy's.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return false;
    }
    fd_ = fd;
    place_ = n;
    return true;
  };
  if (preferred >= 1 && preferred <= kMostWindowPlaces && tryPlace(preferred)) return place_;
  for (int32_t n = 1; n <= kMostWindowPlaces; ++n) {
    if (n != preferred && tryPlace(n)) return place_;
  }
  return 0;
}

std::string WindowSlotFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/sorumedo";
  return "/tmp/sorumedo-" + std::to_string(getuid());
}

std::string WindowDisplayName() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

// --- choosing and putting right --------------------------------------------------------------

WindowPlace ChooseWindowPlace(WindowSlot& slot, int32_t clientWidth, int32_t clientHeight) {
  WindowPlace chosen;
  const char* text = std::getenv("SORUMEDO_WINDOW_POS");
  if (text != nullptr && text[0] != '\0') {
    int px = 0, py = 0, used = 0;
    if (std::sscanf(text, "%d,%d%n", &px, &py, &used) != 2 || text[used] != '\0' || px < -10000 ||
        px > 10000 || py < -10000 || py > 10000) {
      std::fprintf(stderr,
                   "sorumedo: SORUMEDO_WINDOW_POS must be X,Y; the default place is used\n");
      return chosen;
    }
    chosen.corner = {px, py};
    return chosen;
  }
  int32_t place = 0, count = 0;
  const char* tile = std::getenv("SORUMEDO_WINDOW_TILE");
  // Set but empty (the lobby's "-e SORUMEDO_WINDOW_TILE="): no place, the window system's.
  if (tile != nullptr && tile[0] == '\0') return chosen;
  if (tile != nullptr && tile[0] != '\0' && !ParseWindowTile(tile, &place, &count)) {
    std::fprintf(stderr,
                 "sorumedo: SORUMEDO_WINDOW_TILE must be N/COUNT (1 <= N <= COUNT <= 8); a place "
                 "of its own is taken\n");
    place = count = 0;
  }
  // The lobby's place when no other copy on the display holds it (two matches started side by
  // side, or a copy started by hand before), else the first free one.
  const int32_t held = slot.Take(WindowSlotFolder(), WindowDisplayName(), place);
  if (held == 0) {
    if (place == 0) return chosen;  // no place to be had: the window system chooses
  } else {
    place = held;
  }
  chosen.tiled = true;
  chosen.place = place;
  chosen.count = std::max(count, place);
  WindowRect area{};
  if (!GetDesktopWorkArea(&area)) return chosen;
  chosen.corner = TiledWindowPosition(chosen.place, chosen.count, area, FrameExtents{}, clientWidth,
                                      clientHeight);
  return chosen;
}

bool PlaceShown(WindowHandle window, const WindowPlace& place, int32_t clientWidth,
                int32_t clientHeight) {
  if (!place.tiled) return false;
  WindowRect area{};
  if (!GetDesktopWorkArea(&area)) return false;
  FrameExtents frame;
  if (WindowRect extents{}; GetWindowFrameExtents(window, &extents)) {
    frame = {extents.left, extents.top, extents.right, extents.bottom};
  }
  const Point corner =
      TiledWindowPosition(place.place, place.count, area, frame, clientWidth, clientHeight);
  return MoveWindowFrame(window, corner.x, corner.y);
}

// --- out of full screen ----------------------------------------------------------------------

bool IsFullScreenWindow(WindowHandle window) {
  return (GetWindowLong(window, GWL_STYLE) & WS_POPUP) != 0;
}

bool LeaveFullScreen(WindowHandle window) {
  if (!IsFullScreenWindow(window)) return false;
  WindowRect area{0, 0, 640, 480};
  GetDesktopWorkArea(&area);
  // The window's placement in window mode puts the client area at the noted corner.
  WindowFrame frame;
  frame.window = window;
  frame.style = kMainWindowStyle;
  frame.exStyle = WS_EX_WINDOWEDGE;
  const int32_t x = area.left + std::max(0, (area.right - area.left - 640) / 2);
  const int32_t y = area.top + std::max(0, (area.bottom - area.top - 480) / 2);
  frame.rect = {x, y, x + 640, y + 480};
  if (frame.SetMode(640, 480, 0) == 0) return false;
  ShowCursor(true);
  return true;
}

}  // namespace sorumedo
