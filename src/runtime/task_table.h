// The firmware's tasks on the host: only tasks named in the fixed TaskTable get a thread; the
// table decides the start order and which thread procedure runs each task.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/os.h"

namespace rt {

struct TaskTableRow {
  char name[9];
  int schedTask;              // the scheduler's task number, -1 until created
  TaskControlBlock* taskRef;  // reference given at creation, nullptr before
  uint32_t startFlag;         // 1: resumed at creation; 0: resumed by "OGmain"
};

constexpr int kTaskTableRows = 35;
std::array<TaskTableRow, kTaskTableRows>& TaskTable();

// Creates the task `name` when the table has a row for it that has no thread yet: a suspended
// thread that runs the row's thread procedure ("Timer", "AIRSPACE...", "OGmain", "refresh") or
// `entry`. A row whose start flag is 1 is resumed at once and the caller then sleeps 100 ms.
// A name without a row, or whose row already runs a task, creates nothing. Returns 0 always.
int taskCreate(TaskControlBlock* taskRef, const char* name, void (*entry)(), uint32_t priority);
// Resumes the suspended threads of the rows with start flag 0, in table order, 100 ms apart.
void taskResumeDeferred();
// The task reference of the calling task's row; nullptr on a thread that is no table task.
TaskControlBlock* currentTaskId();
// Copies the name of the row holding `taskRef` into `buffer` (at least 9 bytes); nothing when no
// row holds it. Returns true when it copied.
bool taskName(const TaskControlBlock* taskRef, char* buffer);

// Bodies of the thread procedures, filled in by the composition root.
struct TaskBodies {
  void (*timerBody)() = nullptr;     // every 100 ms
  void (*airspaceBody)() = nullptr;  // every 1000 ms
  void (*refreshBody)() = nullptr;   // every 200 ms
  void (*ogMain)() = nullptr;        // once
};
TaskBodies& taskBodies();

// Back to the power-on table (no threads, no added rows).
void taskTableReset();
// Adds a row (start flag 1) for a task the unit's table does not name, so that it gets a thread
// when it is created: a device task that a test gives a peer. Names longer than 8 characters are
// kept whole. Until taskTableReset.
void taskTableAddRow(const char* name);

}  // namespace rt
