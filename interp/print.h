// print.h: diagnostics, error recovery, the printer and the output builtins.
#pragma once
#include "cell.h"

enum PrintMode { PRINC = 0, PRIN1 = 1, NAME_MODE = 2 };

extern void* output;  // the printer's current stdio stream

void fprints(void* stream, Cell* x, int mode);
void fprintd(void* stream, Cell* rest, int mode);
void fprin1_ident(void* stream, const char* text);
Cell* single_form(Cell* form);
int specsym(const char* text);
Cell* bprinc1(Cell* args, int mode);
void AbortGraph();
void InitPrint();

// Flushes standard output for the end of the run. A failure, now or in an
// earlier write, is reported and turns the exit status 0 into 1.
int flush_standard_output(int status);

// An unwind in flight: thrown by the error entry points and by throw, caught
// only by the top level and by catch. An unwind undoes no binding: every
// parameter of a call it leaves keeps the value it has, and the trace depth,
// output and open files stay as they are. But it gives back, exactly once,
// the memory the abandoned frames held: each frame that holds cells
// releases them as the unwind passes it (argument lists, evaluated
// arguments, saved bindings, whose previous values are dropped, temporaries
// of builtins, a datum the reader was building). The offending cell or
// thrown value outlives them all: the control block holds it (set_thrown)
// until the next error or throw replaces it.
struct Unwind {
  int code;               // 1 c_error, 2 serr, 3 fatal_err, UNWIND_INTERRUPT (throw uses 1)
  RecoveryPoint* target;  // where it must land
};

// The interrupt key: the reader abandons the datum it was reading instead of
// reading on to its end, as it does after an error.
constexpr int UNWIND_INTERRUPT = 4;

// Reports an interrupt as serr reports an error, and unwinds to the top level.
[[noreturn]] void report_interrupt();

// Unwinds to a live recovery point; a point that is no longer live is
// reported instead of resumed.
[[noreturn]] void unwind_to(RecoveryPoint* target, int code);

// Makes the cell the thrown value, held by the control block, and drops the
// hold on the one it replaces.
void set_thrown(Cell* cell);

// Keeps a recovery point on the live chain for the scope of a receiver.
class ActiveRecovery {
 public:
  ActiveRecovery() : lcb_(current_lcb()) {
    point.outer = lcb_->recovery;
    lcb_->recovery = &point;
  }
  ~ActiveRecovery() {
    lcb_->recovery = point.outer;
    forget_catch_point();
  }
  ActiveRecovery(const ActiveRecovery&) = delete;
  ActiveRecovery& operator=(const ActiveRecovery&) = delete;

  // A POINTER cell designating this point, to be a tag's value. When the
  // point ends, the cell (if a program kept a copy) is emptied: a later point
  // at the same stack address must never be taken for this one.
  Cell* new_catch_point() {
    catch_point_ = newvoidcell(&point);
    return catch_point_;
  }

  RecoveryPoint point;

 private:
  // The cell may have been released and reused since: empty it only while it
  // still designates this point.
  void forget_catch_point() {
    if (catch_point_ != nullptr && catch_point_->type == POINTER && catch_point_->car == reinterpret_cast<Word>(&point))
      catch_point_->car = 0;
  }

  Lcb* lcb_;
  Cell* catch_point_ = nullptr;
};
