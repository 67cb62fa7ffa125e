// Drawing contexts: the 43 fixed off-screen surfaces the pages draw into, each with a place on
// the 320 x 240 screen, a shown and a draw buffer (one palette index per pixel, 0 transparent
// when composed), a lock, a visible flag and flags; and the pixel and rectangle primitives every
// drawing routine rests on.
#pragma once

#include <cstdint>

namespace gfx {

// A pen and fill description: mode bit 0 patterned pen line (lines) or dashed outline (circles),
// bit 1 solid fill; pen width in pixels; colour; pattern 1 selects dash pattern B, else A.
struct DrawStyle {
  uint8_t mode = 0;
  uint8_t pen = 1;
  uint8_t colour = 0;
  uint8_t pattern = 0;
};
constexpr uint8_t kModePattern = 1;
constexpr uint8_t kModeSolid = 2;

struct DrawContext {
  uint8_t* shown = nullptr;  // what the refresh copies
  uint8_t* draw = nullptr;   // what drawing writes
  uint32_t lock = 0;         // semaphore taken by the refresh around the copy
  int32_t x = 0, y = 0;      // screen position of the top-left pixel
  uint32_t visible = 0;
  int32_t width = 0, height = 0;
  uint32_t flags = 0;
};
constexpr uint32_t kCtxClip = 1;     // clip drawing to the context
constexpr uint32_t kCtxRowFill = 2;  // rows may be filled with whole-row moves

constexpr int kContexts = 43;
enum ContextIndex : int {
  CTX_MAP = 0, CTX_NWCORNER = 1, CTX_NECORNER = 2, CTX_SWCORNER = 3, CTX_SECORNER = 4,
  CTX_MAPTIMER = 5, CTX_SIMSETTINGS = 6, CTX_PAN = 7, CTX_CDI = 8, CTX_COM = 9, CTX_COM_INNER = 10,
  CTX_VOR = 11, CTX_VOR_INNER = 12, CTX_XPDR = 13, CTX_XPDR_INNER = 14, CTX_XPDR2 = 15,
  CTX_XPDRTSPD = 16, CTX_NRST = 17, CTX_PROC = 18, CTX_EDIT = 19, CTX_FP = 20, CTX_USERWPT = 21,
  CTX_INFO = 22, CTX_INFOMAP = 23, CTX_SHARED = 24, CTX_PTK = 25, CTX_MSG = 26, CTX_27 = 27,
  CTX_FUNC = 28, CTX_29 = 29, CTX_RMENU = 30, CTX_SUSPANNUNC = 31, CTX_VTFANNUNC = 32,
  CTX_CONFIRM = 33, CTX_MSGANNUNC = 34, CTX_COMMISC = 35, CTX_36 = 36, CTX_STARTUP = 37,
  CTX_38 = 38, CTX_39 = 39, CTX_40 = 40, CTX_41 = 41, CTX_DEBUG = 42,
};

// Creates the 43 contexts in video memory (hidden), the "SHAREDCTX" semaphore, and copies the
// stored arc image and map background into video memory.
void GfxContextsCreate();
// The context of index 0..42 (nullptr outside).
DrawContext* CtxGet(int index);
DrawContext* CtxDebug();
// The console name of a context ("???" where it has none).
const char* CtxName(int index);

// How many times the shown buffer of context `index` was replaced by a swap since power-on: the
// refresh composes a context again only when this, its place or its visibility changed.
uint32_t CtxShownVersion(int index);
// A count that changes whenever the contexts are made or cleared anew.
uint32_t CtxLayoutVersion();

// The drawing's speed work is on by default: the refresh composing only what changed, and the
// map's kept scans, layers, route and airway lists. Off, every picture is drawn and composed from
// nothing from a fresh scan; tests turn it off to compare the pictures against.
void SetDrawCaches(bool on);
bool DrawCaches();

DrawContext* CtxShow(DrawContext* ctx);
void CtxHide(DrawContext* ctx);
void CtxSwap(DrawContext* ctx);
void CtxRestore(DrawContext* ctx);
void CtxClear(DrawContext* ctx, uint8_t colour);
void CtxFrame(DrawContext* ctx, int selected, uint8_t colour);
void MapTimerPlace(int raised);
DrawContext* CtxSharedLock(int x, int y, int width, int height);
void CtxSharedUnlock(DrawContext* ctx);

void CtxPutPixel(DrawContext* ctx, int x, int y, uint8_t colour);
void CtxFillRect(DrawContext* ctx, int x, int y, int w, int h, DrawStyle style);
void LcdFillRect(DrawContext* ctx, int x, int y, int w, int h, uint8_t colour);
void CtxHLine(DrawContext* ctx, int x0, int y, int x1, uint8_t colour);
void CtxBlitImage(DrawContext* ctx, const uint8_t* image, int row, int height, int width);
void CtxCopyRect(DrawContext* dst, const DrawContext* src, int dx, int dy, int x1, int y1, int sx, int sy,
                 int transparent);
// A temporary context of its own buffer (shown = draw); 1 on success, 0 when memory is short.
int CtxAlloc(int width, int height, DrawContext* ctx);
int CtxFree(DrawContext* ctx);

void MapBgRestore(DrawContext* ctx);
void DrawArcImage(DrawContext* ctx, int row);
void CornerNwBackground(DrawContext* ctx);
void CornerNeBackground(DrawContext* ctx);
void CornerSwBackground(DrawContext* ctx);
void CornerSeBackground(DrawContext* ctx);

// Back to power-on state (buffers released with the video memory).
void ContextsReset();

}  // namespace gfx
