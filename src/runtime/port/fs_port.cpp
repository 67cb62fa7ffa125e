#include "runtime/port/fs_port.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace rt {

namespace {

struct Port {
  std::filesystem::path drive;
  std::filesystem::path assets;
  std::string baseDir;  // below the drive, '/'-separated with a trailing '/', or empty
  std::FILE* file = nullptr;
  // The drive folder fileSystemStart found (device and inode), to tell it from another one put
  // at its path later.
  bool started = false;
  dev_t device = 0;
  ino_t inode = 0;
};
Port port;

constexpr int kHandle = 1;
constexpr int64_t kNanos = 1'000'000'000;

uint8_t driveInfo[kFsDriveInfoBytes];
FsMessageHook messageHook = nullptr;
std::mutex listenerMutex;
FsMessageListener listener;
std::deque<std::string> earlierLines;  // said while no listener was set
FsWriteFaultHook writeFaultHook = nullptr;
FsDriveCheck driveCheck;
bool syncWrites = true;
int writeError = 0;  // of the last failed fsWriteFileAtomic

// 0 when the drive may be changed now, else why not.
int driveRefusal() { return driveCheck ? driveCheck() : 0; }

bool isMarker(const char* path, const char* marker) { return std::strncmp(path, marker, 10) == 0; }

// The unit path as a relative host path: the first "COM" loses its "C" (no device-like names),
// "C:\" is dropped, backslashes become slashes. Empty for a path that would leave the drive.
std::string relativePath(const char* unitPath) {
  std::string p(unitPath);
  if (auto com = p.find("COM"); com != std::string::npos) p.erase(com, 1);
  bool absolute = false;
  if (p.size() >= 3 && (p[0] == 'C' || p[0] == 'c') && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) {
    p.erase(0, 3);
    absolute = true;
  }
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string out = absolute ? std::string() : port.baseDir;
  out += p;
  // Refuse anything that climbs out of the drive or names it absolutely.
  if (out.empty() || out[0] == '/') return {};
  std::size_t start = 0;
  while (start <= out.size()) {
    std::size_t end = out.find('/', start);
    if (end == std::string::npos) end = out.size();
    if (out.compare(start, end - start, "..") == 0) return {};
    start = end + 1;
  }
  return out;
}

// Whether a path below the drive lies in one of the folders of read-only assets the program
// brings along (the images and the sounds), which a drive that lacks them reads from the data
// folder. Everything else on the drive (the user files, the flight plans) is the drive's own: a
// file the drive does not hold is missing, whatever the data folder holds under its name.
bool isAssetPath(const std::string& rel) {
  const std::size_t slash = rel.find('/');
  if (slash == std::string::npos) return false;
  std::string folder = rel.substr(0, slash);
  for (char& c : folder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return folder == "IMAGES" || folder == "AUDIO";
}

// Makes the folders below the drive that `host` goes into. The drive folder itself is made at
// start-up only: one that is gone while the unit runs (removed, or replaced by a file) is not made
// again, so that a save fails and says so instead of going into a new folder that holds none of
// the unit's other files and that the unit's lock does not hold.
void makeFoldersFor(const std::filesystem::path& host, std::error_code& ec) {
  struct stat st {};
  if (::stat(port.drive.c_str(), &st) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::not_a_directory);
    return;
  }
  std::filesystem::create_directories(host.parent_path(), ec);
}

// Whether a host path lies in the drive folder (or is it), however either is spelled.
bool onDrive(const std::filesystem::path& host) {
  if (port.drive.empty()) return false;
  std::error_code ec;
  std::filesystem::path drive = std::filesystem::weakly_canonical(port.drive, ec);
  if (ec) return false;
  std::filesystem::path file = std::filesystem::weakly_canonical(host, ec);
  if (ec) return false;
  if (!drive.has_filename()) drive = drive.parent_path();
  return std::mismatch(drive.begin(), drive.end(), file.begin(), file.end()).first == drive.end();
}

// fopen for a regular file or a folder (whose reads fail as such). The open does not block (a FIFO
// nobody writes would hold the unit for ever), and a FIFO, a device or a socket is refused.
std::FILE* openRegular(const std::filesystem::path& file, const char* mode) {
  const bool write = mode[1] == '+';
  const int flags = (write ? O_RDWR : O_RDONLY) | (mode[0] == 'w' ? O_CREAT | O_TRUNC : 0);
  const int fd = ::open(file.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

// The saves that wait for their flush (defined with the flushes' cadence below): the temporary
// file that holds the waiting contents of a host file (empty when none waits), and the flush that
// puts every waiting save in place.
std::filesystem::path waitingContents(const std::filesystem::path& host);
void flushWaitingSaves();
// Held while a save is written: no flush renames the waiting files meanwhile.
std::unique_lock<std::mutex> waitingSavesLock();
// The save of `host` now in NAME.tmp of the folder open as `folder` waits for its flush (taking the
// place of one waiting already); the list keeps the folder open until then.
void saveWaits(const std::filesystem::path& host, int folder);
const std::string kWaitingSavesKey = "the waiting saves";

}  // namespace

void fsSetDriveCheck(FsDriveCheck check) { driveCheck = std::move(check); }

void fsSetDirectories(const std::filesystem::path& drive, const std::filesystem::path& assets) {
  port.drive = drive;
  port.assets = assets;
}

const std::filesystem::path& fsDriveDirectory() { return port.drive; }
const std::filesystem::path& fsAssetsDirectory() { return port.assets; }

std::filesystem::path fsHostPath(const char* unitPath) {
  if (!unitPath) return {};
  std::string rel = relativePath(unitPath);
  if (rel.empty() || port.drive.empty()) return {};
  return port.drive / rel;
}

int fileSystemStart() {
  if (port.drive.empty()) return ENOENT;
  std::error_code ec;
  std::filesystem::create_directories(port.drive, ec);
  if (!std::filesystem::is_directory(port.drive, ec)) return ec ? ec.value() : ENOTDIR;
  struct stat st {};
  port.started = ::stat(port.drive.c_str(), &st) == 0;
  port.device = st.st_dev;
  port.inode = st.st_ino;
  return 0;
}

bool fsDriveMoved() {
  if (!port.started) return false;
  struct stat st {};
  return ::stat(port.drive.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != port.device ||
         st.st_ino != port.inode;
}

const void* fsDriveInfo(int) {
  std::memset(driveInfo, 0, sizeof driveInfo);
  return driveInfo;
}

int fsOpenDisk(int) {
  port.baseDir.clear();
  return 1;
}

int fsSetCurrentDir(const char* unitPath) {
  if (!unitPath) return 0;
  std::string p(unitPath);
  if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
  for (char& c : p)
    if (c == '\\') c = '/';
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  if (!p.empty() && p.back() != '/') p += '/';
  port.baseDir = p;
  return 1;
}

int fsOpen(const char* path, int flags, int) {
  if (!path) return -1;
  if (isMarker(path, "C:\\SIM.TXT")) return 1;
  for (const char* m : {"C:\\ENVTEST.TXT", "C:\\BENCH.TXT", "C:\\DATALOAD.TXT", "C:\\TAWS.TXT", "C:\\CCLI.TXT",
                        "C:\\DEMO.TXT"}) {
    if (isMarker(path, m)) return -1;
  }
  if (port.file) {
    std::fclose(port.file);
    port.file = nullptr;
  }
  const std::string rel = relativePath(path);
  if (rel.empty() || port.drive.empty()) return -1;
  const std::filesystem::path host = port.drive / rel;
  std::error_code ec;
  const bool readOnly = (flags & 3) == FS_O_RDONLY;
  if (!readOnly && driveRefusal() != 0) return -1;
  // A save that waits for its flush is what the file holds for the unit; a file opened to be
  // written gets its waiting save in place first.
  if (const std::filesystem::path waiting = waitingContents(host); !waiting.empty()) {
    if (!readOnly) flushWaitingSaves();
    else if ((port.file = openRegular(waiting, "rb"))) return kHandle;
    // (put in place meanwhile: the file holds it)
  }
  if (std::filesystem::exists(host, ec)) {
    port.file = openRegular(host, readOnly ? "rb" : (flags & FS_O_TRUNC) ? "w+b" : "r+b");
  } else if (flags & FS_O_CREAT) {
    makeFoldersFor(host, ec);
    port.file = openRegular(host, "w+b");
  } else if (readOnly && !port.assets.empty() && isAssetPath(rel)) {
    port.file = openRegular(port.assets / rel, "rb");
  }
  return port.file ? kHandle : -1;
}

bool fsNotAFile(const char* unitPath) {
  const std::filesystem::path host = fsHostPath(unitPath);
  struct stat st {};
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool fsIsFolder(const char* unitPath) {
  const std::filesystem::path host = fsHostPath(unitPath);
  struct stat st {};
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int fsClose(int) {
  port.baseDir.clear();
  if (port.file) std::fclose(port.file);
  port.file = nullptr;
  return 0;
}

int fsRead(int, void* buffer, int count) {
  if (!port.file || !buffer || count <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), port.file));
}

int fsWrite(int, const void* buffer, int count) {
  if (!port.file || !buffer || count <= 0) return 0;
  const std::size_t n = std::fwrite(buffer, 1, static_cast<std::size_t>(count), port.file);
  return n == static_cast<std::size_t>(count) ? count : 0;
}

long fsSeek(int, long offset, int origin) {
  if (!port.file) return -1;
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  if (std::fseek(port.file, offset, whence) != 0) return -1;
  return std::ftell(port.file);
}

int fsMakeDir(const char* unitPath) {
  const std::filesystem::path host = fsHostPath(unitPath);
  if (host.empty() || driveRefusal() != 0) return 0;
  std::error_code ec;
  makeFoldersFor(host / "", ec);
  return std::filesystem::is_directory(host, ec) ? 1 : 0;
}

int fsWriteFileAtomic(const char* unitPath, const void* data, std::size_t size, int64_t notBefore) {
  const std::filesystem::path host = fsHostPath(unitPath);
  if (host.empty() || (!data && size > 0)) {
    writeError = EINVAL;
    return 0;
  }
  if (const int refused = driveRefusal()) {
    writeError = refused;
    return 0;
  }
  std::error_code ec;
  makeFoldersFor(host, ec);
  std::filesystem::path temp = host;
  temp += ".tmp";
  const bool sync = fsSyncWrites();
  // With the flushes on the save waits in NAME.tmp for its flush; a flush in progress renames
  // those files, so a save is written while none runs. A save of a file whose earlier save still
  // waits is written beside it first: should it fail, the waiting one stays whole.
  std::unique_lock<std::mutex> flushing;
  std::filesystem::path written = temp;
  // The folder the save is written into, open: the waiting save is put in place in that folder,
  // also when the drive folder is moved away meanwhile (no other file takes its name at the path).
  int folder = AT_FDCWD;
  if (sync) {
    flushing = waitingSavesLock();
    if (!waitingContents(host).empty()) {
      written = host;
      written += ".next.tmp";
    }
    folder = ::open(host.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      writeError = (errno == ENOENT && ec) ? ec.value() : errno;
      return 0;
    }
    temp = temp.filename();
    written = written.filename();
  } else if (!waitingContents(host).empty()) {
    flushWaitingSaves();  // the flushes were turned off since
  }
  const int fd = ::openat(folder, written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A folder that could not be made tells why (a read-only drive), not that it is missing.
    writeError = (errno == ENOENT && ec) ? ec.value() : errno;
    if (folder >= 0) ::close(folder);
    return 0;
  }
  // The first failure is the one that counts: a close or unlink after it keeps its error.
  int error = writeFaultHook ? writeFaultHook(host) : 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!fsWriteAll(fd, bytes, error ? size / 2 : size) && !error) error = errno;
  // A time too early for the caller is raised; where the file system refuses, the system's time
  // stays (the order is then the clock's, which is all there is).
  struct stat st {};
  if (!error && notBefore > 0 && ::fstat(fd, &st) == 0 &&
      st.st_mtim.tv_sec * kNanos + st.st_mtim.tv_nsec < notBefore) {
    const struct timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(notBefore / kNanos), static_cast<long>(notBefore % kNanos)}};
    (void)::futimens(fd, times);
  }
  if (::close(fd) != 0 && !error) error = errno;
  // Without the flushes the save is renamed into place at once (a kill leaves the old file or the
  // new one); with them it waits (see fsSyncDue).
  if (!error && written != temp && ::renameat(folder, written.c_str(), folder, temp.c_str()) != 0) error = errno;
  if (!error && !sync && ::rename(temp.c_str(), host.c_str()) != 0) error = errno;
  if (error) {
    ::unlinkat(folder, written.c_str(), 0);
    if (folder >= 0) ::close(folder);
    writeError = error;
    return 0;
  }
  if (sync) {
    saveWaits(host, folder);
    flushing.unlock();
    if (fsSyncDue()) {
      // Made here, now: the port's thread, woken for the other flushes that were due, is not to
      // make it later with saves that come after this moment.
      fsSyncForget(kWaitingSavesKey);
      flushWaitingSaves();
    } else {
      fsSyncLater(kWaitingSavesKey, flushWaitingSaves);
    }
  }
  return 1;
}

