// The tile grids and start positions of the 15 built-in maps.
//
// Each map is 32 text rows of 32 characters, one character per tile code:
//   .  0 grass           T  1 tree          t  2 burnt tree     O  3 stump
//   B  4 boulder         R  5 rocky ground  w  6 shallow water  *  7 thicket
//   H  8 hut             h  9 burnt hut     |  10 path (N-S)    -  11 path (W-E)
//   :  12 dirt ground    =  13 bridge (W-E) #  14 bridge (N-S)  W  15 deep water
//   ~  16 rippled water  %  17 cracked ice  +  18 brick paving  X  19 stone block
// Edit a map by editing its rows; a row of the wrong length or an unknown character
// stops the build. The per-code tile counts and the start positions are fixed (peers
// and the map tests rely on them): swap tiles rather than adding or removing them.
// Start positions are (column, row); x = 32 * column, y = 32 * row.

#include <utility>

#include "base/maps.h"

namespace sorumedo {
namespace {

// clang-format off
constexpr std::array<MapText, kMapCount> kMapText = {{
    // Map 0: a mountain valley: a river runs down from a frozen spring in the north and
    // sinks into the ground before the southern edge, with one bridge; rocky ridges
    // with boulders at their feet, pine woods and thickets fill the valley
    {{
        ".....%%......TTTT*...........RRR",  // 0
        ".....%%.......TT*............RRR",  // 1
        "......W%..................*.*RRR",  // 2
        "......WW.****.............**TRRR",  // 3
        "......WW.*TTT.............TTTBRR",  // 4
        "RRB...WW..TTT......RRRRRTTTTTT**",  // 5
        "RRRB...WW.TTT.....BRRRRRTTTTTT**",  // 6
        "RRRRB..WW.TT*.B..BRRRRRRTTTTTT*.",  // 7
        "RRRRR..WW.TRRRRB.BRRRRRRBTTTT**.",  // 8
        "RRRRB.WW..BRRRRRBBRRRRRRRBTTT*..",  // 9
        "RRRB..WW..RRRRRRRBBRRRRRB.......",  // 10
        "BRB...WW...RRRRRRB.BBRRR........",  // 11
        "TB....WWXX..RRRRB...............",  // 12
        "TT...WW.XX..RRRR...............*",  // 13
        "TT...==.....BRRB...............T",  // 14
        "TT...WW.....****..T........BTTTT",  // 15
        "TTT.WW......TTTT.......BRRRRBTTT",  // 16
        "TTT.WW.***TTTTTT......BRRRRRRTTT",  // 17
        "TTT.WW.***TTTTTTTT***.BRRRRRRTTT",  // 18
        "TT..WW.***TTTTTTTTTTT*BRRRRRRTTT",  // 19
        "...WW..***TTTTTTTTTTTBRRRRRRR***",  // 20
        "...WW..****TTTTTTTTTTTBRRRRRR***",  // 21
        "...WW..*****TTTTTTTTTTTTBRRRB**.",  // 22
        "....WW.***.....TTTTTTTTT*B...*..",  // 23
        "....WW...*.....*TTTTTTTT*.......",  // 24
        "TT..WW.........***TTTTBRRRB.....",  // 25
        "TTT.WW.........*****TBRRRRR..T..",  // 26
        "TTT..WW........T**BRRRRRRRR.....",  // 27
        "TTTT.WW.RRB.**TTTBRRRRRRRRR.....",  // 28
        "TTTT....RRRB*TTTTRRRRRRRRRRRRRRR",  // 29
        "TTTT*.BRRRRRBTTTTRRRRRRRRRRRRRRR",  // 30
        "TTTT*.RRRRRRRTTTTRRRRRRRRRRRRRRR",  // 31
    }},
    // Map 1: a frozen lake: one large island holds every start; four small islands around
    // it are reached over plank bridges; the ice cracks near the shores, open water
    // ripples further out and the deep lake lies along the top and bottom edges
    {{
        "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",  // 0
        "WWWWWWWWWWWWWWWWWWW~~WW~~WWWWWWW",  // 1
        "WWW~WWW~~~~~~~~~~~~~~~~~~~~~~~~~",  // 2
        "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~",  // 3
        "~~~~~~~~~~%~~%~%~~~~%~~~%%%~%~%%",  // 4
        "~%~~~~~%%%%%%%%%%%%%%%~%%%%%%%%%",  // 5
        "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",  // 6
        "%%%%%%%%%%%%%......%%%%%%%%...%%",  // 7
        "%...%%%%.............%%%%%.....%",  // 8
        ".....%%%..............====.....%",  // 9
        ".....===........O......%%%.....%",  // 10
        ".....%%%.......O........%%%...%%",  // 11
        "%...%%%%................%%%%%%%%",  // 12
        "%%%%%%%%...O............%%%%%%%%",  // 13
        "%%%%%%%%.................%%%%%%%",  // 14
        "%%~%%%%..................%%~~~~~",  // 15
        "%%~%%%%.............O....%%%~~%~",  // 16
        "%%%%%%%%...........OO...%%%%%%%~",  // 17
        "%%%%%%%%....O...........%%%%%%%%",  // 18
        "%%...%%%%.......OO......%%...%%%",  // 19
        "%.....%%%.......OO.....%%.....%%",  // 20
        "%.....====............===.....%%",  // 21
        "%.....%%%%%%.........%%%%.....%%",  // 22
        "%%...%%%%%%%%.....%%%%%%%%...%%%",  // 23
        "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",  // 24
        "%%%%%%%%~~%%%%%%%%%%%%%%%%%%%%%~",  // 25
        "%~%~%%%%~~%%%%%~~%~%%~~~%%~~~%%%",  // 26
        "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~",  // 27
        "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~",  // 28
        "WWWWW~W~WWWWWWWWWWW~WWWWWWW~~WW~",  // 29
        "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",  // 30
        "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",  // 31
    }},
    // Map 2: stone trenches: two camps behind stone ramparts face each other across a field of
    // stone blocks; the south is the north turned half round
    {{
        "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",  // 0
        "X..............................X",  // 1
        "................................",  // 2
        "................................",  // 3
        ".XX..XXXXXX..XXXXXXXX..XXXXXX...",  // 4
        "................................",  // 5
        "................................",  // 6
        "....XX....XX....XX....XX....XX..",  // 7
        "....X......X....XX....X......X..",  // 8
        ".......XX.....X....X.....XX.....",  // 9
        ".......XX.....X....X.....XX.....",  // 10
        "....X......X....XX....X......X..",  // 11
        "....XX....XX....XX....XX....XX..",  // 12
        "................................",  // 13
        "...XXX...XXXX.....X..XXXX...XXX.",  // 14
        "................................",  // 15
        "................................",  // 16
        ".XXX...XXXX..X..X..XXXX...XXX...",  // 17
        "................................",  // 18
        "..XX....XX....XX....XX....XX....",  // 19
        "..X......X....XX....X......X....",  // 20
        ".....XX.....X....X.....XX.......",  // 21
        ".....XX.....X....X.....XX.......",  // 22
        "..X......X....XX....X......X....",  // 23
        "..XX....XX....XX....XX....XX....",  // 24
        "................................",  // 25
        "................................",  // 26
        "...XXXXXX..XXXXXXXX..XXXXXX..XX.",  // 27
        "................................",  // 28
        "................................",  // 29
        "X..............................X",  // 30
        "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",  // 31
    }},
    // Map 3: a village by a river: the river comes from the north, a stream joins it from
    // the east; roads cross them on two bridges each; huts line the roads, scrub
    // (thicket) and rocky hills cover the outskirts
    {{
        "......RRRRRRR...~~~~.*****RRR...",  // 0
        "......RRRRRRR...~~~~~*****RRR...",  // 1
        "......RRRRRRR**~~~~~~w*HHHRRR...",  // 2
        ".......RRRRR****~~~~~**H|H***...",  // 3
        "......*RRRRR****~~~~~**H|H***...",  // 4
        "......***HH*HHH*H~~~HHH*|H******",  // 5
        "......***H------===-----:H*HHH**",  // 6
        "......****HHH*HH~~~HH*HX|**H|***",  // 7
        "...RR.*********~~~~.~~~H|H~H|H~~",  // 8
        ".RRRRRR********~~~~~~~~~#~~~#~~~",  // 9
        "RRRRRRR.****O*~~~~~~~~~~#~~~#~~~",  // 10
        "RRRRRRR..**TT.~~~~~~~~~~#~~~#~~~",  // 11
        "RRRRRRR....TTT~~~~~~~~*H|H~~#~~~",  // 12
        "RRRRRRR.......~~~~..****|H**|H..",  // 13
        ".RRRRRR.......~~~~~..**H|H*H|H..",  // 14
        ".RRRRR........~~~~~.TT*H|*HHH...",  // 15
        "RRRR..........~~~~..TTTH|HH**...",  // 16
        "RRRR....*.....~~~~..OTT*|HH**...",  // 17
        "RRRR******....~~~~..TT*H|H***RRR",  // 18
        "RRRR******....~~~~....*H|***RRRR",  // 19
        "RRRR******...~~~~.....*H|H**RRRR",  // 20
        "RRRR****HHH*H~~~~H...HH*|HH*RRRR",  // 21
        "RRRR****H----====-------:-**RRRR",  // 22
        "RRR.****H*|HH~~~~.HHH.HHH.H...RR",  // 23
        "..TT*****H|H~~~~~********.......",  // 24
        ".TTTT****H|*w~~~w********.......",  // 25
        ".TTTTT***H|Hww~~*********.......",  // 26
        "..TTT*****|Hww~~..******......RR",  // 27
        "...T*****HHHw~~~......T......RRR",  // 28
        ".....******w~~~~.......TT...RRRR",  // 29
        ".....*****w~~~~wR......TTT..RRRR",  // 30
        ".....******~~~wR........T...RRRR",  // 31
    }},
    // Map 4: a loggers' village on a lake: huts crowd the central island, a small island lies
    // to the south-east, plank bridges join them to the shore; the shore is cleared
    // forest (stumps) with a few huts and thickets
    {{
        "*O......OOO..HH.HH.OOO..HH.HH...",  // 0
        "*OO.....OTOO.H...H.OOOO.H...H...",  // 1
        "*OTO.*..OOOO........OOO.........",  // 2
        "*OOO***.OOO..........OO.........",  // 3
        "*******.....WW.WWWWW............",  // 4
        "*******...WWWW#WWWWWW...........",  // 5
        "******..WWWWWW#WWWWWWWWW........",  // 6
        "**O**..WWWWWWW#WWWWWWWWWW..T....",  // 7
        ".OOO...WWWWWWW#WWWWWWWWWWW.OO...",  // 8
        ".OOT..WWWWWWWWWWWWWWWWWWWW.OTO..",  // 9
        ".OOO.WWWWWW..HH.WWWWWWWWWW..OO..",  // 10
        ".....WWWWWHH.HH.HHWWWWWWWWW.....",  // 11
        ".....WWWW.........WWWWWWWWWW....",  // 12
        "....WWWWW.HH.HH.HH.=========....",  // 13
        ".HH.=====.HH.HH.HH.WWWWWWWWW....",  // 14
        "..H.WWWWW..........WWWWWWWWW.OO.",  // 15
        "....WWWWW.HH.HH.HH.WWWWWWWWW.OOO",  // 16
        "..H.WWWWWWHH.HH.HHWWWWWWWWWW.OOO",  // 17
        ".HH.WWWWWWW.....WWWWWWWWWWWW....",  // 18
        "....WWWWWWWWWWWWWWWWWWWWWWWW....",  // 19
        ".....WWWWWWWWWWWWWWW...WWWW.....",  // 20
        ".OO..WWWWWWWWWWWWWW.....===.....",  // 21
        "OOOO..WWWWWWWWWWWWWH...HWW......",  // 22
        ".......WWWWWWWWWWWWWH.HWWW..HH..",  // 23
        ".HH.HH.WWWWWWWWWWWWWW#WWW..HH.HH",  // 24
        ".H...H..WWWWWWWWWWWWW#WW...H...H",  // 25
        "...........WWWWWWWWWW#..........",  // 26
        "............WWWWWWWW...OOO......",  // 27
        "......................OOOOO.....",  // 28
        "OOOO...HH.HH..OOTO....OOOOOO....",  // 29
        "OOOOO..H...H.OOOOO.....OOTOO....",  // 30
        "OOOO..........OOOO......OOO...OO",  // 31
    }},
    // Map 5: a village burnt in a raid, on the shore of a lake whose outflow runs south;
    // most huts and the nearer woods are charred, rocky hills with boulders rise in
    // the east, a ridge of boulders runs north-west of the village, and a road from
    // the village crosses the outflow on a bridge
    {{
        ".........TTTTTTTT..........B.BBB",  // 0
        ".......OOOTTTTTTTT.........BBRRB",  // 1
        "......TtttOOTOTTTT.........BRRRR",  // 2
        ".......ttttttttTT......WWW.BRRRR",  // 3
        "...tt.Btttttttt.......WWWWW.RRRR",  // 4
        "..tttttBttt......WWWWWWWWWWWRRRR",  // 5
        "ttttttB.Btt.....WWWWWWWWWWWWWRRR",  // 6
        "ttttttBB.B.....WWWWWWWWWWWWWW.BB",  // 7
        "ttttt..BBBB...WWWWWWWWWWWWWWW..B",  // 8
        "......B.B.....WWWWWWWWWWWWWW....",  // 9
        "....BBBBBHH..WWWWWWWWWWWWWW.....",  // 10
        ".....B.HHh...WWWWWWWWWWWWWW.....",  // 11
        "....BBBH|hh..WWWWWWWWWWWWWW.....",  // 12
        "....B.hh|hh..WWWWWWWWWWWWWW.....",  // 13
        "RRB..Bhh|HH.WWWWWWWWWWWWWWW.....",  // 14
        "RtBBBBHh|hh.WWWWWWWWWWWWWWW.....",  // 15
        "tttt.Bhh|hH.WWWWWWWWWWWWWWW.....",  // 16
        "ttttt.hh|hh.WWWWWWWWWWWWWW......",  // 17
        "ttttt.hh|hH..WWWWWWWWWWWW.......",  // 18
        "ttttt.hh|HH...WWWWWWWWWW........",  // 19
        ".ttt..hh|hHhh.hWWWWWWWWW........",  // 20
        ".......h|HHhHhhHhHWWWWWh.B......",  // 21
        "........:---------=====:hBBB....",  // 22
        "........hhhhhhhhHHWWWWWhh.B.....",  // 23
        "........HHhhhHh.h.WWWWW..BB.....",  // 24
        ".........******....WWWW...B.....",  // 25
        "........********...WWWW.BBB.....",  // 26
        "........*********..WWWW.RRR.....",  // 27
        "tt.......*********.WWWWRRRRRRBRR",  // 28
        "Ot........*******...WWWRRRRRRRRR",  // 29
        "TO........*******...WWWRRRRRRRRR",  // 30
        "TTTT......******....WWW.RRRRRRRR",  // 31
    }},
    // Map 6: a walled labyrinth; trees grow in some of its doorways and must be shot away
    {{
        "XXXXXXXXXXXXXXXXXXXX...XXXXXXXXX",  // 0
        "X..T..X..X..XXXX........X.....XX",  // 1
        "X..T..X.....XXXX..X.....X.....XX",  // 2
        "XXX...XX.X.XXXXX.XX..XXXX..X..XX",  // 3
        "X.....X..X..T..X..T...........XX",  // 4
        "X.....X..X..T..X..T...........XX",  // 5
        "X.XXXXX.XXX.X.XX.....XXXXXXX..XX",  // 6
        "X..X..T..X.....X..............XX",  // 7
        "X.....T.....X.....X...........XX",  // 8
        "XXXX.XXXXX..XX.XXXXXXXXXXXXX..XX",  // 9
        "X.....X..X..X.....X..T........XX",  // 10
        "X..X.....X..X..X.....T........XX",  // 11
        "X.XXXXX.XXX.XTTXX.XXXXXXXXXX..XX",  // 12
        "X..T..X..T..X..X........X.....XX",  // 13
        "X..T..X..T..X..X..X.....X.....XX",  // 14
        "XX.X.XXX.XXXXX.XXXXXXXTTX..X..XX",  // 15
        "X.....X.....X..X..X.....X..X..XX",  // 16
        "X..X.....X.....X........X..X..XX",  // 17
        "X.XXX.X.XXX.XXXX..XXXXXXXTTXTTXX",  // 18
        "X..X........XXXX.....X.....X..XX",  // 19
        "X..X..X.....XXXX.....X.....X..XX",  // 20
        "XX.X.XXTTX.XXXXX..XTTX..X.....XX",  // 21
        "X..X..X..T..XXXX...........X..XX",  // 22
        "X..X.....T..XXXX...........X..XX",  // 23
        "XTTXX.X.XXXXXXXX..XXXXXXX..X..XX",  // 24
        "X..X.....X.....X...........X..XX",  // 25
        "X.....X..X..X..............X..XX",  // 26
        "XX.X.XXXXXTTXXXX..X..X..X..X..XX",  // 27
        "X.....X.....X........X..T.....XX",  // 28
        "X..X.....X.....X.....X..T.....XX",  // 29
        "XXXXXXXXXXX...XXXXXXXXXXX...XXXX",  // 30
        "XXXXXXXXXXXX.XXXXXXXXXXXXX.XXXXX",  // 31
    }},
    // Map 7: ruins of a walled town swallowed by the forest: broken stone walls, trees
    // growing in the old rooms, a spring with a paved shrine in the middle
    {{
        "XXXXXXXXXTTTXXXXXXXXXXXXXXXXXXXX",  // 0
        "X..X....TTTTT..X.....X........XX",  // 1
        "X..XTT..TTTT...X.....X....TTTT.X",  // 2
        "X.TXTTX..XXXX..X..X..X..XXXXTTX.",  // 3
        "X.TTTTX...................TTTTXX",  // 4
        "X.TTTTXTTT...............TTTTT.X",  // 5
        "X..XTTTTTX..XXXX..X..XXXXXXXT.XX",  // 6
        "X...TTTTTX....TX...........X..XX",  // 7
        "X....TTTTX....TXT..........X..XX",  // 8
        "X..X..XXXX..X..XT.XXXX.....X..XX",  // 9
        "X...........X.....X.............",  // 10
        "X...........X.....X...........XX",  // 11
        "X..XXXX..X..X..X..X..XXXX..X..XX",  // 12
        "X......TTT...........TTTX.....XX",  // 13
        "X.....TTTT.....ww....TTTX.....X.",  // 14
        "X..XXXXTTXXXX.wwww...XTTXT.X..XX",  // 15
        "X......TTT...wwwwww.TXTTTT....XX",  // 16
        "X.......TT...+.ww.OTTTTTT.....XX",  // 17
        "X..X..XXXX..X..+O..TTTTTX..X..XX",  // 18
        "X..................TTTTT......XX",  // 19
        "X...................TTT.......XX",  // 20
        "X..X........X..X..X..X..X..X..XX",  // 21
        "X..X........X.TX..X...........XX",  // 22
        "X..X........XTTXT.X...........XX",  // 23
        "X..X..X..X..XTTXTTXXXXXXXXXXXXXX",  // 24
        "X...TTT......TTTTTX.......TTT.XX",  // 25
        "X..TTTT.......TTTT.......TTTTTXX",  // 26
        "X.TXTTX..XXXX..X.....X..XXXXTTXX",  // 27
        "X..TTTX...................TTTTXX",  // 28
        "X...TTX...................TTT.XX",  // 29
        "X...X.XXXX.XXXXXXXXXXXXX.XXT..XX",  // 30
        "X...XXXXXXXXXXXXXXXXXXXXXX..XXXX",  // 31
    }},
    // Map 8: a walled winter town where two frozen rivers meet: the ice cracks near the banks
    // and is open in the middle; the town crowds inside its wall in the south-west,
    // farms and woods lie north of the river, the roads cross on four bridges
    {{
        "....*******************......BRR",  // 0
        "....**********TtO******.....BRRR",  // 1
        "....********TTOtTOOTTO*.....BRRR",  // 2
        "....********TTTTTTTTOTt......BBB",  // 3
        "....T**H*H**tOTTTOTTTTTTTO.BB.hH",  // 4
        "TTTTOt**:H**TTOTTTTTTOtOTT**.H:.",  // 5
        "OTTTtTTh|*.....TTOTOTOTT%%%*.H|H",  // 6
        "OTTTTT*H|H.....%%%%%%%%%%%%%%.|H",  // 7
        "TOtTT***|H.....%~%%%%%%%%%%%%H|O",  // 8
        "*TOOT**H|......%%~~~~~~~~~~%%H|H",  // 9
        ".*.****H|H.....%%~~WWWWWW~~%%.|H",  // 10
        "%%%%%%%%#%%%%%%%%~~WW~WWWW~%%%#%",  // 11
        "%%%%~%%%#%~%%~~%~~~~~~~~WW~%~%#%",  // 12
        "%%%%%%%%#%%%~%~%~%~~%%%~WW~~%%#%",  // 13
        "....%%%.|H%%%%%%%%%%%%%~WW~%%.|.",  // 14
        ".......H|.......XXX..%%~~~~~%.|.",  // 15
        "..XXXXXX:XXXXXXXXXX..%~%%~~%%.|H",  // 16
        "..XH.HHHHHHHHHHH.X...%%%%~%%%H|.",  // 17
        "..XHHHHHHHHHHHHHhX..H...%%%%%H|H",  // 18
        "...-----:--------.------=====-:H",  // 19
        "..XHHHHHH|HHHHHHHXH.HH.H%%%%%HH.",  // 20
        "..X.HHHHH|HHHHH.hX.%%%%%%%%%%%..",  // 21
        "..X....HH::HHX...X.%%~%%%%~%~%OT",  // 22
        "..X....HH::HH....X.%~~~~~~~~%%TO",  // 23
        "..X....HHHHhX.X..X.%%%~%~~~%~%tt",  // 24
        "..X....h.HHHHHHHHX.%%%%%%~~%%%TT",  // 25
        "..X......XHHHHHHHXH.HH..%%%%%tTT",  // 26
        "..X.......HH-----:HH----=====TTO",  // 27
        "..X.......HhHHHHHXHHTHh.%%%%%***",  // 28
        ".XXX.......HHHHHXXXTO...%~%%%***",  // 29
        ".XXXXXXXX..XXXXXXXXTO...%%~~%***",  // 30
        ".XXX............XXXTO...%~~~%***",  // 31
    }},
    // Map 9: a park of stone pillars: rows of pillars and trees fill the ground
    // around a square hedge of trees and stones; inside it a lone tree stands
    // among four stumps; the starts ring the middle just inside the hedge, the
    // first one inside a tree
    {{
        "XTXTXTXTXTXTXTXTXTXTXTXTXTXTXTXT",  // 0
        "TT............................TT",  // 1
        "TX.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X",  // 2
        "T..............................T",  // 3
        "X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.XT",  // 4
        "T..............................T",  // 5
        "TX.X.X.XTXTXTXTXTXTXTXTXTXTX.X.X",  // 6
        "T.......TT....T..T.......TT....T",  // 7
        "X.X.X.X.X.XTXTXTXTXTXTXTX.X.X.XT",  // 8
        "T.......T..T...........T..T....T",  // 9
        "TX.X.X.XTX.X...........X.XTX.X.X",  // 10
        "T.......T..T...........T..T....T",  // 11
        "X.X.X.X.X.XT..........XTX.X.X.XT",  // 12
        "T.......T..T.....O.....T..T....T",  // 13
        "TX.X.X.XTXTX....OTO....XTXTX.X.X",  // 14
        "T.......T..T.....O.....T..T....T",  // 15
        "X.X.X.X.X.XT..........XTX.X.X.XT",  // 16
        "T.......T..T...........T..T....T",  // 17
        "TX.X.X.XTX.X...........X.XTX.X.X",  // 18
        "T.......T..T...........T..T....T",  // 19
        "X.X.X.X.X.XTXTXTXTXTXTXTX.X.X.XT",  // 20
        "T.......TT.......T.......TT....T",  // 21
        "TX.X.X.XTXTXTXTXTXTXTXTXTXTX.X.X",  // 22
        "T..............................T",  // 23
        "X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.XT",  // 24
        "T..............................T",  // 25
        "TX.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X",  // 26
        "T..............................T",  // 27
        "X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.XT",  // 28
        "T..............................T",  // 29
        "TX.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X",  // 30
        "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT",  // 31
    }},
    // Map 10: hamlets in the woods: every start stands in a yard of huts open on four sides;
    // groves of trees fill the ground between the hamlets, a circle of standing stones
    // lies in the southern glade
    {{
        "......TTTTTTTTT..........TTTTTTT",  // 0
        ".....TTTTTTTTTTTTTT.TTTTTTTTTTTT",  // 1
        "HHHH.TTTTTTTTTTTTTTTTTTTTTTTTTTT",  // 2
        "H.HHHTTTTTTTTTTTTTTTTTTTTTTTTTTT",  // 3
        "...H..TTTTTTTTTTTTTTTTTTTTTTTTTT",  // 4
        ".........TTTTTTTTTTTTTTTTTTTTTTT",  // 5
        "...H........TTTTTTTTTTTTTTTT.T..",  // 6
        "H.HH..HH.HH.TTTTTTTTTTTTTTTHHH..",  // 7
        "......H...H.TTTTTTTTTTTTTTTHHH.H",  // 8
        "TTT.........TTTTTTTTT..T....H...",  // 9
        "TTT...H...H.TTT.................",  // 10
        "TTT...HH.H..................H...",  // 11
        "TTTT.........HH.HH..........HH.H",  // 12
        "TTTT.........H...H..............",  // 13
        "TTTTT.HH.HH.........HH.HH..T....",  // 14
        "TTTTT.H...H..H...H..H...H..TTT..",  // 15
        "TTTTT........XX.HXX........TTTT.",  // 16
        "TTTTT.H...H..XX..XX.H...H..TTTT.",  // 17
        "TTTTT.HH.H.XX......XXH.H...TTTT.",  // 18
        "TTTTT......XX......XX......TTTTT",  // 19
        "TTTTTT.................TTT.TTTT.",  // 20
        ".TTTTT....XX...XX...XX.TTT.TTTT.",  // 21
        ".TTTTT....XX........XX..........",  // 22
        "........................HH.HH...",  // 23
        "HH.HH......XX......XX...H...H...",  // 24
        "H...H......XX......XX...........",  // 25
        ".............XX..XX.....H...H...",  // 26
        "H...H.TTT....XX..XX.....HH.H....",  // 27
        "HH.H..TTTTTTTTTTTTTTTTT.........",  // 28
        "......TTTTTTTTTTTTTTTTTTTTTTTT..",  // 29
        "...TTTTTTTTTTTTTTTTTTTTTTTTTTT..",  // 30
        "...TTTTTTTTTTTTTTTTTTTTTTTTTT...",  // 31
    }},
    // Map 11: standing stones: an open plain with a broken stone circle in the middle and
    // pillars and short walls around it
    {{
        "................................",  // 0
        "..............XXXX..............",  // 1
        "..............XXXX..............",  // 2
        "...XX.....XX........XX.....XX...",  // 3
        "...XX.....XX........XX.....XX...",  // 4
        ".....XX..................XX.....",  // 5
        ".....XX..................XX.....",  // 6
        "................................",  // 7
        "................................",  // 8
        ".........XX..........XX.........",  // 9
        "...XX....XX.XXX..XXX.XX....XX...",  // 10
        "...XX......XX......XX......XX...",  // 11
        "..........XXX......XXX..........",  // 12
        "..........X..........X..........",  // 13
        ".XX.......X..........X.......XX.",  // 14
        ".XX............XX............XX.",  // 15
        ".XX............XX............XX.",  // 16
        ".XX.......X..........X.......XX.",  // 17
        "..........X..........X..........",  // 18
        "..........XXX......XXX..........",  // 19
        "...XX......XX......XX......XX...",  // 20
        "...XX....XX.XXX..XXX.XX....XX...",  // 21
        ".........XX..........XX.........",  // 22
        "................................",  // 23
        "................................",  // 24
        ".....XX..................XX.....",  // 25
        ".....XX..................XX.....",  // 26
        "...XX.....XX........XX.....XX...",  // 27
        "...XX.....XX........XX.....XX...",  // 28
        "..............XXXX..............",  // 29
        "..............XXXX..............",  // 30
        "X...............................",  // 31
    }},
    // Map 12: a walled fortress inside a frozen moat; four causeways lead to four gates,
    // a solid keep in the middle, barracks huts in the courtyard; the starts ring
    // the open ground outside, each near a cairn of stone for cover
    {{
        "................................",  // 0
        "................................",  // 1
        "................................",  // 2
        "................................",  // 3
        "....XXX..................XXX....",  // 4
        "....X......................X....",  // 5
        "....X......................X....",  // 6
        "........%%%%%%%|%%%%%%%%........",  // 7
        ".......%%%%%%%%|%%%%%%%%%.......",  // 8
        ".......%%XXX........XXX%%.......",  // 9
        ".......%%XXXXXX.XXXXXXX%%.......",  // 10
        ".......%%XXXXXX.XXXXXXX%%.......",  // 11
        ".......%%.XXHH...HHHXX.%%.......",  // 12
        ".......%%.XXH....H.HXX.%%.......",  // 13
        ".......%%.XXHHXXXX..XX.%%.......",  // 14
        ".......%%.XX..XXXX.....--.......",  // 15
        ".......--.....XXXX..XX.%%.......",  // 16
        ".......%%.XX..XXXXHHXX.%%.......",  // 17
        ".......%%.XXH.H....HXX.%%.......",  // 18
        ".......%%.XXHHH...HHXX.%%.......",  // 19
        ".......%%XXXXXXX.XXXXXX%%.......",  // 20
        ".......%%XXXXXXX.XXXXXX%%.......",  // 21
        ".......%%XXX........XXX%%.......",  // 22
        ".......%%%%%%%%%|%%%%%%%%.......",  // 23
        "........%%%%%%%%|%%%%%%%........",  // 24
        "....X......................X....",  // 25
        "....X......................X....",  // 26
        "....XXX..................XXX....",  // 27
        "................................",  // 28
        "................................",  // 29
        "................................",  // 30
        "................................",  // 31
    }},
    // Map 13: a palace: a paved hall with pillars inside a stone wall holds all the starts;
    // two frozen ponds with stone lanterns and clipped hedges (stumps) fill the garden
    // to the south, avenues of hedges line the northern lawn
    {{
        "................................",  // 0
        "O.OOOOOO.OOOOOO..OOOOOO.OOOOOO.O",  // 1
        "O..............................O",  // 2
        "O.OOOOOO.OOOOOO..OOOOOO.OOOOOO.O",  // 3
        "O..............................O",  // 4
        "O.XXXXXXXXXXXXX..XXXXXXXXXXXXX.O",  // 5
        "O.X++++++++++++++++++++++++++X.O",  // 6
        "O.X++X++X++X++X++X++X++X+++++X.O",  // 7
        "O.X++++++++++++++++++++++++++X.O",  // 8
        "O.X++++++++++++++++++++++++++X.O",  // 9
        "...++X+++X++++++++++++X+++X++...",  // 10
        "...++X+++X++++++++++++X+++X++...",  // 11
        "O.X++++++++++++++++++++++++++X.O",  // 12
        "O.X++++++++++++++++++++++++++X.O",  // 13
        "O.X++X++X++X++X++X++X++X++X++X.O",  // 14
        "O.X.+++++++++++++++++++++++++X.O",  // 15
        "O.XXXXXXXXXXXXX..XXXXXXXXXXXXX.O",  // 16
        ".........OO....||....OO.........",  // 17
        "......OOO..OO..||..OO..OOO......",  // 18
        ".....O..X.X.X..||..X.X.X..O.....",  // 19
        "....O.X~~~~~~..||..~~~~~~X.O....",  // 20
        "...OX.~%%%%%%~.||.~%%%%%%~.XO...",  // 21
        "...O.~%%%%%%%%~..~%%%%%%%%~.O...",  // 22
        "...OX%%%%%%%%%%..%%%%%%%%%%XO...",  // 23
        ".....%%%%%%%%%%..%%%%%%%%%%.....",  // 24
        "....X%%%%%%%%%%..%%%%%%%%%%X....",  // 25
        "...O.~%%%%%%%%%..%%%%%%%%%~.O...",  // 26
        "...O.~%%%%%%%%~..~%%%%%%%%~.O...",  // 27
        "...OX.~%%%%%%~....~%%%%%%~.XO...",  // 28
        "....OO.~~~~~~......~~~~~~.OO....",  // 29
        "...OOOOOX...X......X...XOOOOO...",  // 30
        "..OOOOOOOOOOOO....OOOOOOOOOOOO..",  // 31
    }},
    // Map 14: a market town after a forest fire: a paved square in the middle, huts on bare
    // dirt along the roads, charred woods and stumps to the north-east and south, a quarry
    // in the west, and a creek from a pond in the south-east crossed by three bridges
    {{
        "BR.....BRRRRBRBtttttOOOOOOOT~~..",  // 0
        "RR.....RRRRRRRRtttttttttOOOOWW..",  // 1
        "RR.....RRRRRBRRRBttttttOOOOO%%..",  // 2
        "BR.....BRBHHHHBRBtttttttOOOO%~..",  // 3
        "RRBRRB::::HH|H...tttt.....tO%%..",  // 4
        "RRRRR::::::H|...:::tt.....tO%~.T",  // 5
        "RRRB::::::HH|...::::t.....tO%%OO",  // 6
        "BRR:::::::HH|...:::HHH...HtH%%OO",  // 7
        "RR:::::::::H|HH:::HH--------==OO",  // 8
        "RR::::::H:HH|HH:HH:HHHHHthHO%%OO",  // 9
        "B::::::HHHHH|HHHH:HH::::t...%%OO",  // 10
        "B:::::::H+++++++Hh:::::::...~%OO",  // 11
        "R::::::HH+++++++HH:::::::...%%OO",  // 12
        "B::::::Hh+++++++HH:::::::...%%%O",  // 13
        "R:::::...+++++++HH:::::::...%W%.",  // 14
        "B:H:::...+++++++HH:H::H::ttO~%%H",  // 15
        "HHHHHh...+++++++HHHHHHHHHHtH===-",  // 16
        "------------+---------------%%%.",  // 17
        "BHH:HHHHHHHH|HHHHHHh|..htHHO%%%.",  // 18
        "RR::::HH:HHH|H:HH:HH|...tttt~%..",  // 19
        "RRB::::::::H|HH::::H|...tttt%%..",  // 20
        "RRR....:::HH|HH::::H|...ttO.%%..",  // 21
        "RRB....:::HH|H:::::H|Htttt.~%%..",  // 22
        "RRR....::::H|H::::H:|HttW~~~W%OT",  // 23
        "RRR....::::H|H:::::H|t.%%WWWW%TT",  // 24
        "RRRBRBRB::HH|H::::t~#%%~WWWWW%OO",  // 25
        "BRRRRRRRtt:H|:....t%#WWWWWWWW%OT",  // 26
        "RRRRBttttttH|H....t%#%~WWWWWW%TT",  // 27
        "OBOOttOttttt|H....OOOtO%%WWW%%TT",  // 28
        "OOOOtOtttttH|H....OOOOOOW%%~~TTT",  // 29
        "OOOOOOOOOttt|HOOOOttOOOOOTOOTTTT",  // 30
        "OOOOOOOOOOOO|HOOOOOOOOOOOOTOTTTT",  // 31
    }},
}};
// clang-format on

// A row of the wrong length or a character that stands for no tile stops the build here.
static_assert(MapTextWellFormed(kMapText[0]), "map 0: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[1]), "map 1: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[2]), "map 2: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[3]), "map 3: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[4]), "map 4: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[5]), "map 5: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[6]), "map 6: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[7]), "map 7: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[8]), "map 8: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[9]), "map 9: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[10]), "map 10: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[11]), "map 11: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[12]), "map 12: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[13]), "map 13: every row must be 32 tile characters");
static_assert(MapTextWellFormed(kMapText[14]), "map 14: every row must be 32 tile characters");

