// Images from PCX files on the unit's drive (the 29 pointer icons and the ownship image), PCX
// writing for screen shots and context captures, and the graphics console.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/context.h"
#include "graphics/pcx_format.h"

namespace gfx {

constexpr int kPcxPixels = 76800;

// A read PCX file: its 128-byte header, the decoded pixels (76,800 bytes, owned) and the palette.
struct PcxImage {
  uint8_t header[128];
  uint8_t* pixels;
  uint8_t palette[768];
};

// Reads "C:\IMAGES\<name>"; 0, or -1 when the file is missing, not a PCX file of this kind, or
// memory is short (the reason goes to the trace).
int PcxRead(const char* name, PcxImage* image);
void PcxFree(PcxImage* image);
// The same decoding for a whole PCX file held in memory: 0, or -1 with the reason in *why (when
// why is not null) and nothing allocated. Nothing is traced.
int PcxDecode(const uint8_t* data, std::size_t size, PcxImage* image, const char** why = nullptr);
// Why a header of a file of fileSize bytes cannot be read (nullptr when it can): manufacturer 10,
// version 5, run-length coding, 8 bits, one plane, 1..76,800 pixels, room for the palette.
const char* PcxHeaderProblem(const uint8_t* header, long fileSize);
// The size the header gives (x max - x min + 1, y max - y min + 1).
int PcxWidth(const PcxImage* image);
int PcxHeight(const PcxImage* image);
// Writes a PCX file of the given size under the unit path `name`; 0 or -1.
int PcxWrite(const char* name, const uint8_t* pixels, int width, int height);

int LoadIconImages();
void DrawIcon(DrawContext* ctx, int x, int y, float angle);
void MapArcPointer(DrawContext* ctx, float angle);
int LoadOwnshipIcon(const char* name);
void DrawOwnshipIcon(DrawContext* ctx, int x, int y);

// "C:\NONAME%d.PCX" with the screen-shot counter, which then goes up by one.
void ScreenshotName(char* buffer);
// The screen-shot request flag, set by the console and cleared by the refresh.
extern volatile uint32_t ScreenshotRequest;
// The number of the last screen shot written.
uint32_t ScreenshotLastNumber();
// The refresh's part of a requested screen shot: writes the frame just composed under the next
// screen-shot name, keeps the outcome for the console and clears the request. Nothing without
// a request.
void ScreenshotServe(const uint8_t* frame, int width, int height);
// How long the console's SCREENSHOT waits for the refresh to serve it (ms of unit time).
constexpr uint32_t kScreenshotWaitMs = 5000;
int SetDriveFromPath(const char* path);

// The graphics console: runs one input line, returns what it prints.
void GraphicsConsole(const char* line, char* out, int outSize);
// Registers the console command "graphics" (title "Graphics") with the board's console.
void GraphicsConsoleRegister();

// Back to power-on state (icons, ownship, screen-shot counter and request, navigation symbols).
void ImagesReset();

}  // namespace gfx
