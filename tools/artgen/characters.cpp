// The character sheet: 15 characters in four facings and their shots in four directions.
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

#include "art.h"

namespace sorumedo::artgen {

namespace {

// Facings as the sheet orders them; left is drawn as the mirror of right.
enum Facing { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };

const Palette& P() { return GamePal(); }

// Ground shadow under the feet, half see-through.
void Ground(Canvas& c, double rx = 8.5, double y = 28.5) { c.Shadow(16, y, rx, 2.6, P().outline); }

// One column wide, h rows tall, with y as the top row.
void Pupil(Canvas& c, int x, int y, int h = 2) { c.Rect(x, y, x, y + h - 1, P().black_ink); }

// Two eyes looking down at the player, or one eye in profile (f == kRight).
void Eyes(Canvas& c, int f, int y, int spread, int side_x, bool whites = false, int h = 2) {
  // The cell's middle, x = 16, is the border between columns 15 and 16, so column x mirrors to 31
  // - x: spread 2 gives columns 14 and 17.
  if (f == kDown) {
    for (int x : {16 - spread, 15 + spread}) {
      if (whites) c.Rect(x - 1, y, x, y + h - 1, P().eye_white);
      Pupil(c, x, y, h);
    }
  } else if (f == kRight) {
    if (whites) c.Rect(side_x - 1, y, side_x, y + h - 1, P().eye_white);
    Pupil(c, side_x, y, h);
  }
}

// In profile the feet are wider and flatter, and the front one sits half a pixel lower; the other
// views place them evenly around x = 16.
void Feet(Canvas& c, int f, const Ramp& r, int y = 27, double rx = 2.5) {
  if (f == kRight) {
    c.Ball(13, y, rx + 0.5, 1.8, r);
    c.Ball(20, y + 0.5, rx + 0.5, 1.8, r);
  } else {
    c.Ball(12, y, rx, 2, r);
    c.Ball(20, y, rx, 2, r);
  }
}

// ---- the fifteen characters (right, up and down views) ----

void Knight(Canvas& c, int f) {
  // Like the other characters, this one is painted from back to front in a 32 x 32 cell, each
  // shape covering what lies below it. f is kUp, kRight or kDown, because the sheet makes the left
  // view by mirroring, so a closing else stands for whichever of those three was not tested.
  const Palette& p = P();
  Ground(c);
  Feet(c, f, p.charcoal);
  if (f == kUp) {  // the red cape hangs from the shoulders
    c.Ball(16, 21, 7.5, 6.5, p.grey);
    c.PolyShaded({11, 16, 21, 16, 23.5, 26.5, 8.5, 26.5}, p.red, 16, 27);
    c.Line(13, 19, 12, 26, p.red[1]);
    c.Line(19, 19, 20, 26, p.red[1]);
    // Painted after the cape to cover its top row, where it meets the shoulders.
    c.Rect(11, 16, 21, 16, p.gold[2]);
  } else {
    c.Ball(16, 21, 7.5, 6.5, p.grey);
    if (f == kDown) {
      c.PolyShaded({13, 17, 19, 17, 19, 26, 16, 27, 13, 26}, p.red, 17, 27);
      c.Rect(13, 22, 19, 22, p.gold[2]);
    } else {
      c.PolyShaded({15, 17, 20, 17, 20, 26, 15, 26}, p.red, 17, 26);
    }
  }
  // Helmet with its visor.
  c.Ball(16, 10.5, 7, 7, p.grey);
  if (f == kDown) {
    c.Rect(11, 10, 21, 11, p.black_ink);
    c.Rect(15, 12, 16, 14, p.black_ink);
  } else if (f == kRight) {
    c.Rect(17, 10, 23, 11, p.black_ink);
  } else {
    c.Rect(15, 5, 16, 16, p.grey[1]);
  }
  // Plume.
  if (f == kRight) {
    // Shifted left and stretched, so in profile the plume trails behind the helmet.
    c.Ball(12, 3.5, 4.5, 2.2, p.red);
  } else {
    c.Ball(16, 3, 2.2, 3, p.red);
  }
  // Shield and sword.
  if (f == kDown) {
    // The shield keeps to one hand: it is at the viewer's right from the front and at the viewer's
    // left from behind. Changing one of these views means moving it in the other as well.
    c.PolyShaded({21, 18, 27, 18, 27, 23, 24, 27, 21, 23}, p.blue, 18, 27);
    c.Rect(24, 19, 24, 24, p.gold[3]);
    c.Rect(22, 21, 26, 21, p.gold[3]);
    c.Rect(6, 17, 6, 25, p.grey[4]);
    c.Rect(5, 22, 7, 22, p.gold[2]);
  } else if (f == kRight) {
    c.PolyShaded({19, 17, 24, 17, 24, 22, 21.5, 26, 19, 22}, p.blue, 17, 26);
    c.Rect(21, 18, 21, 23, p.gold[3]);
  } else {
    c.PolyShaded({5, 18, 10, 18, 10, 23, 7.5, 26, 5, 23}, p.blue, 18, 26);
  }
}

void Mage(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c);
  c.PolyShaded({13, 16, 19, 16, 23, 28, 9, 28}, p.blue, 16, 28);
  c.Rect(10, 27, 22, 27, p.gold[2]);
  // Staff with its gem.
  int sx = f == kDown ? 24 : (f == kRight ? 22 : 8);
  // The staff stands at x = 24 from the front and x = 8 from behind, which is the same hand seen
  // from both sides. It is painted before the head and hat, so they cover it where they overlap.
  c.Rect(sx, 9, sx, 27, p.brown[2]);
  c.Ball(sx + 0.5, 8, 2.5, 2.5, p.teal);
  if (f == kUp) {
    c.Ball(16, 13.5, 5, 4.5, p.ghost);  // long white hair
    c.PolyShaded({11.5, 13, 20.5, 13, 19, 19, 13, 19}, p.ghost, 13, 19);
  } else {
    int fx = f == kRight ? 18 : 16;
    c.Ball(fx, 13, 4.5, 4, p.skin);
    // White beard.
    if (f == kDown) {
      c.PolyShaded({11.5, 14, 20.5, 14, 16, 22}, p.ghost, 13, 22);
      // The hat brim painted later covers columns 13 to 18 of row 12, so only row 13 of each
      // two-row eye stays visible. Moving the brim or the eyes changes how tall the eyes look.
      Eyes(c, f, 12, 2, 0);
    } else {
      c.PolyShaded({17, 14, 23, 14, 20, 21}, p.ghost, 13, 21);
      Pupil(c, 20, 12);
    }
  }
  // Hat: a wide brim and a bent cone with stars.
  c.Ball(16, 10, 9.5, 2.6, p.blue, -0.15);
  double tip = f == kRight ? 11 : (f == kDown ? 19 : 13);
  // The tip is 19 from the front and 13 from behind, three pixels to either side of 16, so the
  // cone bends the same way on the figure in both views. In profile it leans back to 11.
  c.PolyShaded({10, 10, 22, 10, 18, 4, tip, 0}, p.blue, 0, 10);
  c.Set(14, 7, p.gold[4]);
  c.Set(18, 5, p.gold[4]);
  c.Set(17, 8, p.gold[3]);
}

void Ninja(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 7.5);
  Feet(c, f, p.charcoal, 27, 2);
  c.Ball(16, 21.5, 6, 6, p.charcoal);
  c.Ball(16, 11.5, 6.5, 6.5, p.charcoal);
  c.Rect(11, 17, 21, 18, p.red[2]);  // scarf
  // Repaints the upper of the scarf's two rows one level lighter.
  c.Rect(11, 17, 21, 17, p.red[3]);
  if (f == kDown) {
    // A strip of skin on the dark head makes the eye slit; the eyes go on its middle row, leaving
    // skin above and below them.
    c.Rect(11, 10, 21, 12, p.skin[3]);
    c.Rect(13, 11, 14, 11, p.black_ink);
    c.Rect(18, 11, 19, 11, p.black_ink);
    c.Rect(10, 8, 22, 8, p.red[2]);
  } else if (f == kRight) {
    c.Rect(17, 10, 22, 12, p.skin[3]);
    c.Rect(20, 11, 21, 11, p.black_ink);
    c.Rect(10, 8, 22, 8, p.red[2]);
    c.Line(10, 8, 5, 11, p.red[2]);  // headband tails stream behind
    c.Line(10, 9, 6, 13, p.red[1]);
  } else {
    c.Rect(10, 8, 22, 8, p.red[2]);
    c.Line(16, 9, 14, 15, p.red[2]);
    c.Line(17, 9, 19, 15, p.red[1]);
    c.Line(9, 25, 23, 15, p.brown[1]);  // sword on the back
    c.Line(20, 17, 23, 15, p.grey[3]);
  }
}

