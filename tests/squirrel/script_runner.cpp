/*
 * Runs one script text in a freshly opened Squirrel VM and collects what it prints into a
 * ScriptResult. The VM gets a bounded heap, the math and string libraries and the standard error
 * handlers. The print callbacks reach the result being filled through g_current, so one run may be
 * active at a time, and g_current is set back to null before returning. ok is true only when both
 * the compile and the call succeed.
 */
#include "script_runner.h"
#include "squirrel.h"
#include "libs/squirrel/tools/bounded_heap.h"
#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <fstream>
#include <sstream>

namespace {
// Set only while run_script_text runs; print_out and print_err write through it.
ScriptResult* g_current = nullptr;

// Scripts run on a heap of bounded size, as under a memory limit.
const size_t kHeapBudget = 256u << 20;

// vsnprintf returns the full length it needed. When that is 4096 or more, the text is formatted
// again into a buffer of n + 1 bytes using ap, which the va_copy left unconsumed. A negative n
// appends nothing.
void append(std::string& to, const SQChar* fmt, va_list ap) {
  char buf[4096];
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(buf, sizeof(buf), fmt, copy);
  va_end(copy);
  if (n < (int)sizeof(buf)) { to.append(buf, n > 0 ? n : 0); return; }
  std::string big(n + 1, '\0');
  vsnprintf(big.data(), big.size(), fmt, ap);
  to.append(big.data(), n);
}
void print_out(HSQUIRRELVM, const SQChar* fmt, ...) { va_list ap; va_start(ap, fmt); append(g_current->out, fmt, ap); va_end(ap); }
void print_err(HSQUIRRELVM, const SQChar* fmt, ...) { va_list ap; va_start(ap, fmt); append(g_current->err, fmt, ap); va_end(ap); }
}  // namespace

ScriptResult run_script_text(const std::string& text, const std::string& sourceName) {
  ScriptResult r;
  g_current = &r;
  // The bounded heap is set up before sq_open and closed after sq_close, bracketing the VM's whole
  // lifetime.
  bounded_heap_init(kHeapBudget);
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, print_out, print_err);
  sqstd_seterrorhandlers(v);
  sq_pushroottable(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_pop(v, 1);
  // With raiseerror SQTrue, compile errors go to the error handlers installed above and so end up
  // in err.
  if (SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), (SQInteger)text.size(), sourceName.c_str(), SQTrue))) {
    sq_pushroottable(v);
    r.ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    sq_pop(v, 1);
  }
  sq_close(v);
  bounded_heap_close();
  g_current = nullptr;
  return r;
}
