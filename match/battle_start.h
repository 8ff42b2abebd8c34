// The battle start display (scene 80): loads the agreed map, draws the first battle picture
// between two palette fades and hands over to the battle.
#pragma once

namespace sorumedo {

class Devices;
struct AppSettingsRecord;
struct Session;

// One call does it all and ends in scene 41: fade out, read the group data, load map mapNo into
// MapGrid, clamp slot 0 and draw the first picture while the palette is black, fade in, clear
// both input records, set settings.stepClock to now (the fades as settings.ScreenMode says). The
// fades hold the caller for about a second. It also makes the entry scene start afresh the next
// time it runs, since a GameStart can overtake the entry scene before it has left by itself.
void DisplayMake(Devices& devices, AppSettingsRecord& settings, const Session& session);

}  // namespace sorumedo