void Robot(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 9);
  c.Box(10, 25, 14, 28, p.grey);
  c.Box(18, 25, 22, 28, p.grey);
  if (f == kRight) {
    c.Box(12, 16, 21, 26, p.teal);
    // Base 1 makes a recessed-looking panel: its face is grey[1], its light edges grey[2] and its
    // dark edges grey[0].
    c.Box(14, 19, 17, 23, p.grey, 1);
  } else {
    c.Box(6, 17, 8, 24, p.grey);
    c.Box(24, 17, 26, 24, p.grey);
    c.Box(9, 16, 23, 26, p.teal);
    if (f == kDown) {
      c.Box(12, 19, 20, 23, p.teal, 3);
      c.Set(14, 21, p.red[3]);
      c.Set(16, 21, p.gold[4]);
      c.Set(18, 21, p.lime[4]);
    } else {
      c.Rect(12, 19, 20, 19, p.teal[1]);
      c.Rect(12, 21, 20, 21, p.teal[1]);
      c.Rect(12, 23, 20, 23, p.teal[1]);
    }
  }
  c.Box(10, 5, 22, 15, p.teal);
  c.Line(16, 1, 16, 4, p.grey[3]);
  // A centre on .5 is the middle of a pixel, so this disc fills exactly 3 x 3 pixels, columns 15
  // to 17 and rows 0 to 2, evenly around the antenna in column 16.
  c.Disc(16.5, 1.5, 1.5, p.red[3]);
  if (f == kDown) {
    c.Rect(12, 8, 20, 11, p.black_ink);
    c.Rect(13, 9, 14, 10, p.gold[4]);
    c.Rect(18, 9, 19, 10, p.gold[4]);
    c.Rect(14, 13, 18, 13, p.teal[1]);
  } else if (f == kRight) {
    c.Rect(17, 8, 22, 11, p.black_ink);
    c.Rect(20, 9, 21, 10, p.gold[4]);
    c.Box(12, 8, 14, 11, p.grey, 1);
  } else {
    c.Rect(12, 8, 20, 8, p.teal[1]);
    c.Rect(12, 10, 20, 10, p.teal[1]);
    c.Rect(12, 12, 20, 12, p.teal[1]);
  }
}

void Slime(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 11, 27.5);
  c.Ball(16, 21, 11.5, 7.5, p.pink);
  c.Ball(16, 16, 7.5, 7, p.pink, 0.05);
  // The third ball overlaps the other two and hides the seam between the wide base and the dome.
  // Its higher bias keeps the middle bright.
  c.Ball(16, 20, 9, 5, p.pink, 0.1);
  // The glints are painted in all three views; from behind they are the only detail on the body.
  c.Ellipse(11, 13.5, 2, 1.5, p.white);
  c.Set(14, 12, p.white);
  if (f == kDown) {
    c.Ellipse(12.5, 19.5, 1.6, 2.6, p.black_ink);
    c.Ellipse(19.5, 19.5, 1.6, 2.6, p.black_ink);
    c.Set(12, 18, p.white);
    c.Set(19, 18, p.white);
    c.Rect(15, 23, 17, 23, p.pink[0]);
  } else if (f == kRight) {
    c.Ellipse(19.5, 19.5, 1.4, 2.6, p.black_ink);
    c.Ellipse(24, 19.5, 1.2, 2.4, p.black_ink);
    c.Set(19, 18, p.white);
  }
}

