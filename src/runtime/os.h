// The firmware's kernel interface: tasks, message queues, partition pools and semaphores
// addressed by small numbers, a millisecond tick and a sleep. Queues and pools keep the kernel's
// own control-block logic; blocking is real: a receive that asks to wait blocks the calling task
// on the scheduler until a message arrives or the time-out passes, and a send yields the
// processor afterwards, as on the unit.
//
// Queue messages are words of the host's pointer size, so a one-word message carries a signal's
// address on a 64-bit host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

using QWord = uintptr_t;
using Status = int32_t;

// Status codes.
constexpr Status OS_SUCCESS = 0;
constexpr Status OS_INVALID_MEMORY = -11;   // no start address for a pool
constexpr Status OS_INVALID_POINTER = -15;  // null out-pointer / not an allocated partition
constexpr Status OS_INVALID_POOL = -16;     // null, not a pool, or already created
constexpr Status OS_INVALID_QUEUE = -19;    // null, not a queue, or never created
constexpr Status OS_INVALID_SIZE = -22;
constexpr Status OS_INVALID_SUSPEND = -24;
constexpr Status OS_NO_PARTITION = -34;
constexpr Status OS_QUEUE_EMPTY = -45;
constexpr Status OS_QUEUE_FULL = -46;
constexpr Status OS_TIMEOUT = -50;          // a wait with a time-out ran out
constexpr Status OS_INVALID_ARGUMENT = -60; // a queue id or message size outside the tables

// Kernel constants.
constexpr uint32_t OS_FIFO = 6;
constexpr uint32_t OS_PRIORITY = 11;
constexpr uint32_t OS_FIXED_SIZE = 7;
constexpr uint32_t OS_VARIABLE_SIZE = 13;
constexpr int32_t OS_SUSPEND = -1;   // wait for ever
constexpr int32_t OS_NO_SUSPEND = 0;

constexpr int kMaxQueueId = 255;  // queue ids 0..255
constexpr int kMaxTaskId = 255;   // task ids 0..255

constexpr uint32_t kQueueIdWord = 0x51554555;  // 'QUEU'
constexpr uint32_t kPoolIdWord = 0x50415254;   // 'PART'

// ---------------------------------------------------------------- circular lists
struct ListNode {
  ListNode* previous = nullptr;
  ListNode* next = nullptr;
  uint8_t priority = 0;
};
// Inserts at the end (as the head's predecessor).
void csPlaceOnList(ListNode** head, ListNode* node);
// Inserts before the first node with a larger priority number; equal priorities keep arrival
// order; a node with a smaller number than the head becomes the head.
void csPriorityPlaceOnList(ListNode** head, ListNode* node);
void csRemoveFromList(ListNode** head, ListNode* node);

// ---------------------------------------------------------------- tasks and time
struct TaskControlBlock {
  uint32_t id = 0;  // task id, for diagnostics
};
TaskControlBlock* osTaskControlBlock(uint32_t taskId);  // nullptr outside 0..kMaxTaskId

Status osTaskCreate(const char* name, void (*entry)(), uint32_t taskId, uint32_t priority);
Status osTaskSuspend(uint32_t taskId);
// Sleeps ticks + 1 milliseconds (0 still gives the processor up for 1 ms).
void osSleep(uint32_t ticks);
// Milliseconds since power-on; wraps after 49.7 days. Compare ticks with tickBefore().
uint32_t osTicks();
// True when tick a lies before tick b (modulo 2^32; valid for spans under 24.8 days).
inline bool tickBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// ---------------------------------------------------------------- queues
struct QueueInfo {
  char name[9];          // NUL-terminated copy of the 8-character name
  uint32_t sizeWords;    // ring size
  uint32_t freeWords;
  uint32_t waiting;      // messages waiting
  uint32_t messageType;  // OS_FIXED_SIZE / OS_VARIABLE_SIZE
  uint32_t messageSize;  // words (fixed) or maximum words (variable)
  uint32_t suspendType;  // OS_FIFO / OS_PRIORITY
  uint32_t suspendedTasks;
  uint32_t highWater;    // most messages ever waiting
  uint32_t sends;        // number of sends
};

// Creates queue `queueId` with room for `entries` words.
Status osQueueCreate(const char* name, uint32_t queueId, uint32_t entries, uint32_t messageType,
                     uint32_t messageSize, uint32_t suspendType);
// Sends `sizeWords` words. suspension: OS_NO_SUSPEND, OS_SUSPEND or a time-out in ticks (wait for
// room). A queue that was never created gives OS_INVALID_QUEUE and keeps nothing.
Status osQueueSend(uint32_t queueId, const QWord* message, uint32_t sizeWords, int32_t suspension);
// Receives one message into `buffer` (room for `sizeWords` words); `actualWords` may be null.
// suspension: OS_NO_SUSPEND (OS_QUEUE_EMPTY when empty), OS_SUSPEND, or a time-out in ticks
// (OS_TIMEOUT when it runs out). Only a task can wait; from elsewhere a wait acts as no wait.
Status osQueueReceive(uint32_t queueId, uint32_t sizeWords, QWord* buffer, int32_t suspension,
                      uint32_t* actualWords = nullptr);
// Like osQueueReceive with a wait, but until an absolute scheduler time (milliseconds of the
// scheduler's clock); used by services that wait for a message or their next deadline.
Status osQueueReceiveUntil(uint32_t queueId, uint32_t sizeWords, QWord* buffer,
                           uint64_t deadlineMs, uint32_t* actualWords = nullptr);
// Name (at least 9 bytes, may be null) and number of messages waiting (may be null);
// OS_INVALID_QUEUE for a queue not created.
Status osQueueInfo(char* nameOut, uint32_t queueId, uint32_t* waitingOut);
Status osQueueDetails(uint32_t queueId, QueueInfo* out);
// Takes every waiting message out (one call of `drop` per message, first word and size) without
// waking anyone; used when the unit shuts down to free what the queues still hold.
void osQueueDrain(uint32_t queueId, void (*drop)(const QWord* message, uint32_t sizeWords));

// ---------------------------------------------------------------- partition pools
struct PartitionPool;  // opaque control block
Status osPoolCreate(PartitionPool* pool, const char* name, void* start, uint32_t poolSize,
                    uint32_t partitionSize, uint32_t suspendType);
Status osPartitionAllocate(PartitionPool* pool, void** out, int32_t suspension);
Status osPartitionDeallocate(void* partition);
PartitionPool* osNewPoolBlock();  // a zeroed control block (owned by the caller; delete with osFreePoolBlock)
void osFreePoolBlock(PartitionPool* pool);
uint32_t osPoolAvailable(const PartitionPool* pool);

// ---------------------------------------------------------------- semaphores
// The unit's firmware runs its tasks one at a time on this processor; semaphores keep their
// identity (numbered in order of creation) but never block.
uint32_t osSemCreate(const char* name, uint32_t initialCount, uint32_t suspendType, Status* status = nullptr);
Status osSemObtain(uint32_t semaphore, int32_t timeout);
Status osSemRelease(uint32_t semaphore);
const char* osSemName(uint32_t semaphore);  // "" for an unknown number

// ---------------------------------------------------------------- power-on state
// Deletes every queue, pool record and semaphore row (queued messages must have been drained).
void osReset();

}  // namespace rt
