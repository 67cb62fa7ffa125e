// The user waypoint database: the pilot's own waypoints in a fixed table of 500 slots, stored as
// the record of "C:\USER\WAYPNT" in the user-file store and addressed by DbKeys like database
// records, so that the record readers (GetWptIdentPos, GenUnpk) and the nearest search handle
// them without a special case.
//
// The table lives at the start of the user waypoint block (rt::dbUserWaypointBlock): the 500
// packed slots, then the key index, an array of 500 u32 DbKeys sorted with the used slots first
// in identifier order and then the free slots in slot order. The first 4 x count bytes of the
// index are the user category of the identifier index. Slot i has the key
// kUserKeyBase + 27 i: stable while the program runs and the same on every host, never a
// database key (the image always lies below kUserKeyBase).
//
// A change is stored whole after every store, update and delete, and can be offered to a
// cross-linked second unit as a UwptSync signal to the cross-link process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/db_format.h"
#include "runtime/signal_ids.h"

namespace db {

// ---------------------------------------------------------------- the packed slot
constexpr uint32_t kUserSlots = 500;
constexpr uint32_t kUserWptRecBytes = 27;
constexpr uint32_t kUserDbFileBytes = kUserSlots * kUserWptRecBytes;  // 13500: the stored record

// Layout of a slot (bytes 0-9 are the record header).
constexpr uint32_t kUwrClassAt = 0;     // u16 0xFFFF in a used slot, 0 in a free one
constexpr uint32_t kUwrTypeLenAt = 2;   // type 30 / 31 in bits 11-15, length 17 in bits 0-10
constexpr uint32_t kUwrLatAt = 4;       // 24 bits: Semicircles >> 8
constexpr uint32_t kUwrLonAt = 7;
constexpr uint32_t kUwrIdentAt = 10;    // char[5], not terminated
constexpr uint32_t kUwrIdentBytes = 5;
constexpr uint32_t kUwrElevAt = 15;     // u16 bit 0 in use, bits 1-15 elevation in feet + 1000
constexpr uint32_t kUwrFreqAt = 17;     // u16 bits 0-11 COM code (kHz - 118000) / 5 + 200
constexpr uint32_t kUwrRunwayAt = 19;   // u16 bits 2-15 runway length in feet
constexpr uint32_t kUwrCommentAt = 21;  // char[6], not terminated
constexpr uint32_t kUwrCommentBytes = 6;
constexpr uint32_t kUwrLength = 17;     // the header's length field

struct UserWptRec {
  uint8_t bytes[kUserWptRecBytes] = {};
};

// ---------------------------------------------------------------- the text form of the pages
// Every text NUL-terminated; 84 bytes laid out as the pages expect.
struct UserWptText {
  int32_t lat = 0;        // Semicircles
  int32_t lon = 0;
  char latText[20] = {};  // position texts (LatLonToText)
  char lonText[20] = {};
  char ident[7] = {};     // '#' and the identifier, blank-padded to 6 characters
  char comment[7] = {};
  char freq[8] = {};      // "%6.3f" MHz
  char elev[7] = {};      // feet, "%-d"
  char runway[7] = {};    // feet, "%-d"
};
static_assert(sizeof(UserWptText) == 84, "UserWptText is 84 bytes");

// ---------------------------------------------------------------- block layout and keys
constexpr uint32_t kUserSlotsAt = 0;                                          // in the block
constexpr uint32_t kUserIndexAt = kUserSlotsAt + kUserDbFileBytes;            // 500 x u32
constexpr uint32_t kUserDbBlockBytes = kUserIndexAt + kUserSlots * 4;         // 15500 used
constexpr DbKey UserSlotKey(uint32_t slot) { return kUserKeyBase + kUserSlotsAt + slot * kUserWptRecBytes; }
constexpr DbKey kUserIndexKey = kUserKeyBase + kUserIndexAt;
// True when the key addresses a slot: *slot its number. *slot and *remainder are set in any case
// (the signed difference from slot 0 divided by 27, and its remainder), for the console line.
bool UserKeySlot(DbKey key, int32_t* slot, int32_t* remainder = nullptr);

// ---------------------------------------------------------------- status codes
enum UserDbStatus : int {
  USERDB_EXISTS = 0,    // the identifier already belongs to a waypoint (its key is returned)
  USERDB_FULL = 1,      // the table is full (or not loaded)
  USERDB_BAD_KEY = 2,   // the key addresses no slot
  USERDB_STORED = 3,
};

// ---------------------------------------------------------------- operations
// Loads the table from the store (reinit 0) or initialises it; keeps the user category of the
// identifier index current. Without a user waypoint block (before the database start-up) nothing
// is loaded.
void UserDbLoad(int reinit);
// Loads the table from a stored record held in memory (kUserDbFileBytes bytes): every slot that
// is not a proper used one (type 30 with the in-use bit and an identifier of printable
// characters, which the identifier search can find) is reset as free, so that free slots keep
// slot order. False without a block.
bool UserDbLoadRecord(const uint8_t* record);
// Resets all 500 slots as free, writes the file, console line "User db is reinitialized \r\n".
void UserDbReinit();

int UserWptStore(const UserWptText* text, DbKey* pKey, int replace);
int UserWptUpdate(const UserWptText* text, DbKey* pKey, int replace);
// Frees the slot of *pKey. A key that addresses no slot writes "Invalid User DB key I%d  M%d\r\n"
// to the console; a slot that is already free is left as it is. Either way nothing changes.
void UserWptDelete(const DbKey* pKey);
// *pKey = the key of the waypoint named by the text's identifier, or 0.
void UserWptFind(const UserWptText* text, DbKey* pKey);
// The text of the next new waypoint ('#', 'U' and its slot number in 4 digits): 3, or 1 when full.
int UserWptDefault(UserWptText* text);
// Unpacks the slot at *pKey; a slot that is not used gives placeholders unless force is set.
void UserWptToText(const DbKey* pKey, UserWptText* text, int force);
// Unpacks a record held in memory as a used one.
void UserWptRecToText(const UserWptRec* rec, UserWptText* text);
// Packs a text into rec; the kept bits (frequency word bits 12-15, runway word bits 0-1) stay.
void UserWptPack(const UserWptText* text, UserWptRec* rec);

bool UserDbIsEmpty();        // count 0 or not loaded
uint32_t UserDbFreeCount();  // 500 - count
uint32_t UserDbCount();
bool UserDbLoaded();

// The record of a slot (false, rec zeroed, when the key addresses no slot or there is no block).
bool UserWptGetRec(DbKey key, UserWptRec* rec);
// True for a used slot: type 30 with the in-use bit.
bool UserWptRecUsed(const UserWptRec* rec);
// A record as received from another unit: used, and an identifier of printable characters.
bool UserWptRecAcceptable(const UserWptRec* rec);
// The key stored at index position i (0 beyond the table).
DbKey UserDbIndexKey(uint32_t i);

// ---------------------------------------------------------------- cross-link messages
constexpr uint32_t kSigUwptAdd = 269;     // from the cross-link process: add or replace
constexpr uint32_t kSigUwptDelete = 270;  // from the cross-link process: delete
constexpr uint32_t kUwptSyncBytes = 41;   // header, u32 operation at 10, the record at 14
constexpr uint32_t kUwptSyncOpAt = 10;
constexpr uint32_t kUwptSyncRecAt = 14;
enum UwptSyncOp : uint32_t { UWPT_SYNC_ADD = 0, UWPT_SYNC_DELETE = 1 };

// Sends UwptSync (operation, record) to the cross-link process.
void UwptSyncSend(uint32_t op, const UserWptRec* rec);
// Reads a UwptSync-shaped message of `size` bytes (signal header included): false when it is too
// short to hold the record.
bool UwptSyncRead(const uint8_t* msg, std::size_t size, uint32_t* op, UserWptRec* rec);

// Power-on state: nothing loaded (the block belongs to the database mapping).
void UserDbReset();

}  // namespace db