void Frog(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 10.5);
  // Folded legs.
  c.Ball(7, 24, 4, 3.5, p.lime, -0.1);
  c.Ball(25, 24, 4, 3.5, p.lime, -0.1);
  c.Ball(16, 20, 10, 8, p.lime);
  // A bias moves the shade by bias times the ramp length: 0.35 on a five-colour ramp is 1.75
  // levels, which sets the belly off from the same-coloured body.
  if (f == kDown) c.Ball(16, 23.5, 6.5, 3.5, p.lime, 0.35);
  if (f == kUp) {
    c.Disc(12, 20, 1.5, p.dgreen[2]);
    c.Disc(20, 22, 1.5, p.dgreen[2]);
    c.Disc(17, 17, 1.2, p.dgreen[2]);
  }
  // Eyes on top of the head.
  double e1 = f == kRight ? 15 : 10.5, e2 = f == kRight ? 21.5 : 21.5;
  // The bulges sit at 10.5 and 21.5, each 5.5 from the middle, from the front and from behind. In
  // profile the first moves to 15, and only the second gets an eye.
  c.Ball(e1, 12, 4, 4, p.lime);
  c.Ball(e2, 12, 4, 4, p.lime);
  if (f == kDown) {
    c.Disc(10.5, 11.5, 2.5, p.eye_white);
    c.Disc(21.5, 11.5, 2.5, p.eye_white);
    c.Rect(10, 11, 11, 12, p.black_ink);
    c.Rect(21, 11, 22, 12, p.black_ink);
    // The three strokes share the end points (13, 23) and (19, 23), so the mouth has no gaps.
    c.Line(10, 21, 13, 23, p.dgreen[0]);
    c.Line(13, 23, 19, 23, p.dgreen[0]);
    c.Line(19, 23, 22, 21, p.dgreen[0]);
  } else if (f == kRight) {
    c.Disc(22.5, 11.5, 2.3, p.eye_white);
    c.Rect(23, 11, 24, 12, p.black_ink);
    c.Line(20, 21, 26, 19, p.dgreen[0]);
    c.Ball(23.5, 23, 2, 1.2, p.pink);
  }
}

void Ghost(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 7, 29);
  c.Ball(16, 13, 10, 10, p.ghost, 0.1);
  // Repaints the lower half of the ball as a straight-sided body. Columns 6 to 25 match the ball's
  // width of 20 pixels.
  for (int y = 13; y <= 25; ++y)
    for (int x = 6; x <= 25; ++x) {
      // The hem swings between 21.7 and 25.3, so rows up to 21 are filled in every column and row
      // 25 is the last one needed. Profile shifts the phase, which gives that view a different
      // hem.
      double wave = 23.5 + 1.8 * std::sin((x - 6) * 0.9 + (f == kRight ? 1.5 : 0.0));
      if (y <= wave) {
        // Falls from 0.75 at row 13 to 0.15 at row 25, lighter in the left columns and darker in
        // the right ones. In the lower right corner it would reach -0.05, which Lit clamps to the
        // darkest level.
        double t = 0.75 - 0.6 * (y - 13) / 12.0 + (x < 10 ? 0.15 : 0) - (x > 22 ? 0.2 : 0);
        c.Set(x, y, p.ghost.Lit(t));
      }
    }
  if (f == kRight) {  // the tail streams behind
    c.Ball(6, 22, 3.5, 2.5, p.ghost, -0.2);
    c.Ball(3, 24, 2, 1.5, p.ghost, -0.3);
  }
  if (f == kDown) {
    c.Ellipse(12.5, 12.5, 1.8, 2.8, p.navy[1]);
    c.Ellipse(19.5, 12.5, 1.8, 2.8, p.navy[1]);
    c.Set(12, 11, p.white);
    c.Set(19, 11, p.white);
    c.Ellipse(16, 18, 1.5, 1.5, p.navy[1]);
    c.Ball(9, 16, 1.6, 1.2, p.pink, -0.2);
    c.Ball(23, 16, 1.6, 1.2, p.pink, -0.2);
  } else if (f == kRight) {
    c.Ellipse(19.5, 12.5, 1.6, 2.8, p.navy[1]);
    c.Ellipse(24, 12.5, 1.2, 2.6, p.navy[1]);
    c.Ellipse(22, 18, 1.2, 1.2, p.navy[1]);
  }
  // Little arms.
  if (f == kRight) {
    c.Ball(21, 17, 2, 1.5, p.ghost);
  } else {
    c.Ball(5.5, 16, 2, 1.6, p.ghost);
    c.Ball(26.5, 16, 2, 1.6, p.ghost);
  }
}

