// print.h: diagnostics, error recovery, the printer and the output builtins.
#pragma once
#include "cell.h"

enum PrintMode { PRINC = 0, PRIN1 = 1, NAME_MODE = 2 };

extern void* output;  // the printer's current stdio stream

void fprints(void* stream, Cell* x, int mode);

// A diagnostic shows the first DIAGNOSTIC_BOUND bytes of the text of the
// atoms in the cell it reports (string bytes, names, numbers); a string or a
// list that goes on past them shows an ellipsis and its full length:
// "abc..."[100000 bytes], (1 2 ...)[5000 elements]. Nesting is not cut: a
// structure too deep is reported as the printer reports it.
constexpr long DIAGNOSTIC_BOUND = 256;

// fprints, bounded as a diagnostic is, at `bound` bytes of atom text.
void fprints_bounded(void* stream, Cell* x, int mode, long bound);
void fprintd(void* stream, Cell* rest, int mode);
void fprin1_ident(void* stream, const char* text);
Cell* single_form(Cell* form);
int specsym(const char* text);
Cell* bprinc1(Cell* args, int mode);
void AbortGraph();
void InitPrint();

// Diagnostics that say where: the file being read beside the line, the line
// where an unclosed list opened, and the chain of calls an error reaching the
// top level left. Set for oruscript, and for orulisp at a terminal; orulisp
// over any other standard input reports as it always has.
extern bool diagnostics_say_where;

// fatal_err with a detail after the place: "OruLisp: msg at line n: detail".
[[noreturn]] void fatal_err_detail(const char* msg, const char* detail);

// The chain of named calls an unwind leaves, innermost first. The evaluator
// notes, as an unwind passes, the body of each lambda list it leaves, and
// then each call through a symbol whose function had that body running: a
// call whose arguments failed is not in the chain. Each unwind starts the
// chain afresh. Cells are compared, never read, and a name is copied.
void note_body_unwound(const Cell* body);
void note_call_unwound(Cell* name, const Cell* body);

// Where diagnostics say where: the chain on standard error, a few lines at
// most ("; in f"), for an unwind that reached the top level. Else nothing.
void write_call_chain();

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
  int code;               // 1 c_error, 2 serr, 3 fatal_err (throw uses 1)
  RecoveryPoint* target;  // where it must land
};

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
    point.mark = static_cast<size_t>(lcb_->holds_top - lcb_->holds);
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
