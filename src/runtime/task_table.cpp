#include "runtime/task_table.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/port/scheduler.h"

namespace rt {

namespace {

struct RowSpec {
  const char* name;
  uint32_t startFlag;
};

constexpr RowSpec kRows[kTaskTableRows] = {
    {"G2_Timer", 1}, {"Timer", 1},  {"AIRSPACE", 1}, {"refresh", 1}, {"OGmain", 1},
    {"key", 1},      {"startu", 0}, {"ui_mai", 0},   {"altitu", 0},  {"sys", 0},
    {"navmap", 0},   {"pan", 0},    {"partrk", 0},   {"sua", 0},     {"cdi", 0},
    {"vor", 0},      {"xpdr", 0},   {"com", 0},      {"nrst", 0},    {"proc", 0},
    {"plan", 0},     {"userwp", 0}, {"info", 0},     {"direct", 0},  {"msg", 0},
    {"timers", 0},   {"chklst", 0}, {"navexe", 0},   {"navgui", 0},  {"gamaef", 0},
    {"positi", 0},   {"hrzcom", 0}, {"mapcom", 0},   {"navzr", 0},   {"traf", 0},
};

std::array<TaskTableRow, kTaskTableRows> makeTable() {
  std::array<TaskTableRow, kTaskTableRows> t{};
  for (int i = 0; i < kTaskTableRows; ++i) {
    std::strncpy(t[i].name, kRows[i].name, sizeof t[i].name - 1);
    t[i].schedTask = -1;
    t[i].taskRef = nullptr;
    t[i].startFlag = kRows[i].startFlag;
  }
  return t;
}

std::array<TaskTableRow, kTaskTableRows> table = makeTable();
TaskBodies bodies;

// Rows added for device tasks that the unit's table does not name (taskTableAddRow).
struct AddedRow {
  std::string name;
  int schedTask = -1;
  TaskControlBlock* taskRef = nullptr;
};
std::vector<AddedRow> added;

// A task that runs its body every `period` ms, the period counted from the end of the last run.
void periodic(uint64_t period, void (*body)()) {
  for (;;) {
    sched()->sleepFor(period);
    if (body) body();
  }
}

void timerThread() { periodic(100, bodies.timerBody); }
void airspaceThread() { periodic(1000, bodies.airspaceBody); }
void refreshThread() { periodic(200, bodies.refreshBody); }
void ogMainThread() {
  if (bodies.ogMain) bodies.ogMain();
}

}  // namespace

std::array<TaskTableRow, kTaskTableRows>& TaskTable() { return table; }
TaskBodies& taskBodies() { return bodies; }

void taskTableReset() {
  table = makeTable();
  bodies = TaskBodies{};
  added.clear();
}

void taskTableAddRow(const char* name) {
  if (name) added.push_back(AddedRow{name, -1, nullptr});
}

int taskCreate(TaskControlBlock* taskRef, const char* name, void (*entry)(), uint32_t priority) {
  Scheduler* s = sched();
  if (!name || !s) return 0;
  TaskTableRow* row = nullptr;
  for (auto& r : table) {
    if (std::strcmp(r.name, name) == 0) {
      row = &r;
      break;
    }
  }
  // A device task named as a process (a process's own serial receive task) has its row taken by
  // the process: a thread asked for it comes from the added rows.
  if (!row || row->schedTask >= 0) {
    for (auto& a : added) {
      if (a.name == name && a.schedTask < 0) {
        a.schedTask = s->createTask(name, static_cast<int>(priority), [entry] {
          if (entry) entry();
        });
        a.taskRef = taskRef;
        s->resume(a.schedTask);
        return 0;
      }
    }
  }
  // A name without a row gets no thread. A row already running a task keeps it: a second task of
  // the same name (a process's own serial receive task) is not created over it.
  if (!row || row->schedTask >= 0) return 0;

  void (*procedure)() = entry;
  if (std::strcmp(name, "Timer") == 0) {
    procedure = timerThread;
  } else if (std::strncmp(name, "AIRSPACE", 8) == 0) {
    procedure = airspaceThread;
  } else if (std::strcmp(name, "OGmain") == 0) {
    procedure = ogMainThread;
  } else if (std::strcmp(name, "refresh") == 0) {
    procedure = refreshThread;
  }
  row->schedTask = s->createTask(name, static_cast<int>(priority), [procedure] {
    if (procedure) procedure();
  });
  row->taskRef = taskRef;
  if (row->startFlag == 1) {
    s->resume(row->schedTask);
    s->sleepFor(100);
  }
  return 0;
}

void taskResumeDeferred() {
  Scheduler* s = sched();
  if (!s) return;
  for (auto& r : table) {
    if (r.startFlag != 0) continue;
    if (r.schedTask >= 0) s->resume(r.schedTask);
    s->sleepFor(100);
  }
}

TaskControlBlock* currentTaskId() {
  Scheduler* s = sched();
  if (!s) return nullptr;
  int me = s->currentTask();
  if (me < 0) return nullptr;
  for (auto& r : table)
    if (r.schedTask == me) return r.taskRef;
  for (auto& a : added)
    if (a.schedTask == me) return a.taskRef;
  return nullptr;
}

bool taskName(const TaskControlBlock* taskRef, char* buffer) {
  if (!taskRef || !buffer) return false;
  for (auto& r : table) {
    if (r.taskRef == taskRef) {
      std::memcpy(buffer, r.name, sizeof r.name);
      return true;
    }
  }
  for (auto& a : added) {
    if (a.taskRef == taskRef) {
      std::snprintf(buffer, sizeof TaskTableRow{}.name, "%s", a.name.c_str());
      return true;
    }
  }
  return false;
}

}  // namespace rt