void Samurai(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 9);
  Feet(c, f, p.charcoal);
  c.Ball(16, 24.5, 7, 3.5, p.navy);  // hakama
  // The chest overlaps the top of the hakama; the dark plate lines and then the sash have to
  // follow it to stay visible.
  c.Ball(16, 20.5, 7, 5, p.crimson);
  for (int y : {19, 22}) c.Rect(10, y, 22, y, p.crimson[0]);
  c.Rect(11, 24, 21, 24, p.gold[2]);  // sash
  if (f == kRight) {
    c.Box(11, 16, 16, 21, p.crimson);
    c.Rect(11, 18, 16, 18, p.gold[2]);
    // Starts at the hand and runs forward past the body; the gold grip is painted over its near
    // end.
    c.Line(17, 24, 26, 19, p.charcoal[3]);  // katana
    c.Rect(17, 23, 18, 24, p.gold[2]);
  } else {
    c.Box(7, 16, 11, 21, p.crimson);
    c.Box(21, 16, 25, 21, p.crimson);
    c.Rect(7, 18, 11, 18, p.gold[2]);
    c.Rect(21, 18, 25, 18, p.gold[2]);
    if (f == kUp) c.Line(9, 27, 24, 14, p.charcoal[3]);
    if (f == kDown) c.Rect(5, 22, 8, 23, p.gold[2]);  // the hilt at the hip
  }
  // Face under the helmet.
  if (f == kDown) {
    c.Ball(16, 13, 5, 4, p.skin);
    // The helmet dome painted later reaches down to row 11, just above these eyes in rows 12 and
    // 13. A lower dome or higher eyes would lose pixels.
    Eyes(c, f, 12, 2, 0);
    c.Rect(14, 15, 18, 15, p.charcoal[1]);  // moustache
  } else if (f == kRight) {
    c.Ball(18, 13, 4.5, 4, p.skin);
    Pupil(c, 20, 12);
    c.Rect(20, 15, 22, 15, p.charcoal[1]);
  } else {
    c.Ball(16, 13, 5.5, 4, p.charcoal);  // hair with a top knot
  }
  // Kabuto: dome, brim, flared neck guard and a golden crest.
  c.Ball(16, 7.5, 7, 4.5, p.crimson);
  c.Rect(8, 10, 24, 10, p.crimson[1]);
  if (f == kRight) {
    // In profile the neck guard flares to the left, behind the head.
    c.PolyShaded({8, 9, 14, 9, 13, 15, 6, 14}, p.crimson, 9, 15);
    c.Line(18, 4, 23, 0, p.gold[3]);
    c.Line(19, 5, 25, 1, p.gold[2]);
  } else if (f == kDown) {
    c.Rect(7, 11, 9, 14, p.crimson[2]);
    c.Rect(23, 11, 25, 14, p.crimson[2]);
    c.Line(15, 5, 10, 0, p.gold[3]);
    c.Line(17, 5, 22, 0, p.gold[3]);
    // Covers the points where the two halves of the crest start.
    c.Disc(16, 5.5, 1.5, p.gold[4]);
  } else {
    c.PolyShaded({8, 10, 24, 10, 26, 15, 6, 15}, p.crimson, 10, 15);
    c.Rect(7, 13, 25, 13, p.crimson[0]);
    c.Line(15, 3, 11, 0, p.gold[2]);
    c.Line(17, 3, 21, 0, p.gold[2]);
  }
}

void Bear(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 10);
  Feet(c, f, p.brown, 27, 3);
  c.Ball(16, 21.5, 9, 7, p.brown);
  if (f == kDown) c.Ball(16, 22.5, 5, 4.5, p.brown, 0.3);
  c.Ball(6.5, 20, 2.5, 3, p.brown);
  c.Ball(25.5, 20, 2.5, 3, p.brown);
  if (f == kRight) {
    // The ear comes before the head, so the head covers its lower part; the front and back views
    // do the same with two ears.
    c.Ball(13, 5, 3, 3, p.brown);
    c.Ball(15, 11.5, 7.5, 6.5, p.brown);
    c.Ball(22, 13.5, 3.5, 2.6, p.brown, 0.35);
    c.Rect(24, 12, 25, 13, p.black_ink);
    Pupil(c, 18, 10);
  } else {
    c.Ball(9.5, 5.5, 3, 3, p.brown);
    c.Ball(22.5, 5.5, 3, 3, p.brown);
    if (f == kDown) {
      c.Disc(9.5, 5.5, 1.4, p.brown[4]);
      c.Disc(22.5, 5.5, 1.4, p.brown[4]);
    }
    c.Ball(16, 11.5, 8, 6.5, p.brown);
    if (f == kDown) {
      c.Ball(16, 14.5, 3.8, 2.8, p.brown, 0.35);
      c.Rect(15, 13, 17, 14, p.black_ink);
      // Spread 4 puts the eyes in columns 12 and 19, on either side of the muzzle.
      Eyes(c, f, 10, 4, 0);
    }
  }
}

void Cat(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 8);
  // Tail.
  if (f == kRight) {
    // Painted before the body, which hides the root of the tail. Paired strokes one pixel apart
    // make it thicker and shade it. The front view has no tail.
    c.Line(10, 24, 5, 19, p.orange[1]);
    c.Line(9, 24, 4, 19, p.orange[2]);
    c.Line(4, 19, 5, 15, p.orange[2]);
    c.Line(5, 19, 6, 15, p.orange[3]);
  } else if (f == kUp) {
    c.Line(16, 26, 23, 22, p.orange[2]);
    c.Line(16, 27, 24, 22, p.orange[1]);
    c.Line(24, 22, 24, 17, p.orange[2]);
  }
  Feet(c, f, p.orange, 27, 2);
  c.Ball(16, 22, 6.5, 5.5, p.orange);
  if (f == kDown) c.Ball(16, 23, 3.5, 3.5, p.bone, 0.4);
  double hx = f == kRight ? 17 : 16;
  // Ears.
  if (f == kRight) {
    // Both ears come before the head, which then covers their bases.
    c.Poly({12, 9, 14, 2, 18, 7}, p.orange[2]);
    c.Poly({18, 7, 21, 2, 23, 9}, p.orange[3]);
  } else {
    c.Poly({8, 10, 10, 2, 15, 7}, p.orange[3]);
    c.Poly({17, 7, 22, 2, 24, 10}, p.orange[2]);
    if (f == kDown) {
      c.Poly({10, 8, 11, 4, 13, 7}, p.pink[3]);
      c.Poly({19, 7, 21, 4, 22, 8}, p.pink[3]);
    }
  }
  c.Ball(hx, 12.5, 7.5, 6.5, p.orange);
  // Stripes on the brow.
  c.Rect(static_cast<int>(hx) - 1, 6, static_cast<int>(hx), 8, p.orange[0]);
  // The side stripes at hx - 4 and hx + 3 are mirror columns around the head's centre: for hx = 16
  // they are 12 and 19, with the middle stripe in 15 and 16. All three move with the head in
  // profile.
  c.Rect(static_cast<int>(hx) - 4, 7, static_cast<int>(hx) - 4, 8, p.orange[1]);
  c.Rect(static_cast<int>(hx) + 3, 7, static_cast<int>(hx) + 3, 8, p.orange[1]);
  if (f == kDown) {
    c.Ball(16, 15, 3.5, 2.2, p.bone, 0.4);
    c.Rect(12, 11, 13, 12, p.lime[3]);
    c.Rect(19, 11, 20, 12, p.lime[3]);
    // Each pupil covers the inner column of its two-column iris: 13 of 12 to 13, and 19 of 19 to
    // 20.
    Pupil(c, 13, 11);
    Pupil(c, 19, 11);
    c.Set(16, 14, p.pink[2]);
    c.Line(6, 14, 9, 15, p.white);
    c.Line(23, 15, 26, 14, p.white);
  } else if (f == kRight) {
    c.Ball(22.5, 14.5, 2.5, 2, p.bone, 0.4);
    c.Rect(19, 11, 20, 12, p.lime[3]);
    Pupil(c, 20, 11);
    c.Set(24, 13, p.pink[2]);
    c.Line(23, 16, 26, 17, p.white);
  }
}

