/*
 * Reads and writes 8-bit run-length PCX files, draws icons loaded from them, and runs the console
 * that saves pictures as such files. Reading goes from PcxRead or PcxDecode through
 * PcxHeaderProblem to decodeBody, which feeds a RunDecoder from a file or from memory; PcxWrite
 * sends coded rows out through a BufferedWriter. The icon loaders copy decoded pixels into static
 * arrays and set a flag, without which the drawing functions do nothing. A screen shot takes two
 * sides: the console raises ScreenshotRequest and sleeps, then ScreenshotServe writes the frame,
 * records the outcome in servedShot and clears the flag. Screen shots and context captures draw
 * their file numbers from one counter.
 */
#include "graphics/images.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/symbols.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/util.h"

namespace gfx {

// Volatile because the console polls it in a loop while ScreenshotServe clears it; each pass has
// to read it from memory again.
volatile uint32_t ScreenshotRequest = 0;

namespace {

constexpr int kIcons = 29;
constexpr int kIconSide = 14;
constexpr int kIconBytes = kIconSide * kIconSide;
constexpr int kOwnshipSide = 32;
constexpr int kOwnshipBytes = kOwnshipSide * kOwnshipSide;
constexpr int kReadBlock = 5120;
constexpr int kWriteBuffer = 511;
// The two ramps are added to the non-zero pixel values of an image when it is drawn: 96 for the
// pointer icons, 48 for the ownship.
constexpr int kGreenRamp = 96;
constexpr int kCyanRamp = 48;

uint8_t icons[kIcons][kIconBytes];
bool iconsLoaded = false;
uint8_t ownship[kOwnshipBytes];
// The image row that lands on the y given to DrawOwnshipIcon.
int32_t ownshipOffset = 0;
bool ownshipLoaded = false;
uint32_t screenshotCounter = 0;
// The last screen shot the refresh served: its number and whether its file was written.
struct ServedShot {
  uint32_t number = 0;
  bool written = false;
};
ServedShot servedShot;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  char text[200];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text is passed as an argument of %s, so a percent sign in a file name is not
  // taken for a format.
  rt::dbgTrace(1, "F000", "images", __LINE__, "%s", text);
}

// False also while there is no scheduler at all, so code that runs before it exists never tries to
// sleep.
bool inTask() {
  rt::Scheduler* s = rt::sched();
  return s && s->inTask();
}

// Waits for the file system's grant (5 ticks between tries); a caller that is not a task cannot
// wait and gives up at once.
bool acquireFs(int user) {
  // After true the caller holds the grant and must call fsRelease on every way out; after false it
  // must not.
  while (!rt::fsAcquire(user)) {
    if (!inTask()) return false;
    rt::osSleep(5);
  }
  return true;
}

// Little-endian, as PCX stores its 16-bit fields: the bytes 0x3F 0x01 give 319.
int get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The run-length decoder: a byte above 191 gives a count (byte & 63) for the next byte, any other
// byte is one pixel. The coded stream holds rows of `bytes per line`, of which the first `width`
// bytes are kept; nothing is written beyond the image, so every run is cut at its end.
class RunDecoder {
 public:
  // Expects header values that PcxHeaderProblem has passed: a pitch of at least 1 keeps the
  // divisions in Emit defined. The padding after the last row is not needed for a complete image:
  // 14 wide, 16 bytes per line and 14 rows give a total of 224 but only 222 needed.
  RunDecoder(uint8_t* out, int width, int bytesPerLine, int height)
      : out_(out), width_(width), pitch_(bytesPerLine),
        total_(static_cast<long>(bytesPerLine) * height),
        needed_(static_cast<long>(bytesPerLine) * (height - 1) + width) {}