// Each map is parsed in its own constant so the compile-time work stays small per map.
template <size_t I>
constexpr MapTiles kTilesOf = [] {
  MapTiles tiles{};
  ParseMapText(kMapText[I], &tiles);
  return tiles;
}();

template <size_t... I>
constexpr std::array<MapTiles, kMapCount> GatherTiles(std::index_sequence<I...>) {
  return {{kTilesOf<I>...}};
}

}  // namespace

constinit const std::array<MapText, kMapCount> MapTextTable = kMapText;
constinit const std::array<MapTiles, kMapCount> MapTable =
    GatherTiles(std::make_index_sequence<kMapCount>{});

// clang-format off
constinit const std::array<StartPositionRecord, kMapCount> StartPositionTable = {{
    {{{10, 0}, {18, 15}, {23, 2}, {12, 25}, {29, 26}, {2, 22}, {28, 12}, {15, 4}}},  // map 0
    {{{14, 17}, {18, 13}, {12, 11}, {19, 20}, {21, 14}, {13, 20}, {11, 16}, {9, 9}}},  // map 1
    {{{17, 1}, {17, 29}, {9, 28}, {9, 1}, {26, 1}, {2, 28}, {27, 29}, {2, 1}}},  // map 2
    {{{12, 18}, {31, 2}, {27, 25}, {1, 31}, {20, 31}, {19, 21}, {31, 15}, {0, 6}}},  // map 3
    {{{13, 14}, {15, 2}, {29, 26}, {3, 26}, {0, 16}, {26, 2}, {9, 31}, {21, 21}}},  // map 4
    {{{29, 25}, {3, 1}, {4, 28}, {28, 19}, {29, 25}, {1, 11}, {13, 7}, {6, 23}}},  // map 5
    {{{21, 0}, {28, 21}, {4, 3}, {8, 20}, {18, 5}, {10, 8}, {12, 30}, {26, 30}}},  // map 6
    {{{10, 0}, {21, 18}, {8, 21}, {2, 30}, {7, 7}, {24, 8}, {19, 27}, {5, 20}}},  // map 7
    {{{23, 31}, {16, 23}, {30, 14}, {12, 8}, {1, 16}, {25, 1}, {18, 17}, {1, 2}}},  // map 8
    {{{14, 7}, {20, 7}, {25, 12}, {24, 18}, {19, 21}, {15, 21}, {10, 18}, {10, 10}}},  // map 9
    {{{22, 16}, {8, 16}, {15, 14}, {2, 26}, {26, 25}, {30, 10}, {8, 9}, {1, 5}}},  // map 10
    {{{27, 9}, {29, 0}, {30, 30}, {3, 16}, {10, 23}, {18, 8}, {11, 14}, {1, 1}}},  // map 11
    {{{10, 3}, {22, 2}, {4, 9}, {27, 10}, {5, 22}, {10, 27}, {27, 21}, {22, 26}}},  // map 12
    {{{19, 8}, {8, 8}, {26, 8}, {5, 13}, {12, 13}, {21, 13}, {14, 8}, {27, 13}}},  // map 13
    {{{23, 6}, {21, 19}, {14, 6}, {4, 1}, {5, 22}, {15, 27}, {27, 12}, {7, 15}}},  // map 14
}};
// clang-format on

}  // namespace sorumedo