int64_t fsFileTime(const char* unitPath) {
  const std::filesystem::path host = fsHostPath(unitPath);
  struct stat st {};
  if (host.empty()) return -1;
  // A save that waits for its flush was written last.
  const std::filesystem::path waiting = waitingContents(host);
  if ((waiting.empty() || ::stat(waiting.c_str(), &st) != 0) && ::stat(host.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * kNanos + st.st_mtim.tv_nsec;
}

int fsRemoveUnfinishedWrites(const char* unitDir) {
  const std::filesystem::path host = fsHostPath(unitDir);
  std::error_code ec;
  if (host.empty() || !std::filesystem::is_directory(host, ec) || driveRefusal() != 0) return 0;
  // The saves this process made are finished first: only what a process that ended left is removed.
  flushWaitingSaves();
  std::vector<std::filesystem::path> unfinished;
  for (std::filesystem::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".tmp" && it->is_regular_file(ec)) unfinished.push_back(it->path());
  int removed = 0;
  for (const auto& file : unfinished)
    if (std::filesystem::remove(file, ec)) ++removed;
  if (removed && fsSyncWrites()) fsSyncDirectory(host);
  return removed;
}

int fsMakeFoldersFor(const std::filesystem::path& file) {
  std::error_code ec;
  if (onDrive(file)) makeFoldersFor(file, ec);
  else if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  return ec.value();
}

int fsWriteError() { return writeError; }

std::filesystem::path fsSetAside(const char* unitPath) {
  const std::filesystem::path host = fsHostPath(unitPath);
  std::error_code ec;
  if (host.empty() || driveRefusal() != 0) return {};
  // What is set aside is what the unit read: a save that waits is put in place first.
  if (!waitingContents(host).empty()) flushWaitingSaves();
  if (!std::filesystem::exists(host, ec)) return {};
  std::filesystem::path target;
  for (int i = 0; i < 100; ++i) {
    target = host;
    target += i == 0 ? std::string(".bad") : ".bad" + std::to_string(i);
    if (!std::filesystem::exists(target, ec)) break;
  }
  // With a hundred kept already the last one gives way.
  if (::rename(host.c_str(), target.c_str()) != 0) return {};
  fsSyncDirectory(host.parent_path());
  return target;
}

void fsSetMessageHook(FsMessageHook hook) { messageHook = hook; }

void fsSetMessageListener(FsMessageListener l, bool earlier) {
  std::lock_guard<std::mutex> lock(listenerMutex);
  listener = std::move(l);
  if (listener && earlier)
    for (const std::string& line : earlierLines) listener(line);
  earlierLines.clear();
}

void fsMessage(const char* format, ...) {
  if (!format) return;
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string line(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  if (messageHook) {
    messageHook(line.c_str());
  } else {
    // The program that says it (navsim, headless-sim, random-use, ...), as the devices' lines do.
    const char* program = program_invocation_short_name;
    std::fprintf(stderr, "%s: %s\n", program && *program ? program : "navsim", line.c_str());
  }
  std::lock_guard<std::mutex> lock(listenerMutex);
  if (listener) {
    listener(line);
  } else {
    if (earlierLines.size() == kFsEarlierLines) earlierLines.pop_front();
    earlierLines.push_back(std::move(line));
  }
}

void fsSetWriteFaultHook(FsWriteFaultHook hook) { writeFaultHook = hook; }
void fsSetSyncWrites(bool sync) {
  if (!sync) flushWaitingSaves();  // nothing waits while the flushes are off
  syncWrites = sync;
}
bool fsWriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void fsSyncDirectory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsSyncFile(fd);
  ::close(fd);
}

namespace {

std::atomic<uint64_t> syncCount{0};
std::atomic<FsSyncClock> syncClock{nullptr};
constexpr std::chrono::seconds kSyncInterval{1};

std::chrono::steady_clock::time_point syncNow() {
  const FsSyncClock clock = syncClock.load();
  return clock ? clock() : std::chrono::steady_clock::now();
}

// The flushes that wait, and the thread that makes them when they are due. Made once and never
// freed: the thread may still wait while the program's static objects go.
struct SyncState {
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, std::function<void()>> waiting;
  bool flushed = false;  // whether `last` holds the last flushes' time
  std::chrono::steady_clock::time_point last;
  // The flushes that waited when a save found them due: made now by the thread (flushes asked for
  // after that moment wait for the next second).
  std::map<std::string, std::function<void()>> due;
  bool threadRunning = false;
  std::mutex running;  // held while waiting flushes run
};

SyncState* syncState();

// The saves of whole files that wait for their flush, by host path: each one's contents are in
// NAME.tmp, written but not flushed, and NAME still holds the last save that was flushed. The
// flush makes every waiting file's contents durable, then renames them into place in the order
// of their saves, then flushes their folders: a power cut at any moment finds each file's last
// flushed contents or the new ones, whole. Made once and never freed (see SyncState).
struct WaitingSaves {
  std::mutex mutex;     // the list
  std::mutex flushing;  // held by a flush and by a save being written
  struct Save {
    uint64_t order;  // of the file's last save
    int folder;      // the folder its NAME.tmp was written in, open
    bool told = false;  // that it could not be put in place
  };
  std::map<std::string, Save> saves;  // by host path
  uint64_t lastOrder = 0;
};
WaitingSaves* waitingSaves = nullptr;

WaitingSaves& saves() {
  syncState();
  return *waitingSaves;
}

std::filesystem::path temporaryOf(const std::filesystem::path& host) {
  std::filesystem::path temp = host;
  temp += ".tmp";
  return temp;
}

// Makes the flushes that are due (with `all`, every waiting one), one after the other.
void runWaiting(SyncState& s, bool all) {
  std::lock_guard<std::mutex> run(s.running);
  std::map<std::string, std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    due.swap(s.due);
    if (all) {
      due.merge(s.waiting);
      s.waiting.clear();
    }
  }
  for (auto& [key, flush] : due) flush();
}

void syncThread(SyncState* s) {
  std::unique_lock<std::mutex> lock(s->mutex);
  while (!s->waiting.empty() || !s->due.empty()) {
    bool all = false;
    if (s->due.empty()) {
      // On a test's clock the waiting flushes are made when a due save or fsSyncPending asks.
      const auto left = syncClock.load() ? kSyncInterval : s->last + kSyncInterval - syncNow();
      if (left > std::chrono::steady_clock::duration::zero()) {
        // Woken early by a save that is due; after the time left, asks the clock again.
        s->wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(left, kSyncInterval),
                         [s] { return !s->due.empty() || s->waiting.empty(); });
        continue;
      }
      s->last = syncNow();
      s->flushed = true;
      all = true;
    }
    lock.unlock();
    runWaiting(*s, all);
    lock.lock();
  }
  s->threadRunning = false;
}

void flushWaitingSavesLocked(WaitingSaves& w);

// A child of fork() has none of the parent's threads, and a state of its own (the parent's may be
// locked). The waiting saves are put in place before the fork: parent and child then read them
// from the files, and neither puts them in place again nor has its own saves of the same files
// clash with them; the child starts with nothing waiting.
void forkPrepare() {
  waitingSaves->flushing.lock();  // no save is written until the fork is made
  flushWaitingSavesLocked(*waitingSaves);
  syncState()->mutex.lock();
}
void forkParent() {
  syncState()->mutex.unlock();
  waitingSaves->flushing.unlock();
}
SyncState* state = nullptr;
void forkChild() {
  state = new SyncState;
  waitingSaves = new WaitingSaves;
}

SyncState* syncState() {
  static std::once_flag made;
  std::call_once(made, [] {
    state = new SyncState;
    waitingSaves = new WaitingSaves;
    ::pthread_atfork(forkPrepare, forkParent, forkChild);
    // The program's normal end puts every waiting save in place, flushed.
    std::atexit(flushWaitingSaves);
  });
  return state;
}

std::filesystem::path waitingContents(const std::filesystem::path& host) {
  WaitingSaves& w = saves();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.saves.count(host.string()) ? temporaryOf(host) : std::filesystem::path();
}

std::unique_lock<std::mutex> waitingSavesLock() { return std::unique_lock<std::mutex>(saves().flushing); }

void saveWaits(const std::filesystem::path& host, int folder) {
  WaitingSaves& w = saves();
  std::lock_guard<std::mutex> lock(w.mutex);
  auto [it, added] = w.saves.try_emplace(host.string(), WaitingSaves::Save{0, folder});
  if (!added) {
    ::close(it->second.folder);
    it->second.folder = folder;
  }
  it->second.order = ++w.lastOrder;
}

void flushWaitingSavesLocked(WaitingSaves& w) {
  struct Waiting {
    uint64_t order;
    std::filesystem::path host;
    int folder;
    bool told;
    int error = 0;  // why it is not in place
  };
  std::vector<Waiting> waiting;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    for (const auto& [host, save] : w.saves) waiting.push_back({save.order, host, save.folder, save.told});
  }
  if (waiting.empty()) return;
  std::sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) { return a.order < b.order; });
  // The contents first: no rename reaches the disk before the contents it puts in place. Contents
  // that could not be flushed are not put in place (a power cut could leave them torn): the file
  // keeps its last flushed save, the new one waits for the next flush, and the unit reads it
  // meanwhile. So does a save whose rename fails (the drive turned read-only, a folder in the
  // file's place); one whose NAME.tmp is gone (removed with its folder) is dropped.
  for (Waiting& s : waiting) {
    const std::filesystem::path temp = temporaryOf(s.host.filename());
    const int fd = ::openat(s.folder, temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !fsSyncFile(fd)) s.error = errno;
    if (fd >= 0) ::close(fd);
    if (!s.error && ::renameat(s.folder, temp.c_str(), s.folder, s.host.filename().c_str()) != 0) s.error = errno;
  }
  std::vector<std::pair<dev_t, ino_t>> flushedFolders;
  for (const Waiting& s : waiting) {
    if (s.error && !s.told)
      fsMessage("%s could not be put in place: %s", s.host.c_str(), std::strerror(s.error));
    const bool keep = s.error != 0 && s.error != ENOENT;
    if (!keep) {
      struct stat st {};
      if (::fstat(s.folder, &st) == 0 &&
          std::find(flushedFolders.begin(), flushedFolders.end(), std::make_pair(st.st_dev, st.st_ino)) ==
              flushedFolders.end()) {
        flushedFolders.emplace_back(st.st_dev, st.st_ino);
        (void)fsSyncFile(s.folder);
      }
    }
    std::lock_guard<std::mutex> lock(w.mutex);
    auto it = w.saves.find(s.host.string());
    if (it == w.saves.end() || it->second.folder != s.folder) continue;  // (not while the flush runs)
    if (keep) {
      it->second.told = true;  // tried again by the next flush a save or the power-down asks for
    } else {
      // Read from the file itself from now on.
      ::close(s.folder);
      w.saves.erase(it);
    }
  }
}