void Skeleton(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 8);
  // Legs, arms, spine and ribs as bones; the gaps get the dark outline.
  uint8_t b2 = p.bone[2], b3 = p.bone[3];
  c.Line(13, 25, 12, 28, b2);
  c.Line(19, 25, 20, 28, b2);
  c.Rect(10, 28, 13, 28, b3);
  c.Rect(19, 28, 22, 28, b3);
  c.Rect(16, 16, 16, 25, b3);
  c.Ball(16, 25, 4, 1.8, p.bone);
  for (int i = 0; i < 3; ++i) {
    // The ribs lie in rows 18, 20 and 22 with half-widths 5, 4 and 3, so from the front they span
    // columns 11 to 21, 12 to 20 and 13 to 19. The empty rows between them must stay clear for the
    // outline to fill.
    int y = 18 + 2 * i, half = 5 - i;
    if (f == kRight) {
      c.Rect(16, y, 16 + half, y, b3);
    } else {
      c.Rect(16 - half, y, 16 + half, y, f == kUp ? b2 : b3);
    }
  }
  if (f == kRight) {
    c.Line(17, 18, 20, 23, b2);
    c.Disc(20.5, 23.5, 1, b3);
  } else {
    c.Line(10, 17, 7, 23, b2);
    c.Line(22, 17, 25, 23, b2);
    c.Disc(7, 23.5, 1.2, b3);
    c.Disc(25, 23.5, 1.2, b3);
  }
  // Skull.
  double sx = f == kRight ? 17 : 16;
  c.Ball(sx, 10, 7, 6.5, p.bone);
  c.Box(static_cast<int>(sx) - 3, 14, static_cast<int>(sx) + 3, 16, p.bone);
  if (f == kDown) {
    c.Disc(13, 10.5, 2, p.black_ink);
    c.Disc(19.5, 10.5, 2, p.black_ink);
    // One red pixel in each dark socket; it has to follow the discs or they would cover it.
    c.Set(13, 10, p.red[3]);
    c.Set(19, 10, p.red[3]);
    c.Set(16, 13, p.black_ink);
    c.Rect(14, 15, 18, 15, p.bone[0]);
    c.Set(15, 14, p.bone[1]);
    c.Set(17, 14, p.bone[1]);
  } else if (f == kRight) {
    c.Disc(20.5, 10.5, 2, p.black_ink);
    c.Set(20, 10, p.red[3]);
    c.Set(23, 13, p.black_ink);
    c.Rect(18, 15, 20, 15, p.bone[0]);
  } else {
    c.Line(14, 6, 15, 9, p.bone[1]);  // a crack
  }
}

void Penguin(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 9);
  c.Ball(12, 28, 3, 1.5, p.orange);
  c.Ball(20, 28, 3, 1.5, p.orange);
  // One ball serves as head and body, and it covers the tops of the feet painted before it.
  c.Ball(16, 18.5, 9, 10, p.navy);
  if (f == kDown) c.Ball(16, 21, 6, 7, p.ghost, 0.2);
  if (f == kRight) c.Ball(19.5, 21, 4.5, 6.5, p.ghost, 0.15);
  // Flippers.
  if (f == kRight) {
    c.Ball(13, 20, 2.5, 5, p.navy, -0.1);
  } else {
    c.Ball(6.5, 20, 2, 4.5, p.navy, -0.1);
    c.Ball(25.5, 20, 2, 4.5, p.navy, -0.1);
  }
  if (f == kDown) {
    c.Disc(12.5, 11.5, 1.8, p.white);
    c.Disc(19.5, 11.5, 1.8, p.white);
    Pupil(c, 13, 11);
    Pupil(c, 19, 11);
    c.Poly({13, 13.5, 19, 13.5, 16, 17}, p.orange[2]);
    c.Rect(14, 14, 17, 14, p.orange[4]);
  } else if (f == kRight) {
    c.Disc(20.5, 11.5, 1.8, p.white);
    Pupil(c, 21, 11);
    // The beak reaches x = 28, beyond the body's right edge at 25, so it shows in the silhouette.
    c.Poly({23, 12, 28, 13.5, 23, 15}, p.orange[2]);
  }
}