  // The state between bytes is kept in the object, so a count byte that ends one block still
  // applies to the first byte of the next. The bytes 197, 7 give five pixels of value 7, since 197
  // & 63 is 5.
  void Feed(const uint8_t* in, long n) {
    for (long i = 0; i < n && stream_ < total_; ++i) {
      const uint8_t b = in[i];
      // -1 stands for no count pending. Zero cannot, because byte 192 gives a count of 0, and the
      // byte after it must still be consumed without output.
      if (count_ >= 0) {
        Emit(b, count_);
        count_ = -1;
      } else if (b > 191) {
        count_ = b & 63;
      } else {
        Emit(b, 1);
      }
    }
  }
  bool Complete() const { return stream_ >= needed_; }

 private:
  void Emit(uint8_t value, int count) {
    for (int k = 0; k < count && stream_ < total_; ++k, ++stream_) {
      // Drops the line padding and packs the rows: with 16 bytes per line and a width of 14,
      // stream position 17 is row 1, column 1 and goes to out_[15], while positions 14 and 15 are
      // skipped.
      const long row = stream_ / pitch_, col = stream_ % pitch_;
      if (col < width_) out_[row * width_ + col] = value;
    }
  }

  uint8_t* out_;
  int width_, pitch_;
  long total_, needed_;
  long stream_ = 0;
  int count_ = -1;
};

// Where the coded bytes of a file come from: the file-system port or memory.
class Source {
 public:
  virtual ~Source() = default;
  virtual long Read(uint8_t* buffer, long count) = 0;
  virtual bool ReadPalette(uint8_t* palette) = 0;
};

class FileSource : public Source {
 public:
  explicit FileSource(int handle) : handle_(handle) {}
  long Read(uint8_t* buffer, long count) override { return rt::fsRead(handle_, buffer, static_cast<int>(count)); }
  bool ReadPalette(uint8_t* palette) override {
    // Seeks back from the end of the file, so it works wherever the pixel reads stopped.
    return rt::fsSeek(handle_, -kPcxPaletteBytes, 2) >= 0 &&
           rt::fsRead(handle_, palette, kPcxPaletteBytes) == kPcxPaletteBytes;
  }

 private:
  int handle_;
};

class MemorySource : public Source {
 public:
  // Borrows the data, which must outlive the source, and starts behind the header because
  // PcxDecode has already copied that.
  MemorySource(const uint8_t* data, std::size_t size) : data_(data), size_(size), at_(kPcxHeaderBytes) {}
  long Read(uint8_t* buffer, long count) override {
    const long left = static_cast<long>(size_ - at_);
    const long n = count < left ? count : left;
    if (n <= 0) return 0;
    std::memcpy(buffer, data_ + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return n;
  }
  bool ReadPalette(uint8_t* palette) override {
    // Stays inside the data because PcxHeaderProblem has already required room for the header, the
    // palette and one byte more.
    std::memcpy(palette, data_ + size_ - kPcxPaletteBytes, kPcxPaletteBytes);
    return true;
  }

 private:
  const uint8_t* data_;
  std::size_t size_, at_;
};

enum class DecodeResult { Ok, NoMemory, Short };

// Decodes the pixels that follow the header (whose checks passed) and reads the palette. The
// pixel buffer of 76,800 bytes is allocated zero-filled; what the image does not cover stays 0.
DecodeResult decodeBody(PcxImage* image, long fileSize, Source& src) {
  image->pixels = new (std::nothrow) uint8_t[kPcxPixels]();
  if (!image->pixels) return DecodeResult::NoMemory;
  RunDecoder decoder(image->pixels, PcxWidth(image), get16(image->header + 66), PcxHeight(image));
  uint8_t block[kReadBlock];
  // Leaves the palette out of the count, so its bytes are never decoded as pixels even when the
  // coded data ends too early.
  long left = fileSize - kPcxHeaderBytes - kPcxPaletteBytes;
  while (left > 0 && !decoder.Complete()) {
    const long want = left < kReadBlock ? left : kReadBlock;
    const long got = src.Read(block, want);
    // A read may return less than was asked for and the loop goes on; only zero or an error ends
    // it, and the Complete test below then decides whether the image is usable.
    if (got <= 0) break;
    decoder.Feed(block, got);
    left -= got;
  }
  if (!decoder.Complete() || !src.ReadPalette(image->palette)) {
    // Frees the pixels and nulls the pointer, so a failed decode leaves the caller nothing to
    // release.
    PcxFree(image);
    return DecodeResult::Short;
  }
  return DecodeResult::Ok;
}

// Output through the 511-byte buffer of the writer.
class BufferedWriter {
 public:
  explicit BufferedWriter(int handle) : handle_(handle) {}
  // Flushes as soon as the buffer is full, so there is always room for the next byte. The caller
  // has to call Flush once more for the remainder.
  void Put(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
      buffer_[used_++] = bytes[i];
      if (used_ == kWriteBuffer) Flush();
    }
  }
  void Flush() {
    // A failed or partial write is remembered in ok_ and never cleared, so one check after the
    // last Flush covers the whole output. The buffer is emptied even then, which keeps Put within
    // its bounds.
    if (used_ > 0 && rt::fsWrite(handle_, buffer_, used_) != used_) ok_ = false;
    used_ = 0;
  }
  bool ok() const { return ok_; }