void flushWaitingSaves() {
  WaitingSaves& w = saves();
  std::lock_guard<std::mutex> flushing(w.flushing);
  flushWaitingSavesLocked(w);
}

}  // namespace

bool fsSyncFile(int fd) {
  ++syncCount;
  return ::fsync(fd) == 0;
}

uint64_t fsSyncCount() { return syncCount.load(); }

void fsSetSyncClock(FsSyncClock clock) {
  syncClock.store(clock);
  SyncState& s = *syncState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.flushed = false;
  s.wake.notify_all();
}

bool fsSyncDue() {
  if (!fsSyncWrites()) return false;
  SyncState& s = *syncState();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto t = syncNow();
  if (s.flushed && t - s.last < kSyncInterval) return false;
  s.flushed = true;
  s.last = t;
  if (!s.waiting.empty()) {
    s.due.merge(s.waiting);
    s.waiting.clear();
    s.wake.notify_all();
  }
  return true;
}

void fsSyncLater(const std::string& key, std::function<void()> flush) {
  if (!fsSyncWrites() || !flush) return;
  SyncState& s = *syncState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.waiting[key] = std::move(flush);
  if (!s.flushed) {
    s.flushed = true;
    s.last = syncNow();
  }
  if (!s.threadRunning) {
    s.threadRunning = true;  // (a thread that ends waits for nothing, holding no flush)
    std::thread(syncThread, &s).detach();
  }
}

void fsSyncForget(const std::string& key) {
  SyncState& s = *syncState();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.waiting.erase(key);
    s.due.erase(key);
    s.wake.notify_all();
  }
  // A flush of it that the thread took already ends first.
  std::lock_guard<std::mutex> run(s.running);
}

void fsSyncPending() {
  SyncState& s = *syncState();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.waiting.empty()) {
      s.flushed = true;
      s.last = syncNow();
    }
  }
  // Also waits for flushes the thread took already.
  runWaiting(s, true);
  flushWaitingSaves();  // and tries again the saves an earlier flush could not put in place
}

std::size_t fsSyncWaiting() {
  SyncState& s = *syncState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.waiting.size() + s.due.size();
}

bool fsSyncWrites() {
  static const bool testRun = [] {
    // Set to 1 (as the test presets do); unset, empty or 0 leaves the flushes on.
    const char* v = std::getenv("NAVSIM_TEST_NO_SYNC");
    return v != nullptr && std::string_view(v) == "1";
  }();
  return syncWrites && !testRun;
}

void fsReset() {
  flushWaitingSaves();
  if (port.file) std::fclose(port.file);
  port.file = nullptr;
  port.baseDir.clear();
}

}  // namespace rt