void Dragon(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 10);
  // Wings behind the body.
  if (f == kRight) {
    // The polygon is concave, its inward points forming the notches of the wing. The body painted
    // later overlaps the inner end.
    c.PolyShaded({12, 16, 4, 8, 6, 14, 2, 15, 7, 20}, p.crimson, 8, 20);
    c.Line(13, 25, 5, 27, p.dgreen[1]);  // tail
    c.Line(13, 26, 4, 28, p.dgreen[2]);
  } else {
    c.PolyShaded({10, 17, 2, 9, 4, 15, 1, 17, 8, 22}, p.crimson, 9, 22);
    // The mirror of the other wing, with each x replaced by 32 - x: 10 becomes 22 and 2 becomes
    // 30. Edit both together to keep them even.
    c.PolyShaded({22, 17, 30, 9, 28, 15, 31, 17, 24, 22}, p.crimson, 9, 22);
    if (f == kUp) {
      c.Line(16, 26, 20, 30, p.dgreen[2]);
      c.Line(17, 26, 21, 30, p.dgreen[1]);
    }
  }
  Feet(c, f, p.dgreen, 27, 2.5);
  c.Ball(16, 21.5, 7.5, 6, p.dgreen);
  if (f == kDown) {
    c.Ball(16, 22.5, 4, 4.5, p.gold, 0.1);
    c.Rect(13, 21, 19, 21, p.gold[1]);
    c.Rect(13, 24, 19, 24, p.gold[1]);
  }
  if (f == kUp) {
    // Spines of 2 x 2 pixels, one every three rows. They start at row 17, just below the last row
    // the head covers; the head gets its own after it is painted.
    for (int y : {17, 20, 23}) c.Rect(15, y, 16, y + 1, p.crimson[3]);
  }
  // Horns, then the head.
  c.Line(11, 8, 9, 2, p.bone[3]);
  c.Line(21, 8, 23, 2, p.bone[3]);
  if (f == kRight) {
    c.Ball(15, 11, 6.5, 6, p.dgreen);
    c.Ball(21.5, 13, 4.5, 3.2, p.dgreen, 0.1);
    c.Set(25, 12, p.black_ink);
    c.Rect(17, 9, 18, 10, p.gold[4]);
    // Covers the right column of the gold eye, so the dragon looks the way it faces.
    Pupil(c, 18, 9);
    c.Line(19, 15, 25, 15, p.dgreen[0]);
  } else {
    c.Ball(16, 11, 7, 6, p.dgreen);
    if (f == kDown) {
      c.Ball(16, 14.5, 4, 2.8, p.dgreen, 0.2);
      c.Set(14, 14, p.black_ink);
      c.Set(18, 14, p.black_ink);
      c.Rect(11, 9, 13, 10, p.gold[4]);
      c.Rect(19, 9, 21, 10, p.gold[4]);
      Pupil(c, 12, 9);
      Pupil(c, 20, 9);
    } else {
      for (int y : {7, 10, 13}) c.Rect(15, y, 16, y + 1, p.crimson[3]);
    }
  }
}

void Witch(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c);
  // Broom.
  if (f == kRight) {
    // In profile the broom lies across the figure, and the robe painted next hides the middle of
    // its handle. In the other views it stands clear of the robe at x = 25.
    c.Line(6, 26, 24, 18, p.brown[2]);
    c.Poly({2, 25, 7, 23, 8, 29, 3, 30}, p.thatch[3]);
  } else {
    c.Line(25, 10, 25, 26, p.brown[2]);
    c.Poly({23, 25, 27, 25, 28, 30, 22, 30}, p.thatch[3]);
  }
  c.PolyShaded({13, 16, 19, 16, 23, 28, 9, 28}, p.purple, 16, 28);
  c.Rect(13, 18, 19, 18, p.charcoal[1]);
  // Long orange hair.
  if (f == kUp) {
    c.Ball(16, 14, 6, 6, p.orange);
    c.PolyShaded({10, 12, 22, 12, 21, 21, 11, 21}, p.orange, 12, 21);
  } else if (f == kDown) {
    c.PolyShaded({9.5, 11, 22.5, 11, 22, 20, 10, 20}, p.orange, 11, 20);
    // Covers the middle of the hair and leaves a strand on each side. The eyes start in row 13,
    // directly below the last row the hat brim covers.
    c.Ball(16, 13.5, 4.5, 4.5, p.skin);
    Eyes(c, f, 13, 2, 0);
    c.Set(16, 16, p.red[2]);
  } else {
    c.PolyShaded({9, 11, 15, 11, 14, 21, 9, 20}, p.orange, 11, 21);
    c.Ball(18, 13.5, 4.5, 4.5, p.skin);
    Pupil(c, 20, 13);
    c.Set(23, 15, p.skin[1]);
  }
  // Black hat with a purple band and a crooked tip.
  c.Ball(16, 10, 11, 2.8, p.charcoal, -0.1);
  double tip = f == kRight ? 7 : (f == kDown ? 24 : 8);
  // The tip lies half a pixel above the cell and is clipped there. Its x is 24 from the front and
  // 8 from behind, eight to either side of the middle, so the bend agrees between the views.
  c.PolyShaded({10.5, 10, 21.5, 10, 19, 3, tip, -0.5}, p.charcoal, 0, 10);
  c.Rect(11, 8, 21, 9, p.purple[3]);
  c.Set(16, 8, p.gold[4]);
}