 private:
  int handle_;
  uint8_t buffer_[kWriteBuffer];
  int used_ = 0;
  bool ok_ = true;
};

// Reads a PCX image that must be exactly side x side pixels and keeps its first side x side
// bytes in `out`.
bool readSquare(const char* name, int side, uint8_t* out) {
  PcxImage image;
  if (PcxRead(name, &image) != 0) return false;
  // Both sides must match exactly: the decoded rows are packed at the image's own width, so only
  // then does a single copy keep them aligned in the target.
  const bool fits = PcxWidth(&image) == side && PcxHeight(&image) == side;
  if (fits)
    std::memcpy(out, image.pixels, static_cast<std::size_t>(side) * side);
  else
    trace("PCX file %s is %dx%d, not %dx%d\r\n", name, PcxWidth(&image), PcxHeight(&image), side, side);
  PcxFree(&image);
  return fits;
}

// ------------------------------------------------------------------------------- console

class Printer {
 public:
  Printer(char* out, int size) : out_(out), size_(size) {
    if (out_ && size_ > 0) out_[0] = '\0';
  }
  // The attribute counts the hidden object pointer as argument 1, which makes the format argument
  // 2.
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!out_ || used_ + 1 >= size_) return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(out_ + used_, static_cast<std::size_t>(size_ - used_), format, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so the position is held at the
    // terminator when text is cut. With size 10, 4 used and 20 more wanted, it becomes 9, and
    // later calls then print nothing.
    if (n > 0) used_ = used_ + n < size_ ? used_ + n : size_ - 1;
  }

 private:
  char* out_;
  int size_;
  int used_ = 0;
};

// The minus sign and the dot separate words too, so "-3" is read as "3" and "1.5" as "1".
constexpr const char* kDelimiters = " -.\t\r\n";

// The next word of the line from *at on (empty when there is none).
int nextWord(const char* line, int* at, char* word, int size) {
  int i = *at;
  while (line[i] && std::strchr(kDelimiters, line[i])) ++i;
  int n = 0;
  // The end of the line is tested first because strchr also finds the terminating zero.
  while (line[i] && !std::strchr(kDelimiters, line[i])) {
    // A word too long for the buffer is cut, but its remaining characters are still skipped so
    // that they don't turn up as the next word.
    if (n + 1 < size) word[n++] = line[i];
    ++i;
  }
  word[n] = '\0';
  *at = i;
  return n;
}

bool sameWord(const char* a, const char* b) {
  // toupper is defined only for unsigned char values and EOF, hence the casts.
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  // Equal only when both words end here, so a word that is merely the beginning of the other does
  // not match.
  return *a == *b;
}

void contextList(Printer& print) {
  print("Context List\r\n");
  print("-------------------------------\r\n");
  for (int i = 0; i < kContexts; ++i) {
    const DrawContext* ctx = CtxGet(i);
    print("%d.  %s   (%dx%d)\r\n", i, CtxName(i), ctx ? ctx->width : 0, ctx ? ctx->height : 0);
  }
}

