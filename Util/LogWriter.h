#pragma once
// The process-wide log writer of the video call program and the screen
// recorder. Statements format their line on the calling thread (CLogLine) and
// push it here; one writer thread drains the queue into the sinks. A rotation
// travels through the same queue, so every line logged before LogRotate lands
// in the old file and every line after it in the new one.
//
// Threads: the writer thread is owned by the CLogWriter that started it (in its
// constructor). It is the only thread that writes lines to the sinks and the only
// one that closes/moves/reopens the file for a rotation. shutdown() and the
// destructor stop it, let it write every queued line and join it before the
// file and the events are closed.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"

namespace zarn {

// Sink flags of LogInit.
enum LogSink : int { kLogSinkStdout = 1, kLogSinkDebugger = 2, kLogSinkFile = 4 };

// File operations of LogRotate.
enum LogFileOp : int { kLogMove = 0, kLogCopy = 1, kLogDelete = 2, kLogKeep = 3 };

class CLogWriter {
 public:
  static CLogWriter& GetInstance();

  // A separate writer (tests, tools); the program uses GetInstance().
  CLogWriter();
  ~CLogWriter();
  CLogWriter(const CLogWriter&) = delete;
  CLogWriter& operator=(const CLogWriter&) = delete;

  // Sets path, threshold and sinks; with the file sink opens the file for
  // appending ("a+", others may read but not write). A failed open leaves the
  // other sinks working. Calling it again switches to the new file.
  bool init(const std::string& path, int level, int sinks);
  // Moves/copies/deletes the LogInit file and continues in new_path (when a file
  // was open); done on the writer thread in queue order. Same path as LogInit
  // (any letter case): nothing happens.
  void rotate(const std::string& new_path, int op);
  // Writes every queued line, stops and joins the writer thread, closes the
  // file. Lines pushed afterwards are dropped.
  void shutdown();

  // Appends one finished line (with its line end).
  void push(std::string line);
  // The same without ever blocking on the queue: for the crash filter, whose
  // thread may have crashed inside the queue's lock. False when the lock stayed
  // taken for timeout_ms (the line is dropped).
  bool TryPush(std::string line, DWORD timeout_ms);
  // Runs body while holding the queue's lock (tests of the crash filter crash in it).
  void RunWithQueueLocked(const std::function<void()>& body);
  bool Passes(int level) const { return level <= threshold_.load(std::memory_order_relaxed); }

  // Waits up to timeout_ms until every line queued so far is written. For the
  // crash filter: the process ends right after it. False on time-out or when
  // called on the writer thread itself.
  bool Flush(DWORD timeout_ms);

  // "<name>:<line>" column: file name without folder and extension, cut and
  // padded to 8 characters, line right-justified in 4 places.
  static std::string FormatSourcePos(const char* file, int line);
  static const char* LevelName(int level);

 private:
  struct Entry {
    std::string text;  // a finished line, or the target path of a rotation
    int op;            // kNoOp for a line
  };
  static constexpr int kNoOp = -1;

  void WriterLoop();
  void DrainQueue();
  void WriteLine(const std::string& line);
  void DoFileOperation(const std::string& target, int op);
  void Enqueue(Entry entry);
  // False when the thread is still running after timeout_ms.
  bool StopThread(DWORD timeout_ms);
  // At process exit: stops the process writer, waiting a bounded time.
  struct ExitStop {
    ~ExitStop();
    CLogWriter* writer;
  };
  static UniqueCFile OpenShared(const std::string& path);

  std::mutex queue_lock_;
  std::deque<Entry> queue_;
  bool accepting_ = true;  // under queue_lock_

  // The file and the path are changed by init() and the writer thread.
  std::mutex file_lock_;
  UniqueCFile file_;
  std::string path_;  // as given to init(); a rotation does not change it

  std::atomic<int> threshold_{1};
  std::atomic<int> sinks_{kLogSinkStdout | kLogSinkDebugger};
  std::atomic<bool> stop_{false};
  std::atomic<bool> writing_{false};  // a batch taken from the queue is being written

  UniqueHandle line_event_;  // auto-reset: something was queued, or stop
  OwnedThread thread_;       // declared last: stopped before the rest goes
};

// The program's entry points to the process-wide writer.
bool LogInit(const std::string& path, int level, int sinks);
void LogRotate(const std::string& new_path, int op);

}  // namespace zarn