void Golem(Canvas& c, int f) {
  const Palette& p = P();
  Ground(c, 11);
  c.Box(9, 24, 14, 29, p.slate);
  c.Box(18, 24, 23, 29, p.slate);
  c.Ball(16, 19.5, 10, 7.5, p.slate);
  c.Line(12, 16, 14, 20, p.slate[0]);
  c.Line(19, 21, 22, 19, p.slate[0]);
  // Huge fists.
  if (f == kRight) {
    // Profile shows one fist, painted over the body; the other views have one on each side.
    c.Ball(21, 22, 4.5, 4, p.slate, 0.1);
  } else {
    c.Ball(4.5, 21, 4, 4.5, p.slate);
    c.Ball(27.5, 21, 4, 4.5, p.slate);
  }
  // Moss on the shoulders.
  c.Rect(8, 13, 11, 13, p.moss[2]);
  c.Rect(20, 13, 24, 13, p.moss[1]);
  c.Set(9, 14, p.moss[1]);
  c.Set(22, 14, p.moss[2]);
  // Small square head.
  int hx = f == kRight ? 18 : 16;
  // The head is 11 columns wide around hx: 11 to 21 normally, 13 to 23 in profile. The moss then
  // replaces part of its light top edge.
  c.Box(hx - 5, 4, hx + 5, 13, p.slate);
  c.Rect(hx - 4, 4, hx + 2, 4, p.moss[2]);
  if (f == kDown) {
    c.Rect(12, 8, 14, 9, p.gold[4]);
    c.Rect(18, 8, 20, 9, p.gold[4]);
    c.Rect(13, 11, 19, 11, p.slate[0]);
  } else if (f == kRight) {
    c.Rect(20, 8, 22, 9, p.gold[4]);
    c.Rect(19, 11, 23, 11, p.slate[0]);
  } else {
    c.Line(13, 7, 15, 11, p.slate[0]);
  }
}

using DrawFn = void (*)(Canvas&, int);
// The index is the character's row on the sheet, and kShots uses the same index, so a change of
// order here must be made there too.
const DrawFn kCharacters[15] = {Knight, Mage, Ninja,    Robot,   Slime,  Frog,  Ghost, Samurai,
                                Bear,   Cat,  Skeleton, Penguin, Dragon, Witch, Golem};

// ---- shots (drawn flying right, turned for the other directions) ----

enum ShotStyle {
  kCrescent,
  kStar,
  kShuriken,
  kBeam,
  kGlob,
  kBubble,
  kWisp,
  kOrb,
  kBone,
  kFire,
  kRock
};

// The ramp is a pointer to a Palette member, so the table can name a colour run without holding a
// palette; DrawShot applies it to the palette in use.
struct ShotLook {
  ShotStyle style;
  const Ramp Palette::*ramp;
};

// Entry i belongs to kCharacters[i]. Styles can repeat with another ramp: entry 0, the Knight,
// fires a grey crescent and entry 7, the Samurai, a crimson one.
const ShotLook kShots[15] = {
    {kCrescent, &Palette::grey}, {kStar, &Palette::gold},        {kShuriken, &Palette::charcoal},
    {kBeam, &Palette::teal},     {kGlob, &Palette::pink},        {kBubble, &Palette::lime},
    {kWisp, &Palette::ghost},    {kCrescent, &Palette::crimson}, {kOrb, &Palette::brown},
    {kOrb, &Palette::orange},    {kBone, &Palette::bone},        {kOrb, &Palette::ice},
    {kFire, &Palette::fire},     {kStar, &Palette::purple},      {kRock, &Palette::slate}};

// Three balls that get smaller and darker to the left, behind a shot flying right. Callers paint
// the shot itself afterwards.
void Trail(Canvas& c, const Ramp& r, double y = 16) {
  c.Ball(11, y, 2.6, 2.2, r, -0.25);
  c.Ball(7, y, 1.8, 1.5, r, -0.4);
  c.Ball(4, y, 1.1, 1.0, r, -0.5);
}