void help(Printer& print) {
  print("Graphics Commands\r\n");
  print("Help - Displays this screen.\r\n");
  print("Screenshot - Saves the current screen to a file.\r\n");
  print("Savecontext - Saves a capture of a context to a file.\r\n");
  print("Contextinfo - Displays the current context information.\r\n");
  print("Info - Displays all graphics library debug information.\r\n");
  print("SaveFLI - Saves an animation of the screen in FLI format (TBD)\r\n");
}

// Continues at *at, just behind the command word that GraphicsConsole has read.
void saveContext(Printer& print, const char* line, int* at) {
  char word[32];
  char* end = nullptr;
  long n = 0;
  if (nextWord(line, at, word, sizeof word) > 0) {
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would otherwise reject
    // a good number.
    errno = 0;
    n = std::strtol(word, &end, 10);
  }
  // A null end means there was no word, and end equal to word means it began with no digits.
  // Digits followed by other text pass: "3abc" selects context 3.
  if (!end || end == word) {
    print("Not enough parameters. Please choose a context # to display.\r\n");
    contextList(print);
    return;
  }
  if (errno == ERANGE || n < 0 || n >= kContexts) {
    print("There is no context %s. Please choose a context # from 0 to %d.\r\n", word, kContexts - 1);
    contextList(print);
    return;
  }
  DrawContext* ctx = CtxGet(static_cast<int>(n));
  if (!ctx || !ctx->shown || ctx->width <= 0 || ctx->height <= 0) {
    print("Context %ld has no picture to save.\r\n", n);
    return;
  }
  char name[32];
  // The lock is held until the file is written, so anything else that takes it waits for the whole
  // capture.
  rt::osSemObtain(ctx->lock, rt::OS_SUSPEND);
  ScreenshotName(name);
  const int result = PcxWrite(name, ctx->shown, ctx->width, ctx->height);
  rt::osSemRelease(ctx->lock);
  if (result == 0)
    print("Save Complete\r\n");
  else
    print("Could not write %s\r\n", name);
}

// The refresh task writes the file and clears the request. The console sleeps while it waits
// (so that the refresh can run) and answers only once the file is written; a caller that is not
// a task cannot sleep and gets no screen shot.
void screenshot(Printer& print) {
  if (!inTask()) {
    print("Screen shot not taken: the console cannot wait for the display here\r\n");
    return;
  }
  ScreenshotRequest = 1;
  // The unsigned difference from the start stays right when the tick counter wraps during the
  // wait.
  const uint32_t start = rt::osTicks();
  while (ScreenshotRequest && rt::osTicks() - start < kScreenshotWaitMs) rt::osSleep(10);
  if (ScreenshotRequest) {
    // Withdraws the request, so a later refresh does not write a file after the console has
    // reported failure.
    ScreenshotRequest = 0;
    print("Screen shot not taken: the display did not refresh\r\n");
    return;
  }
  // Read only once the flag is clear, since ScreenshotServe fills in servedShot before it clears
  // the request.
  if (servedShot.written)
    print("Save Complete, filename: C:\\NONAME%d.PCX\r\n", static_cast<int>(servedShot.number));
  else
    print("Could not write C:\\NONAME%d.PCX\r\n", static_cast<int>(servedShot.number));
}

void consoleHandler(int port, const char* line) {
  // Static, so the 8192 bytes do not come off the calling task's stack; all calls share this one
  // buffer.
  static char out[8192];
  GraphicsConsole(line, out, sizeof out);
  rt::cliPutString(port, out);
}

}  // namespace

// ------------------------------------------------------------------------------- PCX files

int PcxWidth(const PcxImage* image) { return get16(image->header + 8) - get16(image->header + 4) + 1; }
// Both limits are inclusive: rows 0 to 13 make a height of 14.
int PcxHeight(const PcxImage* image) { return get16(image->header + 10) - get16(image->header + 6) + 1; }

