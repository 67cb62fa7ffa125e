// The unit's frame buffer and the display refresh that composes it every 200 ms and shows it.
#pragma once

#include <cstdint>

namespace gfx {

constexpr int kFbWidth = 320;
constexpr int kFbHeight = 240;

// The composed frame: 320 columns x 240 rows, one palette index per pixel, row 0 at the top.
uint8_t* FrameBuffer();

void FbClear(uint8_t colour);
// Hands the composed frame to the host window and asks it to repaint the screen.
void ViewInvalidate();
// The refresh body: composes the visible drawing contexts into the frame buffer and shows it.
int refreshDisplay();
// The display start-up of the unit (once): semaphores, video memory, refresh task.
void DisplayStartup();

}  // namespace gfx
