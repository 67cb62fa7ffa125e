// A serial link of the host for the two map outputs: one object per output. open() first tries
// the stand-in of the pipe "zrhrz" (a Unix-domain socket in the user's runtime directory, used
// when another program listens on it), so that a program on the same host can take the data
// without a cable; otherwise it opens the serial device raw with the link's settings (no flow
// control), and its owner may move it to the pipe later (switchToPipe). Reads return at once with what is there; on the pipe they wait a short time-out
// for the peer's answer, so that a silent peer cannot stall the writer.
//
// The pipe is only for the user the unit runs as: its folder must be a real folder of that user's
// that nobody else may enter, read or write, and the program listening on it must run as that
// user. Otherwise the pipe is not used (nothing is sent to it or taken from it), the link takes
// the port, and pipeRefusal() says why.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace rt {

// The line speed of a baud rate (300 to 115200); 0 for a rate the line cannot take.
speed_t SerialSpeed(uint32_t baud);

// Why the folder `dir` may not hold a socket of the user `uid`: empty when it may, that is when it
// is a folder (not a symbolic link to one, also when named with a trailing "/" or "/."), belongs
// to `uid`, and gives nobody else any access. Else a phrase that completes "<dir> ...", e.g.
// "belongs to user 1001". With `create`, a missing folder is made first, with mode 0700; without
// it, a missing one is "does not exist".
std::string SocketFolderProblem(const std::string& dir, uid_t uid, bool create);

// The user of the program on the other end of the connected Unix-domain socket `fd` (the one that
// listened, as it was when it did); false when the system does not say.
bool SocketPeerUser(int fd, uid_t* uid);

class HostSerialLink {
 public:
  static constexpr uint32_t kAccessRead = 1;
  static constexpr uint32_t kAccessReadWrite = 3;
  static constexpr uint8_t kParityNone = 0, kParityOdd = 1, kParityEven = 2;
  static constexpr uint8_t kStopOne = 0, kStopOneHalf = 1, kStopTwo = 2;
  // The first serial port of the host, the link's port when none is given.
  static constexpr const char* kDefaultPort = "/dev/ttyS0";
  static constexpr int kDefaultReadTimeoutMs = 100;
  static constexpr int kDefaultWriteTimeoutMs = 500;

  // The default port at 9600 baud, 8 data bits, no parity, one stop bit, read access.
  HostSerialLink();
  HostSerialLink(uint32_t baud, std::string port, uint8_t dataBits, uint8_t parity, uint8_t stopBits,
                 uint32_t access);
  virtual ~HostSerialLink();
  HostSerialLink(const HostSerialLink&) = delete;
  HostSerialLink& operator=(const HostSerialLink&) = delete;

  // Opens the pipe or, when no program listens there, the port. The input queue size is the
  // size the unit asked for; the host's drivers keep their own buffers. True when open.
  virtual bool open(uint32_t inputQueueSize);
  // -1 when not open; else the number of bytes read (0 when none is there), or -errno on failure.
  virtual int read(void* buffer, uint32_t count);
  // As read; a byte read from the pipe also marks the link ready for the next write.
  virtual int readAndMark(void* buffer, uint32_t count);
  // 0 when not open or when the bytes could not all be handed over in the write time-out; 1 when
  // written. A write on the pipe clears the ready-to-write mark.
  virtual int write(const void* buffer, uint32_t count);
  // Without any wait, for a writer on a thread of its own: hands over what the driver takes now
  // and returns that many bytes (0 when it is full), or -1 when the link is lost (the peer hung
  // up, the device went away) and is now closed.
  int sendNow(const void* buffer, uint32_t count);
  // Without any wait: the bytes there now (0 when none), or -1 when the link is lost (the pipe's
  // peer closed, the device hung up or went away) and is now closed.
  int receiveNow(void* buffer, uint32_t count);
  void close();
  // While open on the port: when a program now listens on the pipe, closes the port and takes the
  // pipe. True when it did.
  bool switchToPipe();
  // Bytes waiting to be read; 0 when not open or not known.
  uint32_t bytesWaiting() const;

  bool isOpen() const { return open_ != 0; }
  bool isPipe() const { return pipe_ != 0; }
  bool readyToWrite() const { return readyToWrite_ != 0; }
  uint32_t lastCount() const { return count_; }
  const std::string& port() const { return port_; }
  int handle() const { return handle_; }

  // Whether the port's device, just opened (`fd`), may be taken: called before anything of its
  // line is touched, so that a device the link may not take (one another holder has) keeps its
  // settings, its exclusive use and the bytes on their way. False: the port does not open.
  using PortCheck = std::function<bool(int fd)>;
  void setPortCheck(PortCheck check) { portCheck_ = std::move(check); }

  // Where the pipe is looked for (defaultPipePath() unless set before open()).
  void setPipePath(std::string path) { pipePath_ = std::move(path); }
  const std::string& pipePath() const { return pipePath_; }
  // How long a read on the pipe waits for the first byte, and how long a write may wait for
  // room in the driver (milliseconds).
  void setTimeouts(int readTimeoutMs, int writeTimeoutMs);

  // The user the pipe's folder and the program on it must belong to: the unit's (effective)
  // user unless set (tests).
  void setPipeUser(uid_t uid) { pipeUser_ = uid; }
  uid_t pipeUser() const { return pipeUser_; }
  // How the user of the program on the pipe is found (SocketPeerUser unless set; tests).
  using PeerUserFunction = bool (*)(int fd, uid_t* uid);
  void setPeerUserFunction(PeerUserFunction f) { peerUser_ = f; }
  // Why the last try of the pipe did not take it although it may be there: its folder is not
  // this user's alone, or the program on it is another user's. Empty when the pipe opened, or
  // nothing listens there, or its folder does not exist.
  const std::string& pipeRefusal() const { return pipeRefusal_; }

  // "zrhrz" in $XDG_RUNTIME_DIR, else (unset, empty or not an absolute path) in
  // fallbackPipeFolder().
  static std::string defaultPipePath();
  // /tmp/navsim-<uid>: the folder the link makes (mode 0700) when it is the pipe's folder and
  // missing.
  static std::string fallbackPipeFolder();
  // The folder that holds fallbackPipeFolder() in place of /tmp, process-wide; empty: /tmp again.
  // For tests, whose folders stay below the build tree.
  static void setFallbackPipeBase(std::string base);

 private:
  bool openPipe();
  bool openPort();
  int readBytes(void* buffer, uint32_t count);

  std::string port_;
  uint32_t baud_;
  int handle_ = -1;
  uint32_t open_ = 0;
  uint32_t count_ = 0;
  uint8_t dataBits_;
  uint8_t parity_;
  uint8_t stopBits_;
  uint32_t access_;
  uint32_t readyToWrite_ = 1;
  uint32_t pipe_ = 0;
  std::string pipePath_;
  uid_t pipeUser_;
  PeerUserFunction peerUser_ = SocketPeerUser;
  PortCheck portCheck_;
  std::string pipeRefusal_;
  int readTimeoutMs_ = kDefaultReadTimeoutMs;
  int writeTimeoutMs_ = kDefaultWriteTimeoutMs;
};

}  // namespace rt