// Returns the first problem found, and the decoder relies on all of these checks. At most 76,800
// pixels means the image fits its buffer, and a pitch no smaller than the width means every row is
// fully present in the stream.
const char* PcxHeaderProblem(const uint8_t* h, long fileSize) {
  if (fileSize < kPcxHeaderBytes + kPcxPaletteBytes + 1) return "the file is too short";
  if (h[0] != 10 || h[1] != 5 || h[2] != 1 || h[3] != 8 || h[65] != 1) return "not an 8-bit run-length PCX file";
  const long width = static_cast<long>(get16(h + 8)) - get16(h + 4) + 1;
  const long height = static_cast<long>(get16(h + 10)) - get16(h + 6) + 1;
  if (width < 1 || height < 1 || width * height > kPcxPixels) return "the image size is out of range";
  const int pitch = get16(h + 66);
  if (pitch < width || pitch > width + 16) return "the bytes per line do not fit the width";
  return nullptr;
}

int PcxRead(const char* name, PcxImage* image) {
  // Set before anything can fail, so PcxFree is harmless on the image whatever the result. After 0
  // the caller owns the pixels and must free them.
  image->pixels = nullptr;
  if (!name || !acquireFs(0)) {
    trace("Could not open PCX file: %s\r\n", name ? name : "");
    return -1;
  }
  rt::fsSetCurrentDir("C:\\IMAGES");
  const int handle = rt::fsOpen(name, rt::FS_O_RDONLY, 0);
  if (handle < 0) {
    trace("Could not open PCX file: %s\r\n", name);
    rt::fsSetCurrentDir("C:\\");
    rt::fsRelease();
    return -1;
  }
  const long size = rt::fsSeek(handle, 0, 2);
  // Besides filling the header, this read leaves the file position at the first coded byte, where
  // decodeBody starts.
  const bool headerRead =
      rt::fsSeek(handle, 0, 0) == 0 && rt::fsRead(handle, image->header, kPcxHeaderBytes) == kPcxHeaderBytes;
  const char* problem = headerRead ? PcxHeaderProblem(image->header, size) : "the file is too short";
  int result = -1;
  if (problem) {
    trace("PCX file %s is not usable: %s\r\n", name, problem);
  } else {
    FileSource src(handle);
    switch (decodeBody(image, size, src)) {
      case DecodeResult::Ok:
        result = 0;
        break;
      case DecodeResult::NoMemory:
        trace("There was a problem decoded the image in %s\r\n", name);
        break;
      case DecodeResult::Short:
        trace("PCX file %s is not usable: the pixel data is cut short\r\n", name);
        break;
    }
  }
  rt::fsClose(handle);
  rt::fsRelease();
  return result;
}

int PcxDecode(const uint8_t* data, std::size_t size, PcxImage* image, const char** why) {
  image->pixels = nullptr;
  const char* problem = nullptr;
  if (!data || size < static_cast<std::size_t>(kPcxHeaderBytes)) {
    problem = "the file is too short";
  } else {
    std::memcpy(image->header, data, kPcxHeaderBytes);
    // Held to the largest 32-bit value because long may have only 32 bits. The source gets the
    // same figure, so both agree on where the data ends.
    const long fileSize = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<long>(size);
    problem = PcxHeaderProblem(image->header, fileSize);
    if (!problem) {
      MemorySource src(data, static_cast<std::size_t>(fileSize));
      const DecodeResult r = decodeBody(image, fileSize, src);
      if (r == DecodeResult::NoMemory) problem = "no memory for the pixels";
      if (r == DecodeResult::Short) problem = "the pixel data is cut short";
    }
  }
  if (why) *why = problem;
  return problem ? -1 : 0;
}

void PcxFree(PcxImage* image) {
  if (!image) return;
  delete[] image->pixels;
  image->pixels = nullptr;
}

