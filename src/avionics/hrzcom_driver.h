// The cross-link to a second unit on the serial channel "HRZCOM": the message format, one send
// operation per message, the receive path (a device callback that queues every byte and the task
// "hrzcom" that collects frames, checks their sums and dispatches them), and the common data item
// 18 HRZComData that the receive side publishes.
//
// A message on the wire: '*', two id letters, the fields of the id (fixed length n counted from
// the first id letter), two upper-case hex digits of the 8-bit sum of every byte before them
// ('*' included), CR: n + 4 bytes. Transponder text frames relayed from the other unit travel on
// the same channel with '#' in place of '*' and end at their CR.
//
// In the unit no driver stands behind "HRZCOM": HrzComInit then answers 0 and the cross-link
// process stops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/userdb.h"
#include "runtime/altitude_data.h"
#include "runtime/queue_ids.h"
#include "runtime/sdl.h"

namespace avionics {

using rt::kHrzComQueue;
constexpr uint32_t kHrzComTaskId = 110;
constexpr uint32_t kHrzComTaskPriority = 20;
constexpr size_t kHrzComRxBytes = 420;
// The most received bytes kept beyond the receive queue's 1024 while the receive task is behind:
// more than a pseudo-terminal pair holds for a reader that stopped (about 20 KB each way).
constexpr size_t kHrzComSpillBytes = 64 * 1024;
constexpr size_t kHrzComPlanBytes = 5600;  // one PlanRecord
constexpr size_t kHrzComChunkBytes = 400;
constexpr uint8_t kHrzComChunks = 14;
constexpr size_t kHrzComCommentBytes = 42;
constexpr size_t kHrzComPlanTableBytes = 270;  // 54 x (u8 present, u32 CRC)
constexpr uint32_t kHrzComItemTimeoutMs = 5000;

// ---------------------------------------------------------------- HRZComData (item 18)
struct HRZComData : rt::ByteRecord<49> {
  enum : uint32_t {
    kOwnSerial = 0,         // char[10]
    kOtherSerial = 10,      // char[10] from the other unit's last heartbeat
    kSerialOrder = 20,      // u32: 0 own lower, 1 equal, 2 own higher
    kOtherPresAltFt = 24,   // f32
    kOtherPresAltM = 28,    // f32
    kOtherBaroAltFt = 32,   // f32
    kOtherBaroAltM = 36,    // f32
    kOtherAltSource = 40,   // u8: 'A' 1, 'E' 2, 'X' 3, other 4
    kOtherBaro = 41,        // f32 inHg, 29.92 at start
    kOtherBaroSource = 45,  // u32: 'P' 0, 'S' 1, 'C' 2, 'X' 3, other 4
  };
};

// ---------------------------------------------------------------- messages
// Message length n of an id (first letter, second letter; for "GT"/"GR" the byte after the id).
// 0 for an id that has no length, and for a "GT"/"GR" length byte too small to carry a frame.
uint32_t HrzComMsgLength(uint8_t first, uint8_t second, uint8_t lengthByte);
// The 8-bit sum of `count` bytes.
uint8_t HrzComSum(const uint8_t* bytes, size_t count);

// Heartbeat sub-codes of "WP" and kinds of "FP".
enum HrzWpCode : uint32_t {
  WP_ADD = 0, WP_DELETE = 1, WP_STAMP = 2, WP_SYNC = 3,
  WP_BULK_START = 100, WP_BULK_NEXT = 101, WP_BULK_AGAIN = 102,
};
enum HrzFpKind : uint32_t {
  FP_KIND_DATA = 0, FP_KIND_DELETE = 1, FP_KIND_COMMENT = 2, FP_KIND_STAMP = 3, FP_KIND_TABLE = 4,
  FP_KIND_REQUEST = 5,
};

// The chunk field of an "FP" kind 3 (stamps) that answers the other unit's stamps; 0 in an offer.
constexpr uint8_t kHrzStampsAnswer = 1;

constexpr uint32_t kHrzWpSignalBytes = 41;

// A plan record with neither origin nor destination: an empty plan.
bool HrzComPlanEmpty(const uint8_t* record);

// ---------------------------------------------------------------- driver
// Opens the channel: reads the serial number and the cross-link status (the own status until the
// first heartbeat goes out), creates the queue, registers item 18, opens "HRZCOM", creates the
// receive task, publishes item 18 once and clears the hold. 1 when the channel is open, 0 when
// the device failed to open.
int HrzComInit();

// Sends: each builds its message and writes it (n + 4 bytes) on the channel.
int HrzComSendMsg(uint8_t* buffer, uint32_t n);  // bytes 1..n of buffer: id and fields
void HrzComSendHB(uint8_t b14, uint8_t b15, uint8_t b16, uint8_t b17, uint8_t b18, uint8_t b19, uint8_t b20,
                  uint8_t b21);
void HrzComSendAL(float pressureAltFt, float baroAltFt, uint8_t source);
void HrzComSendBC(float baro, uint32_t source);
// Sub-codes 0..3 send `entry`; 100, 101, 102 walk the user waypoint table. 1 when a bulk
// transfer has no waypoint left (nothing sent), else 0.
int HrzComSendWP(uint32_t stamp, uint32_t code, const db::UserWptRec* entry);
void HrzComSendAK();
// Kinds 0, 1 and 3. For kind 0: 1 (nothing sent) when the chunk lies past the record.
int HrzComSendFP(uint32_t stamp, uint32_t kind, uint8_t flight, uint8_t chunk);
void HrzComSendPlanComment(uint8_t flight, const char* text);
void HrzComSendPlanTable(const uint8_t* table);
// Raw bytes, unchanged, while the channel is open (the transponder's relayed frames).
void HrzComWrite(const uint8_t* buffer, size_t length);

// Receive path. The callback posts each byte to the receive queue; what finds it full waits, in
// order, in a spill of kHrzComSpillBytes (past that the bytes are dropped, reported once), and
// later bytes join them there until the task has taken them all.
int HrzComRxCallback(const uint8_t* bytes, int count, int unused);
void HrzComRxTask();
// The next byte for the receive task without waiting: from the queue, else from the spill.
// False when neither holds one.
bool HrzComRxNext(uint8_t* byte);
// One byte as the task takes it: collects, and dispatches every complete correct frame (also
// those found again in the bytes of a broken one).
void HrzComRxDispatchByte(uint8_t byte);
// Adds a byte to the frame being collected: 1 when it completes a frame whose sum holds (the
// frame stays for the dispatcher), else 0. A broken frame (cut short, garbled, of no known id,
// or with a wrong sum) is dropped from its start byte only: the bytes after it are looked at
// again for the next start byte (HrzComRxReplay), so one broken frame costs no other frame.
int HrzComRxByte(uint8_t byte);
// Takes bytes kept back from a broken frame until one completes a frame (1, the frame stays for
// the dispatcher) or none is left (0).
int HrzComRxReplay();
// True while bytes of a broken frame wait to be looked at again.
bool HrzComRxPending();
// Acts on the complete frame in the receive buffer, then clears it.
void HrzComDispatch();

// The pilot switched the cross-link status here: the other unit's heartbeats that do not carry it
// (sent before that unit saw the change) do not take it back, until one carries it or several
// have come without it (HrzComStatusPending true meanwhile).
void HrzComOwnStatus(uint8_t status);
bool HrzComStatusPending();

// Library plans the pilot stores or deletes while the other unit's library comes in: the place is
// marked (HrzComLocalChange), and the other unit's plans do not cost the change. A plan for a
// marked place moves the plan stored there to a free place (marked in its stead); a deletion for
// it leaves the stored plan; a plan coming for a place deleted here ends the mark. Once the
// transfer is done the cross-link process takes the marks (HrzComTakeLocalChanges: bit = flight)
// and sends each change as the library is then.
void HrzComLocalChange(uint8_t flight);
uint64_t HrzComTakeLocalChanges();
// The marks as they are, left in place.
uint64_t HrzComLocalChanges();

// The stamp of the Active plan this unit holds: the time of the pilot's last change of it here
// (set by the cross-link process), or of the other unit's change taken with its plan. With X-Link
// on, a plan (or a clear) of the other unit's from an older change does not take the place of
// this one's, which goes to the other unit again. 0 lets the next plan of the other unit's in
// whatever its stamp (its plan chosen at link-up).
// `saveNow` false: a change of the plan made here, whose time is written with the plan when the
// plan's own save comes (after its delay, under the plans' lock), not ahead of it.
void HrzComSetActiveStamp(uint32_t stamp, bool saveNow = true);
uint32_t HrzComActiveStamp();

// The library plan the pilot changed here, now going to the other unit (sent under the own change's
// stamp until its last chunk is answered), or none (any other flight): the other unit's plan for
// the same place coming meanwhile was made without this one, and both are kept (see onPlanData).
void HrzComLivePlan(uint8_t flight);

// The driver's published record, and the number of correct frames received since start (the
// cross-link process watches it for the loss of the link).
const HRZComData& HrzComData();
uint32_t HrzComFramesReceived();

// The other unit's Active plan kept while the user waypoints it names are due (HrzComWptsDue):
// whether one is kept, and applying it once they are here (it stays kept while a page changes the
// Active plan).
bool HrzComHasKeptActive();
void HrzComApplyKeptActive();
// The link is lost: a kept plan goes nowhere (the next link-up offers the Active plans anew).
void HrzComDropKeptActive();

// Power-on state.
void HrzComReset();

}  // namespace avionics
