// The kernel objects behind the firmware's OS layer: queues, partition pools, circular lists,
// semaphore rows and task control blocks, plus the tick and the sleep.
//
// All state is module data (one firmware runs at a time). The objects take no locks: they are
// used by the baton holder only (a task, an interrupt, or a test thread while every task is
// blocked), so code between two blocking points is never interleaved.

#include "runtime/os.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/port/scheduler.h"
#include "runtime/task_table.h"

namespace rt {

// ================================================================ circular lists

void csPlaceOnList(ListNode** head, ListNode* node) {
  if (!head || !node) return;
  if (!*head) {
    node->previous = node;
    node->next = node;
    *head = node;
    return;
  }
  ListNode* first = *head;
  ListNode* last = first->previous;
  node->previous = last;
  node->next = first;
  last->next = node;
  first->previous = node;
}

void csPriorityPlaceOnList(ListNode** head, ListNode* node) {
  if (!head || !node) return;
  if (!*head) {
    csPlaceOnList(head, node);
    return;
  }
  ListNode* first = *head;
  ListNode* cur = first;
  do {
    if (node->priority < cur->priority) {
      ListNode* before = cur->previous;
      node->previous = before;
      node->next = cur;
      before->next = node;
      cur->previous = node;
      if (cur == first) *head = node;
      return;
    }
    cur = cur->next;
  } while (cur != first);
  csPlaceOnList(head, node);  // no larger number: at the end
}

void csRemoveFromList(ListNode** head, ListNode* node) {
  if (!head || !*head || !node) return;
  if (node->next == node) {
    if (*head == node) *head = nullptr;
  } else {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    if (*head == node) *head = node->next;
  }
  node->previous = nullptr;
  node->next = nullptr;
}

// ================================================================ control blocks

namespace {

struct QueueControlBlock {
  ListNode created;  // on the created-queue list
  uint32_t idWord = kQueueIdWord;
  char name[8] = {};
  bool fixedSize = true;
  bool fifo = false;
  uint32_t sizeWords = 0;  // ring size
  uint32_t waiting = 0;    // messages waiting
  uint32_t messageSize = 0;
  uint32_t freeWords = 0;
  std::unique_ptr<QWord[]> ring;
  uint32_t read = 0;  // word index of the next message
  uint32_t write = 0; // word index of the next free word
  uint32_t suspendedTasks = 0;
  WaitList receivers;  // tasks waiting for a message
  WaitList senders;    // tasks waiting for room
  uint32_t highWater = 0;
  uint32_t sends = 0;
};

}  // namespace

struct PartitionPool {
  ListNode created;  // on the created-pool list
  uint32_t idWord = 0;
  char name[8] = {};
  uint8_t* start = nullptr;
  uint32_t poolSize = 0;
  uint32_t partitionSize = 0;  // rounded size of the partition body
  bool fifo = false;
  uint32_t available = 0;
  uint32_t allocated = 0;
  void* freeHead = nullptr;  // first free partition header
  uint32_t suspendedTasks = 0;
  uint8_t* firstPartition = nullptr;
  uint32_t partitions = 0;
};

namespace {

// In front of every partition. The link is the next free header while the partition is free (the
// pool itself for the last one) and null while it is allocated.
struct PartitionHeader {
  void* link;
  PartitionPool* owner;
};
constexpr std::size_t kHeaderBytes = sizeof(PartitionHeader);

constexpr uint32_t kMaxQueueWords = 1u << 20;

struct OsState {
  std::array<std::unique_ptr<QueueControlBlock>, kMaxQueueId + 1> queues;
  ListNode* createdQueues = nullptr;
  uint32_t queueCount = 0;
  ListNode* createdPools = nullptr;
  uint32_t poolCount = 0;
  std::deque<std::string> semaphores;  // deque: names keep their address as rows are added
  std::array<TaskControlBlock, kMaxTaskId + 1> tasks{};
};

OsState& os() {
  static OsState s;
  return s;
}

void copyName(char (&to)[8], const char* from) {
  std::memset(to, 0, sizeof to);
  // Names are 8 characters, not necessarily terminated.
  for (std::size_t i = 0; from && i < sizeof to && from[i]; ++i) to[i] = from[i];
}

// The block of a created queue, or nullptr. Sets *status to the failure to report.
QueueControlBlock* findQueue(uint32_t queueId, Status* status) {
  if (queueId > static_cast<uint32_t>(kMaxQueueId)) {
    *status = OS_INVALID_ARGUMENT;
    return nullptr;
  }
  QueueControlBlock* q = os().queues[queueId].get();
  if (!q || q->idWord != kQueueIdWord) {
    *status = OS_INVALID_QUEUE;
    return nullptr;
  }
  return q;
}

// True when the caller is a task that may block on the scheduler.
bool canWait() {
  Scheduler* s = sched();
  return s && s->inTask();
}

uint64_t deadlineFor(int32_t suspension) {
  if (suspension < 0) return Scheduler::kForever;
  return sched()->nowMs() + static_cast<uint32_t>(suspension);
}

uint32_t roomFor(const QueueControlBlock& q, uint32_t sizeWords) {
  return q.fixedSize ? sizeWords : sizeWords + 1;
}

void putWord(QueueControlBlock& q, QWord w) {
  q.ring[q.write] = w;
  if (++q.write == q.sizeWords) q.write = 0;
}

QWord takeWord(QueueControlBlock& q) {
  QWord w = q.ring[q.read];
  if (++q.read == q.sizeWords) q.read = 0;
  return w;
}

void store(QueueControlBlock& q, const QWord* message, uint32_t sizeWords) {
  if (!q.fixedSize) putWord(q, sizeWords);
  for (uint32_t i = 0; i < sizeWords; ++i) putWord(q, message[i]);
  q.freeWords -= roomFor(q, sizeWords);
  ++q.waiting;
  ++q.sends;
  q.highWater = std::max(q.highWater, q.waiting);
}

// Takes the oldest message; copies at most `room` words into buffer and returns the message's
// number of words copied.
uint32_t take(QueueControlBlock& q, QWord* buffer, uint32_t room) {
  const uint32_t size = q.fixedSize ? q.messageSize : static_cast<uint32_t>(takeWord(q));
  for (uint32_t i = 0; i < size; ++i) {
    QWord w = takeWord(q);
    if (i < room) buffer[i] = w;
  }
  q.freeWords += roomFor(q, size);
  --q.waiting;
  return std::min(size, room);
}

// Receives one message, waiting until `deadline` when the caller may wait (`wait` false: no wait).
Status receive(uint32_t queueId, uint32_t sizeWords, QWord* buffer, bool wait, uint64_t deadline,
               uint32_t* actualWords) {
  if (actualWords) *actualWords = 0;
  Status status = OS_SUCCESS;
  QueueControlBlock* q = findQueue(queueId, &status);
  if (!q) return status;
  if (!buffer) return OS_INVALID_POINTER;
  if (sizeWords == 0 || (q->fixedSize && sizeWords < q->messageSize)) return OS_INVALID_ARGUMENT;
  bool timedOut = false;
  while (q->waiting == 0) {
    if (timedOut) return OS_TIMEOUT;
    if (!wait || !canWait()) return OS_QUEUE_EMPTY;
    if (deadline != Scheduler::kForever && sched()->nowMs() >= deadline) return OS_TIMEOUT;
    ++q->suspendedTasks;
    const bool woken = sched()->wait(q->receivers, deadline);
    --q->suspendedTasks;
    if (!woken) {
      if (deadline == Scheduler::kForever) return OS_QUEUE_EMPTY;  // could not block after all
      timedOut = true;  // a message that came at the same moment is still taken
    }
  }
  const uint32_t got = take(*q, buffer, sizeWords);
  if (actualWords) *actualWords = got;
  if (!q->senders.empty() && sched()) sched()->wakeOne(q->senders);
  return OS_SUCCESS;
}

}  // namespace

// ================================================================ tasks and time

TaskControlBlock* osTaskControlBlock(uint32_t taskId) {
  if (taskId > static_cast<uint32_t>(kMaxTaskId)) return nullptr;
  TaskControlBlock& t = os().tasks[taskId];
  t.id = taskId;
  return &t;
}

Status osTaskCreate(const char* name, void (*entry)(), uint32_t taskId, uint32_t priority) {
  TaskControlBlock* t = osTaskControlBlock(taskId);
  if (!t) return OS_INVALID_ARGUMENT;
  taskCreate(t, name, entry, priority);
  return OS_SUCCESS;
}

Status osTaskSuspend(uint32_t) { return OS_SUCCESS; }

void osSleep(uint32_t ticks) {
  if (canWait()) sched()->sleepFor(static_cast<uint64_t>(ticks) + 1);
}

uint32_t osTicks() {
  Scheduler* s = sched();
  return s ? static_cast<uint32_t>(s->nowMs()) : 0;
}

// ================================================================ queues

Status osQueueCreate(const char* name, uint32_t queueId, uint32_t entries, uint32_t messageType,
                     uint32_t messageSize, uint32_t suspendType) {
  if (queueId > static_cast<uint32_t>(kMaxQueueId)) return OS_INVALID_ARGUMENT;
  OsState& s = os();
  if (s.queues[queueId]) return OS_INVALID_QUEUE;  // already created: the first one stays
  if (messageType != OS_FIXED_SIZE && messageType != OS_VARIABLE_SIZE) return OS_INVALID_ARGUMENT;
  if (suspendType != OS_FIFO && suspendType != OS_PRIORITY) return OS_INVALID_SUSPEND;
  const bool fixed = messageType == OS_FIXED_SIZE;
  if (messageSize == 0 || entries > kMaxQueueWords) return OS_INVALID_SIZE;
  // A fixed-size ring holds whole messages only, so none wraps inside; a variable-size message
  // needs its size word besides.
  const uint32_t size = fixed ? entries - entries % messageSize : entries;
  if (size == 0 || (!fixed && messageSize >= size)) return OS_INVALID_SIZE;

  auto q = std::make_unique<QueueControlBlock>();
  q->ring.reset(new (std::nothrow) QWord[size]());
  if (!q->ring) return OS_INVALID_MEMORY;
  copyName(q->name, name);
  q->fixedSize = fixed;
  q->fifo = suspendType == OS_FIFO;
  q->sizeWords = size;
  q->messageSize = messageSize;
  q->freeWords = size;
  csPlaceOnList(&s.createdQueues, &q->created);
  ++s.queueCount;
  s.queues[queueId] = std::move(q);
  return OS_SUCCESS;
}

Status osQueueSend(uint32_t queueId, const QWord* message, uint32_t sizeWords, int32_t suspension) {
  Status status = OS_SUCCESS;
  QueueControlBlock* q = findQueue(queueId, &status);
  if (!q) return status;
  if (!message) return OS_INVALID_POINTER;
  if (q->fixedSize ? sizeWords != q->messageSize : sizeWords == 0 || sizeWords > q->messageSize) {
    return OS_INVALID_ARGUMENT;
  }
  const uint32_t room = roomFor(*q, sizeWords);
  const bool mayWait = suspension != OS_NO_SUSPEND && canWait();
  const uint64_t deadline = mayWait ? deadlineFor(suspension) : 0;
  while (q->freeWords < room) {
    if (!mayWait) return OS_QUEUE_FULL;
    ++q->suspendedTasks;
    const bool woken = sched()->wait(q->senders, deadline);
    --q->suspendedTasks;
    if (!woken && q->freeWords < room) {
      return deadline == Scheduler::kForever ? OS_QUEUE_FULL : OS_TIMEOUT;
    }
  }
  store(*q, message, sizeWords);
  if (Scheduler* s = sched()) {
    if (!q->receivers.empty()) s->wakeOne(q->receivers);
    // Another sender may fit in what is left.
    if (!q->senders.empty() && q->freeWords > 0) s->wakeOne(q->senders);
    if (s->inTask()) s->yield();
  }
  return OS_SUCCESS;
}

Status osQueueReceive(uint32_t queueId, uint32_t sizeWords, QWord* buffer, int32_t suspension,
                      uint32_t* actualWords) {
  const bool wait = suspension != OS_NO_SUSPEND && canWait();
  return receive(queueId, sizeWords, buffer, wait, wait ? deadlineFor(suspension) : 0, actualWords);
}

Status osQueueReceiveUntil(uint32_t queueId, uint32_t sizeWords, QWord* buffer,
                           uint64_t deadlineMs, uint32_t* actualWords) {
  return receive(queueId, sizeWords, buffer, true, deadlineMs, actualWords);
}

Status osQueueInfo(char* nameOut, uint32_t queueId, uint32_t* waitingOut) {
  Status status = OS_SUCCESS;
  QueueControlBlock* q = findQueue(queueId, &status);
  if (!q) return status;
  if (nameOut) {
    std::memcpy(nameOut, q->name, sizeof q->name);
    nameOut[sizeof q->name] = '\0';
  }
  if (waitingOut) *waitingOut = q->waiting;
  return OS_SUCCESS;
}

Status osQueueDetails(uint32_t queueId, QueueInfo* out) {
  Status status = OS_SUCCESS;
  QueueControlBlock* q = findQueue(queueId, &status);
  if (!q) return status;
  if (!out) return OS_INVALID_POINTER;
  std::memcpy(out->name, q->name, sizeof q->name);
  out->name[sizeof q->name] = '\0';
  out->sizeWords = q->sizeWords;
  out->freeWords = q->freeWords;
  out->waiting = q->waiting;
  out->messageType = q->fixedSize ? OS_FIXED_SIZE : OS_VARIABLE_SIZE;
  out->messageSize = q->messageSize;
  out->suspendType = q->fifo ? OS_FIFO : OS_PRIORITY;
  out->suspendedTasks = q->suspendedTasks;
  out->highWater = q->highWater;
  out->sends = q->sends;
  return OS_SUCCESS;
}

void osQueueDrain(uint32_t queueId, void (*drop)(const QWord* message, uint32_t sizeWords)) {
  Status status = OS_SUCCESS;
  QueueControlBlock* q = findQueue(queueId, &status);
  if (!q) return;
  std::vector<QWord> message(q->messageSize);
  while (q->waiting > 0) {
    const uint32_t size = take(*q, message.data(), q->messageSize);
    if (drop) drop(message.data(), size);
  }
}

// ================================================================ partition pools

namespace {

bool isCreatedPool(const PartitionPool* pool) {
  ListNode* head = os().createdPools;
  if (!head || !pool) return false;
  ListNode* n = head;
  do {
    if (n == &pool->created) return true;
    n = n->next;
  } while (n != head);
  return false;
}

}  // namespace

Status osPoolCreate(PartitionPool* pool, const char* name, void* start, uint32_t poolSize,
                    uint32_t partitionSize, uint32_t suspendType) {
  if (!pool || pool->idWord == kPoolIdWord) return OS_INVALID_POOL;
  if (!start) return OS_INVALID_MEMORY;
  if (partitionSize == 0) return OS_INVALID_SIZE;
  if (suspendType != OS_FIFO && suspendType != OS_PRIORITY) return OS_INVALID_SUSPEND;
  // Bodies are rounded so that every header stays aligned.
  constexpr std::size_t kAlign = alignof(PartitionHeader);
  const std::size_t body = (static_cast<std::size_t>(partitionSize) + kAlign - 1) & ~(kAlign - 1);
  const std::size_t stride = kHeaderBytes + body;
  uint8_t* const begin = static_cast<uint8_t*>(start);
  const std::size_t skip = (kAlign - reinterpret_cast<uintptr_t>(begin) % kAlign) % kAlign;
  const std::size_t usable = poolSize > skip ? poolSize - skip : 0;
  const std::size_t count = usable / stride;
  if (count == 0 || count > UINT32_MAX) return OS_INVALID_SIZE;

  copyName(pool->name, name);
  pool->start = begin;
  pool->poolSize = poolSize;
  pool->partitionSize = static_cast<uint32_t>(body);
  pool->fifo = suspendType == OS_FIFO;
  pool->available = static_cast<uint32_t>(count);
  pool->allocated = 0;
  pool->suspendedTasks = 0;
  pool->firstPartition = begin + skip;
  pool->partitions = static_cast<uint32_t>(count);
  void* next = pool;  // end of the free list
  for (std::size_t i = count; i-- > 0;) {
    auto* h = reinterpret_cast<PartitionHeader*>(pool->firstPartition + i * stride);
    h->link = next;
    h->owner = pool;
    next = h;
  }
  pool->freeHead = next;
  pool->idWord = kPoolIdWord;
  csPlaceOnList(&os().createdPools, &pool->created);
  ++os().poolCount;
  return OS_SUCCESS;
}

Status osPartitionAllocate(PartitionPool* pool, void** out, int32_t) {
  if (!pool || pool->idWord != kPoolIdWord) return OS_INVALID_POOL;
  if (!out) return OS_INVALID_POINTER;
  // The pool is never waited on: with or without suspension an empty pool answers at once.
  if (pool->available == 0) return OS_NO_PARTITION;
  auto* h = static_cast<PartitionHeader*>(pool->freeHead);
  pool->freeHead = h->link;
  h->link = nullptr;
  --pool->available;
  ++pool->allocated;
  *out = reinterpret_cast<uint8_t*>(h) + kHeaderBytes;
  return OS_SUCCESS;
}

Status osPartitionDeallocate(void* partition) {
  if (!partition) return OS_INVALID_POINTER;
  auto* p = static_cast<uint8_t*>(partition);
  // Find the pool that holds this address before reading the header in front of it.
  PartitionPool* pool = nullptr;
  if (ListNode* head = os().createdPools) {
    ListNode* n = head;
    do {
      auto* candidate = reinterpret_cast<PartitionPool*>(reinterpret_cast<uint8_t*>(n) -
                                                         offsetof(PartitionPool, created));
      const std::size_t stride = kHeaderBytes + candidate->partitionSize;
      uint8_t* first = candidate->firstPartition + kHeaderBytes;
      if (p >= first && p < first + candidate->partitions * stride &&
          static_cast<std::size_t>(p - first) % stride == 0) {
        pool = candidate;
        break;
      }
      n = n->next;
    } while (n != head);
  }
  if (!pool) return OS_INVALID_POINTER;
  auto* h = reinterpret_cast<PartitionHeader*>(p - kHeaderBytes);
  if (h->owner != pool || h->link != nullptr) return OS_INVALID_POINTER;  // not allocated
  h->link = pool->freeHead;
  pool->freeHead = h;
  ++pool->available;
  --pool->allocated;
  return OS_SUCCESS;
}

PartitionPool* osNewPoolBlock() { return new PartitionPool{}; }

void osFreePoolBlock(PartitionPool* pool) {
  if (!pool) return;
  if (isCreatedPool(pool)) {
    csRemoveFromList(&os().createdPools, &pool->created);
    --os().poolCount;
  }
  delete pool;
}

uint32_t osPoolAvailable(const PartitionPool* pool) {
  return pool && pool->idWord == kPoolIdWord ? pool->available : 0;
}

// ================================================================ semaphores

uint32_t osSemCreate(const char* name, uint32_t, uint32_t, Status* status) {
  OsState& s = os();
  s.semaphores.emplace_back(name ? name : "");
  if (status) *status = OS_SUCCESS;
  return static_cast<uint32_t>(s.semaphores.size() - 1);
}

Status osSemObtain(uint32_t, int32_t) { return OS_SUCCESS; }

Status osSemRelease(uint32_t) { return OS_SUCCESS; }

const char* osSemName(uint32_t semaphore) {
  const OsState& s = os();
  return semaphore < s.semaphores.size() ? s.semaphores[semaphore].c_str() : "";
}

// ================================================================ power-on state

void osReset() {
  OsState& s = os();
  for (auto& q : s.queues) q.reset();
  s.createdQueues = nullptr;
  s.queueCount = 0;
  while (ListNode* head = s.createdPools) {
    auto* pool = reinterpret_cast<PartitionPool*>(reinterpret_cast<uint8_t*>(head) -
                                                  offsetof(PartitionPool, created));
    csRemoveFromList(&s.createdPools, head);
    pool->idWord = 0;
  }
  s.poolCount = 0;
  s.semaphores.clear();
  s.tasks = {};
}

}  // namespace rt