// The limit of 0xFFFF follows from the 16-bit size fields of the header. An existing file of the
// same name is truncated and replaced.
int PcxWrite(const char* name, const uint8_t* pixels, int width, int height) {
  if (!name || !pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return -1;
  if (!acquireFs(1)) return -1;
  const int handle = rt::fsOpen(name, rt::FS_O_CREAT | rt::FS_O_RDWR | rt::FS_O_TRUNC, 0600);
  if (handle < 0) {
    rt::fsRelease();
    return -1;
  }
  uint8_t header[kPcxHeaderBytes];
  PcxFillHeader(header, width, height);
  bool ok = rt::fsWrite(handle, header, kPcxHeaderBytes) == kPcxHeaderBytes;

  // Twice the width is the worst case for a coded row: a lone value above 191 needs a count byte
  // in front of it, so 14 such pixels take 28 bytes.
  uint8_t* coded = new (std::nothrow) uint8_t[2 * static_cast<std::size_t>(width)];
  // Only marks the failure and skips the rows; the handle and the grant are still given back
  // below.
  if (!coded) ok = false;
  BufferedWriter out(handle);
  for (int y = 0; ok && y < height; ++y) {
    const int n = PcxCodeRow(pixels + static_cast<std::size_t>(y) * width, width, coded);
    out.Put(coded, n);
  }
  // Must come before the palette, which is written straight to the handle and would otherwise land
  // ahead of the last buffered pixels.
  out.Flush();
  delete[] coded;
  ok = ok && out.ok();

  uint8_t palette[kPcxPaletteBytes];
  PcxFillPalette(palette);
  ok = ok && rt::fsWrite(handle, palette, kPcxPaletteBytes) == kPcxPaletteBytes;
  rt::fsClose(handle);
  rt::fsRelease();
  return ok ? 0 : -1;
}

// ------------------------------------------------------------------------------- icons

int LoadIconImages() {
  iconsLoaded = false;
  for (int k = 0; k < kIcons; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%.2d.PCX", k + 1);
    if (!readSquare(name, kIconSide, icons[k])) return -1;
  }
  iconsLoaded = true;
  return 0;
}

// One icon covers 2.5 degrees and negative angles use the same picture mirrored: -6 degrees gives
// -2.4 steps, cut to -2, so entry 2 is drawn with its columns reversed. The icon covers x - 7 to x
// + 6, and likewise in y.
void DrawIcon(DrawContext* ctx, int x, int y, float angle) {
  if (!iconsLoaded || !ctx) return;
  const float steps = angle / 2.5f;
  // Icons exist for |k| < 29 only; anything further out (or not a number) draws nothing.
  if (!(std::fabs(steps) < static_cast<float>(kIcons))) return;
  const int k = static_cast<int>(steps);
  const uint8_t* icon = icons[k < 0 ? -k : k];
  const bool mirrored = k < 0;
  for (int r = 0; r < kIconSide; ++r)
    for (int c = 0; c < kIconSide; ++c) {
      const uint8_t p = icon[r * kIconSide + (mirrored ? kIconSide - 1 - c : c)];
      // Pixel value 0 is transparent. Any other value is moved up by the ramp, so 5 is drawn as
      // 101.
      if (p) CtxPutPixel(ctx, x - 7 + c, y - 7 + r, static_cast<uint8_t>(p + kGreenRamp));
    }
}

// Angles above 180 become negative, 350 turning into -10, and those at or beyond -62 and 59 draw
// nothing. PolarOffset gets the angle in tenths of a degree, here -100, while DrawIcon gets it in
// degrees.
void MapArcPointer(DrawContext* ctx, float angle) {
  if (angle > 180.0f) angle -= 360.0f;
  if (!(angle > -62.0f && angle < 59.0f)) return;
  const rt::PointF32 p = rt::PolarOffset(110.0f, 142.0f, 124.0f, static_cast<int32_t>(angle * 10.0f));
  DrawIcon(ctx, static_cast<int>(p.x), static_cast<int>(p.y), angle);
}

int LoadOwnshipIcon(const char* name) {
  ownshipLoaded = false;
  if (!name) return -1;
  char file[40];
  // snprintf returns the length it needed, so a name over 35 characters is refused instead of
  // opening a file with a cut name.
  if (std::snprintf(file, sizeof file, "%s.PCX", name) >= static_cast<int>(sizeof file)) return -1;
  if (!readSquare(file, kOwnshipSide, ownship)) return -1;
  if (std::strcmp(name, "SING") == 0 || std::strcmp(name, "TWIN") == 0)
    ownshipOffset = 8;
  else if (std::strcmp(name, "JET") == 0)
    ownshipOffset = 1;
  else if (std::strcmp(name, "HELI") == 0)
    ownshipOffset = 7;
  ownshipLoaded = true;
  return 0;
}

// Columns run from x - 16 to x + 15; vertically the loaded offset decides, so with 8 the image's
// row 8 lies on y.
void DrawOwnshipIcon(DrawContext* ctx, int x, int y) {
  if (!ownshipLoaded || !ctx) return;
  for (int r = 0; r < kOwnshipSide; ++r)
    for (int c = 0; c < kOwnshipSide; ++c) {
      const uint8_t p = ownship[r * kOwnshipSide + c];
      if (p) CtxPutPixel(ctx, x - 16 + c, y - ownshipOffset + r, static_cast<uint8_t>(p + kCyanRamp));
    }
}

// ------------------------------------------------------------------------------- screen shots

void ScreenshotName(char* buffer) {
  // The buffer must hold 25 characters: 9 before the number, up to 11 for it, 4 for the extension
  // and the terminator.
  std::sprintf(buffer, "C:\\NONAME%d.PCX", static_cast<int>(screenshotCounter));
  ++screenshotCounter;
}

// Counts every name handed out, including context captures and failed writes. 0 means either
// number 0 or none yet.
uint32_t ScreenshotLastNumber() { return screenshotCounter ? screenshotCounter - 1 : 0; }

void ScreenshotServe(const uint8_t* frame, int width, int height) {
  if (!ScreenshotRequest) return;
  char name[32];
  // Taken before ScreenshotName, which raises the counter.
  servedShot.number = screenshotCounter;
  ScreenshotName(name);
  servedShot.written = PcxWrite(name, frame, width, height) == 0;
  if (!servedShot.written) trace("Screen shot %s not written\r\n", name);
  // Cleared last: the waiting console reads servedShot as soon as it sees zero.
  ScreenshotRequest = 0;
}

int SetDriveFromPath(const char* path) {
  // The second character is looked at only when the first is a letter, so an empty path is not
  // read past its end.
  if (!path || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return 0;
  // Drives count from A as 0, so "c:" gives 2.
  const int drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
  if (rt::fsDriveStatus(drive) <= 0) return 0;
  return rt::fsOpenDisk(drive);
}

// ------------------------------------------------------------------------------- console

void GraphicsConsole(const char* line, char* out, int outSize) {
  Printer print(out, outSize);
  // A null line is treated as an empty one and prints the help.
  if (!line) line = "";
  int at = 0;
  char word[64];
  if (nextWord(line, &at, word, sizeof word) == 0) {
    help(print);
  } else if (sameWord(word, "CONTEXTINFO")) {
    contextList(print);
  } else if (sameWord(word, "HELP")) {
    help(print);
  } else if (sameWord(word, "SAVECONTEXT")) {
    saveContext(print, line, &at);
  } else if (sameWord(word, "SCREENSHOT")) {
    screenshot(print);
  } else {
    print("\n\rCommand '%s' is not recognized - enter 'HELP' for help\n\r", word);
  }
}

void GraphicsConsoleRegister() { rt::cliRegisterCommand(consoleHandler, "graphics", "Graphics"); }

// The pixel arrays keep their contents; clearing the flags is enough to stop drawing until the
// next load. Numbering restarts at 0, so new captures replace earlier files of the same name.
void ImagesReset() {
  iconsLoaded = false;
  ownshipLoaded = false;
  ownshipOffset = 0;
  screenshotCounter = 0;
  servedShot = ServedShot{};
  ScreenshotRequest = 0;
  SymbolsReset();
}

}  // namespace gfx
