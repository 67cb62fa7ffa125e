// The unit's frame buffer and the display refresh that composes it every 200 ms and shows it;
// the emulated video memory with the display controller's register window, the palette banks
// of the controller, the page flip and the start-up of the display.
#pragma once

#include <cstdint>

#include "graphics/context.h"

namespace gfx {

constexpr int kFbWidth = 320;
constexpr int kFbHeight = 240;
constexpr int kFbPixels = kFbWidth * kFbHeight;

// Video memory: 4,196,277 bytes. Display page 0 at byte 0, page 1 at byte 76,800; the drawing
// contexts' buffers and the stored backgrounds from kVideoContextsOffset (laid out by
// GfxContextsCreate, ending before kVideoImagesOffset); symbol-image areas and stored images
// may use kVideoImagesOffset up to kVideoRegsOffset; from kVideoRegsOffset (0x400000) the
// register window of the blitter and the display controller.
constexpr uint32_t kVideoMemorySize = 4196277;
constexpr uint32_t kVideoPageBytes = kFbPixels;
constexpr uint32_t kVideoContextsOffset = 2 * kVideoPageBytes;
constexpr uint32_t kVideoImagesOffset = 0x200000;
constexpr uint32_t kVideoRegsOffset = 0x400000;

// Register window (byte offsets from kVideoRegsOffset; 32-bit registers unless noted).
constexpr uint32_t kRegBlitControl = 0x00;
constexpr uint32_t kRegBlitStatus = 0x04;
constexpr uint32_t kRegBlitCommand = 0x08;
constexpr uint32_t kRegBlitSrcAddress = 0x0C;
constexpr uint32_t kRegBlitDstAddress = 0x10;
constexpr uint32_t kRegBlitDstPitch = 0x14;
constexpr uint32_t kRegBlitWidth = 0x18;
constexpr uint32_t kRegBlitHeight = 0x1C;
constexpr uint32_t kRegPaletteIndex = 0x20;  // byte
constexpr uint32_t kRegPaletteData = 0x21;   // byte, written three times per entry
constexpr uint32_t kRegDisplayStart = 0x24;  // byte per index 0..127 (index 12, 13, 64 used)

// The composed frame: 320 columns x 240 rows, one palette index per pixel, row 0 at the top.
uint8_t* FrameBuffer();

void FbClear(uint8_t colour);
// Copies the context's shown buffer to its place in the frame buffer, skipping pixels of 0; a
// context at (0, 0) of 320 x 240 is copied whole, zeros included. Parts outside the screen are
// cut off.
void FbBlitContext(const DrawContext* ctx);
// The blitter's copy of one context into the frame buffer.
void CtxBlit(const DrawContext* ctx);
// Hands the composed frame to the host window and asks it to repaint the screen.
void ViewInvalidate();

// The order in which the refresh composes the contexts, bottom to top; the debug context (42)
// is the last entry. Context 29 is never shown.
constexpr int kLayerCount = 42;
extern const int LayerOrder[kLayerCount];

// The refresh body: composes the visible drawing contexts into the frame buffer and shows it;
// writes a requested screen shot. Returns the status of releasing "Rendering".
int refreshDisplay();
// The frame pixels the last refresh composed: the whole screen, or only the areas where a
// context was drawn, shown, hidden or moved since the refresh before.
int RefreshComposedPixels();

// Start-up pieces, called by DisplayStartup in this order.
void RefreshSemCreate();
void LcdInit();
void BlitTimersCreate();
void GfxInit();
void RefreshTaskCreate();
// The display start-up of the unit: once per power-on (again after DisplayReset, or when the
// video memory it made has been freed).
void DisplayStartup();

// The display controller (no visible effect on this host).
void DisplayRegsInit();
void PaletteSetEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Loads entries 234..255 from bank A when the bank flag is 1, else from bank B; flips the flag.
void PaletteBankSwitch();
uint32_t PaletteBankFlag();
void PageFlip();
uint32_t DisplayPageFlag();
// The display interrupt's vector, or -1 when no display device answers.
int DisplayIrqProbe();
void DisplayIrqHandler();

// Back to power-on state: contexts cleared and hidden, dash state, page and bank flags, frame
// buffer black, start-up not done. Video memory itself is freed by the caller.
void DisplayReset();

}  // namespace gfx
