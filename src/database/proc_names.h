// Procedure names: approach display names from the approach identifier (type, navaid, runway,
// suffix letter, overlay flags), the one-line name of a stored procedure reference, and the
// approach service level.
#pragma once

#include <cstdint>

#include "database/procs.h"
#include "database/records.h"

namespace db {

// Approach name longest kept by ApprNameOf / GetApprName.
constexpr uint32_t kApprNameMax = 16;

// Display name of an approach record copy (at least its 9 head bytes) under a navaid filter.
// split clear: the runway text is appended to the name; split set: it goes to runwayOut (at most 3
// characters and a NUL; runwayOut may be null then nothing is written). False, out untouched, when
// the approach has no name under this filter. out holds 30 bytes.
bool BuildApprName(const uint8_t* rec, uint8_t filter, char* out, char* runwayOut, uint8_t split);
// The name of a 4-byte approach identifier (record bytes 0, 1, 2 and 7), cut to 16 characters;
// an empty text when none can be built. True when a name was built. out holds 17 bytes.
bool ApprNameOf(uint8_t filter, const uint8_t ident[4], char* out, char* runwayOut, uint8_t split);
// ApprNameOf with the runway appended (e.g. "ILS 09L", "ILS(GPS) 09L", "VOR-A").
bool GetApprName(uint8_t filter, const uint8_t ident[4], char* out);
// ApprNameOf with the runway given separately (runwayOut holds 4 bytes).
bool GetApprNameAlt(uint8_t filter, const uint8_t ident[4], char* out, char* runwayOut);
// The 4-byte identifier of an approach record copy and a terminator (out holds 5 bytes).
void ApprIdOf(const uint8_t* rec, char* out);

// The one-line name of a reference, parts separated by '|': approach "name|trans", departure
// "runway|NAME.TRANS", arrival "TRANS.NAME|runway" (runway without "RW", "ALL" when empty).
// False, out not written, when an approach name cannot be built. out holds 40 bytes.
bool GetProcName(ProcRef ref, char* out);

// Service level of approach list entry idx: 0, 1 or 3.
uint8_t ApprServiceLevel(uint8_t idx);
// True for provider codes 0 and 15.
bool ApprProviderOk(uint8_t code);
// The record's identifier text (out holds 7 bytes).
void PrintWptRecIdent(WptRec rec, char* out);

}  // namespace db