// Returns a 32 x 32 cell with the shot flying right, already outlined; character must be 0 to 14.
// The style picks the shape, and each case breaks to the common outline at the end.
Canvas DrawShot(int character) {
  const Palette& p = P();
  const ShotLook& look = kShots[character];
  const Ramp& r = p.*(look.ramp);
  Canvas c(32, 32);
  switch (look.style) {
    case kCrescent: {
      Canvas m(32, 32);
      m.Ellipse(18, 16, 6, 9, 1);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          // Cuts a second ellipse, set 3.5 pixels further left, out of the mask, so the crescent
          // bulges forward. In row 16 the mask covers columns 12 to 23 and the cut leaves 20 to
          // 23.
          double nx = (x + 0.5 - 14.5) / 5.5, ny = (y + 0.5 - 16) / 8.5;
          if (m.Get(x, y) && nx * nx + ny * ny > 1.0)
            c.Set(x, y, r.Lit(0.95 - std::abs(y - 16) / 12.0));
        }
      c.Line(6, 16, 11, 16, r[2]);
      c.Line(4, 13, 9, 13, r[1]);
      c.Line(4, 19, 9, 19, r[1]);
      break;
    }
    case kStar: {
      // Sparkles left behind.
      c.Set(10, 13, r[4]);
      c.Set(7, 18, r[3]);
      c.Set(5, 14, r[3]);
      c.Set(3, 17, r[2]);
      std::vector<double> pts;
      for (int i = 0; i < 10; ++i) {
        // Even points lie 7.5 from the centre and odd ones 3.2, 36 degrees apart. The first points
        // straight up, since y grows downwards: it is (18, 9), the top of the shading range.
        double a = -M_PI / 2 + i * M_PI / 5, rad = i % 2 ? 3.2 : 7.5;
        pts.push_back(18 + rad * std::cos(a));
        pts.push_back(16.5 + rad * std::sin(a));
      }
      c.PolyShaded(pts, r, 9, 24);
      c.Set(17, 15, p.white);
      break;
    }
    case kShuriken: {
      c.Line(4, 14, 10, 14, p.grey[2]);
      c.Line(3, 18, 9, 18, p.grey[1]);
      c.Poly({16, 6, 19, 13, 26, 16, 19, 19, 16, 26, 13, 19, 6, 16, 13, 13}, p.grey[3]);
      c.Poly({16, 6, 19, 13, 16, 16}, p.grey[4]);
      c.Poly({26, 16, 19, 19, 16, 16}, p.grey[1]);
      // Punches a hole by painting the clear index. The outline later fills the rim of the hole,
      // and its middle 2 x 2 pixels stay transparent.
      c.Disc(16, 16, 1.6, kClear);
      break;
    }
    case kBeam: {
      for (int x = 3; x <= 27; ++x) {
        // The glow is rows 15 to 16 up to column 9, then rows 14 to 17. The core always covers
        // rows 15 and 16, so the tail shows only core colour and the glow appears from column 10
        // on.
        int half = x < 10 ? 1 : 2;
        c.Rect(x, 16 - half, x, 15 + half, r[2]);
        c.Rect(x, 15, x, 16, x > 12 ? p.white : r[4]);
      }
      c.Ball(25, 15.5, 3.5, 3.5, r, 0.3);
      c.Disc(25, 15.5, 1.5, p.white);
      break;
    }
    case kGlob:
      Trail(c, r);
      c.Ball(19, 16, 6, 5.5, r);
      c.Ball(13, 19, 2, 1.5, r);
      c.Set(17, 13, p.white);
      c.Set(18, 13, p.white);
      break;
    case kBubble:
      c.Disc(10, 13, 2, r[3]);
      c.Disc(6, 19, 1.5, r[3]);
      // Three nested discs, largest first: the smaller ones leave a rim of 1.5 pixels and an inner
      // ring of 1 pixel.
      c.Disc(18, 16, 7, r[2]);
      c.Disc(18, 16, 5.5, r[4]);
      c.Disc(18, 16, 4.5, p.shallow[3]);
      c.Rect(15, 12, 16, 13, p.white);
      break;
    case kWisp:
      for (int x = 3; x < 16; ++x) {
        double y = 16 + 2.5 * std::sin(x * 0.7);
        // The wavy tail grows towards the head, from radius 1.16 at x = 3 to 2.6 at x = 15, and
        // gets lighter along the way.
        c.Disc(x, y, 0.8 + x * 0.12, r.Lit(x / 16.0));
      }
      c.Ball(20, 16, 6, 6, r, 0.2);
      c.Disc(20, 16, 2.5, p.eye_white);
      break;
    case kOrb:
      Trail(c, r);
      c.Ball(19, 16, 6, 6, r, 0.05);
      // Takes the last colour of the ramp, so the glint is the lightest one whatever the ramp's
      // length.
      c.Disc(17, 14, 1.5, r[r.n - 1]);
      break;
    case kBone: {
      uint8_t b = r[3];
      c.Line(9, 20, 23, 12, b);
      // Lies one row below the first stroke, making the shaft two pixels thick with a darker
      // underside.
      c.Line(9, 21, 23, 13, r[2]);
      for (auto [x, y] :
           {std::pair{8, 19}, std::pair{10, 22}, std::pair{22, 10}, std::pair{24, 13}})
        c.Ball(x, y, 2, 2, r);
      c.Line(3, 16, 6, 16, r[1]);
      break;
    }
    case kFire:
      for (int i = 0; i < 7; ++i) {
        double x = 5 + i * 2.0, rad = 1.2 + i * 0.55;
        // The puffs alternate between y = 17 and y = 15 while the radius grows from 1.2 to 4.5 and
        // the bias rises from -0.6 to -0.18, so the flame flickers out to the left.
        c.Ball(x, 16 + ((i % 2) ? -1.0 : 1.0), rad, rad * 0.8, r, -0.6 + i * 0.07);
      }
      c.Ball(20, 16, 6.5, 6, r, 0.15);
      c.Ball(21, 16, 3.5, 3, r, 0.55);
      break;
    case kRock:
      c.Line(3, 13, 9, 13, r[2]);
      c.Line(4, 19, 9, 19, r[2]);
      c.PolyShaded({13, 12, 18, 9, 24, 11, 26, 17, 22, 23, 15, 22, 12, 18}, r, 9, 23);
      c.Line(17, 13, 20, 17, r[0]);
      c.Set(16, 11, r[4]);
      break;
  }
  // Runs after all shapes, so streaks and sparkles get an outline too.
  c.Outline(p.outline);
  return c;
}

}  // namespace

// Fills a grid of 32 x 32 cells, one row for each character. Columns 0 to 3 hold the views and 4
// to 7 the shots, both in the order of Facing.
Canvas DrawCharacterSheet() {
  Canvas sheet(kCharW, kCharH);
  const uint8_t outline = P().outline;
  for (int ch = 0; ch < 15; ++ch) {
    Canvas views[4] = {Canvas(32, 32), Canvas(32, 32), Canvas(32, 32), Canvas(32, 32)};
    for (int f : {kUp, kRight, kDown}) {
      // Shadows are drawn before the body; the outline must not grow around them.
      Canvas body(32, 32);
      kCharacters[ch](body, f);
      Canvas shadow(32, 32), solid(32, 32);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          uint8_t v = body.Get(x, y);
          // Ground paints with the outline index, and that alone marks a shadow pixel here. A body
          // detail in the same index would go to the shadow layer and get no outline around it.
          bool is_shadow = v == outline;
          (is_shadow ? shadow : solid).Set(x, y, v);
        }
      solid.Outline(outline);
      // Clear pixels of the outlined body let the shadow show through, while the body and its
      // outline cover it.
      shadow.Paste(solid, 0, 0);
      views[f] = shadow;
    }
    // Has to wait until the right view is finished. Things held in one hand change sides in the
    // left view.
    views[kLeft] = views[kRight].MirrorX();
    Canvas shot_right = DrawShot(ch);
    // One clockwise turn of the right-flying shot points it down and three point it up. Left is a
    // mirror image instead of two turns, which keeps the highlights at the top.
    Canvas shots[4] = {shot_right.Rotate90().Rotate90().Rotate90(), shot_right,
                       shot_right.Rotate90(), shot_right.MirrorX()};
    for (int i = 0; i < 4; ++i) {
      // Copies whole cells, clear pixels included. For ch = 7 and i = 2 the view goes to (64, 224)
      // and the shot to (192, 224).
      sheet.Paste(views[i], 32 * i, 32 * ch, false);
      sheet.Paste(shots[i], 32 * (4 + i), 32 * ch, false);
    }
  }
  return sheet;
}

}  // namespace sorumedo::artgen
