// The layout of the two navigation symbol files in "C:\IMAGES": 12 symbols side by side in rows
// of one intensity byte per pixel. Shared by the reader and by the generator of the files.
#pragma once

namespace gfx {

constexpr int kNavSymbols = 12;

struct NavSet {
  const char* file;
  int rows, pitch;
  int column[kNavSymbols], width[kNavSymbols];
};

constexpr NavSet kSmallNavSet{"SMALLNAV.DAT", 23, 200,
                              {0, 12, 28, 44, 60, 72, 96, 112, 136, 152, 168, 184},
                              {12, 16, 16, 16, 12, 24, 16, 24, 16, 16, 16, 16}};
constexpr NavSet kMedNavSet{"MEDNAV.DAT", 27, 224,
                            {0, 16, 36, 56, 72, 88, 112, 132, 160, 176, 192, 208},
                            {16, 20, 20, 16, 16, 24, 20, 28, 16, 16, 16, 16}};

}  // namespace gfx
