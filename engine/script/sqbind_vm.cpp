// Opening and closing script VMs, running script files, and the reports of compile
// and run-time errors (call stack and locals) through the engine log.
#include <malloc.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/dynarray.h"
#include "engine/core/log.h"
#include "engine/core/mem.h"
#include "engine/core/stream.h"
#include "engine/core/utils.h"
#include "engine/script/sqbind.h"
#include "platform/win32/quit_guard.h"

namespace sqbind {

// ---- the VMs' heap ---------------------------------------------------------------------
// Every block of every VM comes from the engine's allocation hooks. The block count
// lets tests see that closing a VM or reloading scripts leaves nothing behind. The
// bytes are bounded: a script that allocates without end gets "out of memory", a
// script error like any other, long before it takes the machine's memory. Blocks are
// counted by the size the heap really gave them.
static int64_t vm_blocks = 0;
static std::atomic<int64_t> vm_heap_bytes{0};
static int64_t vm_heap_limit = (int64_t)default_vm_heap_limit;

void set_vm_heap_limit(size_t bytes) { vm_heap_limit = (int64_t)bytes; }

// Set when a block was refused (a script met "out of memory"); cleared once the memory
// went back to the system. The collection after a failed call is owed once per refusal.
static std::atomic<bool> vm_heap_exhausted{false};
static std::atomic<bool> vm_collection_owed{false};
// The collector's own lists come from this heap too: while the engine collects, the
// bound is lifted, so that a collection run to free a full heap finds room to run.
static bool vm_collecting = false;

static void heap_refused() {
  vm_heap_exhausted = true;
  vm_collection_owed = true;
}

static bool heap_has_room(int64_t more) {
  if (vm_collecting || vm_heap_bytes.load() + more <= vm_heap_limit)
    return true;
  heap_refused();
  return false;
}

static void* vm_malloc(SQUnsignedInteger size) {
  if (!heap_has_room((int64_t)size))
    return nullptr;
  void* p = dlmalloc((size_t)size);
  if (!p)
    heap_refused();
  if (p) {
    vm_blocks++;
    vm_heap_bytes += (int64_t)malloc_usable_size(p);
  }
  return p;
}

static void* vm_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger size) {
  int64_t old = p ? (int64_t)malloc_usable_size(p) : 0;
  if ((int64_t)size > old && !heap_has_room((int64_t)size - old))
    return nullptr;
  void* q = dlrealloc(p, (size_t)size);
  if (!q)
    heap_refused();
  if (q) {
    if (!p)
      vm_blocks++;
    vm_heap_bytes += (int64_t)malloc_usable_size(q) - old;
  }
  return q;
}

static void vm_free(void* p, SQUnsignedInteger) {
  if (!p)
    return;
  vm_blocks--;
  vm_heap_bytes -= (int64_t)malloc_usable_size(p);
  dlfree(p);
}

int64_t vm_heap_blocks() { return vm_blocks; }
int64_t vm_heap_bytes_held() { return vm_heap_bytes.load(); }

static void collect_garbage(HSQUIRRELVM vm) {
  struct Collecting {
    Collecting() { vm_collecting = true; }
    ~Collecting() { vm_collecting = false; }
  } collecting;
  sq_collectgarbage(vm);
}

void give_back_memory_let_go() {
  // The heap keeps the pages of freed blocks for reuse (small ones, a script's strings,
  // for good): hundreds of megabytes after a script filled the VMs' bound. Once the
  // scripts hold less than half the bound, the pages go back to the system.
  if (!vm_heap_exhausted.load() || vm_heap_bytes.load() > vm_heap_limit / 2)
    return;
  vm_heap_exhausted = false;
  malloc_trim(0);
}

void give_back_memory_after_exhaustion(HSQUIRRELVM vm) {
  // The failed script's blocks are free once its cycles are collected too.
  if (vm && vm_collection_owed.exchange(false))
    collect_garbage(vm);
  give_back_memory_let_go();
}

// The VMs open now. An object handle alone does not say which VM it lives in; the
// value dump reads instances through any open VM (the API only reads the object).
static HSQUIRRELVM open_vms[16];

static void remember_vm(HSQUIRRELVM vm, HSQUIRRELVM replacement) {
  for (HSQUIRRELVM& slot : open_vms)
    if (slot == vm) {
      slot = replacement;
      return;
    }
}

HSQUIRRELVM any_open_vm() {
  for (HSQUIRRELVM vm : open_vms)
    if (vm)
      return vm;
  return nullptr;
}

// ---- VMs ------------------------------------------------------------------------------------

// Asked every so many loop iterations and calls, and every megabyte of a long string
// or big container built (an operation per kilobyte): once the game was asked to quit,
// a script that would never return stops with a script error, and the quit goes on. A
// loaded machine copies a megabyte in a quarter of a second at worst; the check itself
// costs a few nanoseconds.
static const SQInteger quit_check_ops = 1024;

static const SQChar* stop_when_quitting(HSQUIRRELVM) {
  return quit_signal_received() ? "stopped: the game is quitting" : nullptr;
}

HSQUIRRELVM create_vm(SQInteger stack_size) {
  sq_setallocator(vm_malloc, vm_realloc, vm_free);
  HSQUIRRELVM vm = sq_open(stack_size);
  if (!vm)
    return nullptr;
  sq_setbudgethook(vm, quit_check_ops, stop_when_quitting);
  sq_setprintfunc(vm, script_print, script_print);
  set_error_handlers(vm);
  remember_vm(nullptr, vm);
  return vm;
}

void set_error_handlers(HSQUIRRELVM vm) {
  sq_setcompilererrorhandler(vm, compiler_error_handler);
  sq_newclosure(vm, runtime_error_handler, 0);
  sq_seterrorhandler(vm);
}

void close_vm(HSQUIRRELVM vm) {
  if (!vm)
    return;
  remember_vm(vm, nullptr);
  collect_garbage(vm);
  sq_close(vm);
}

void script_print(HSQUIRRELVM, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vdebug(fmt, args);
  va_end(args);
  fflush(stdout);
}

// ---- error reports ------------------------------------------------------------------
// The report of a VM's last error, with the file and the place, as its log line gives
// it: kept in the VM's registry beside the error's text, so that whoever catches the
// error afterwards (with only the text) can show where it happened.
static const char* const report_error_key = "sqbind_error";
static const char* const report_text_key = "sqbind_error_report";

static void set_registry_string(HSQUIRRELVM vm, const char* key, const char* value) {
  sq_pushregistrytable(vm);
  sq_pushstring(vm, key, -1);
  sq_pushstring(vm, value, -1);
  sq_newslot(vm, -3, SQFalse);
  sq_poptop(vm);
}

// The registry's string under `key`; null when there is none.
static const char* registry_string(HSQUIRRELVM vm, const char* key) {
  StackRestore restore(vm, sq_gettop(vm));
  sq_pushregistrytable(vm);
  sq_pushstring(vm, key, -1);
  const SQChar* text = nullptr;
  if (SQ_FAILED(sq_rawget(vm, -2)) || SQ_FAILED(sq_getstring(vm, -1, &text)))
    return nullptr;
  return text;  // the registry keeps it alive
}

void remember_error_report(HSQUIRRELVM vm, const char* error, const char* report) {
  set_registry_string(vm, report_error_key, error);
  set_registry_string(vm, report_text_key, report);
}

const char* error_report(HSQUIRRELVM vm, const char* message) {
  if (!vm || !message)
    return message;
  // A lookup that misses raises an error of its own, which would take the place (and
  // the life) of the last error, whose text `message` may be: that error is held on
  // the stack meanwhile and made the last error again.
  sq_getlasterror(vm);
  const char* error = registry_string(vm, report_error_key);
  const char* report = registry_string(vm, report_text_key);
  sq_throwobject(vm);
  return error && report && strcmp(error, message) == 0 ? report : message;
}

void format_compiler_error(String& out, const char* desc, const char* source, SQInteger line, SQInteger column) {
  TempString<64> place;
  place.format("(%d,%d): error: ", (int)line, (int)column);
  out.clear();
  out.append(source);
  out.append(place.c_str());
  out.append(desc);
}

void compiler_error_handler(HSQUIRRELVM vm, const char* desc, const char* source, SQInteger line,
                            SQInteger column) {
  String report;
  format_compiler_error(report, desc, source, line, column);
  remember_error_report(vm, desc, report.c_str());
  SQPRINTFUNCTION print = sq_getprintfunc(vm);
  if (print)
    print(vm, "%s\n", report.c_str());
}

// The first line of a runtime error's report: the innermost frame's file, line and
// function.
static void format_runtime_error(String& out, const SQStackInfos& si, const char* error) {
  PathString source("unknown");
  if (si.source)
    source = get_real_path(si.source);
  TempString<32> line;
  line.format("(%d): ERROR: ", (int)si.line);
  out.clear();
  out.append(source.c_str());
  out.append(line.c_str());
  out.append(error);
  out.append(" (in ");
  out.append(si.funcname ? si.funcname : "unknown");
  out.append("())");
}

void print_error_call_stack(HSQUIRRELVM vm) {
  if (sq_gettop(vm) < 1)
    return;
  const SQChar* text = nullptr;
  if (SQ_FAILED(sq_getstring(vm, 2, &text)) || !text)
    text = "unknown";
  SQStackInfos si;
  if (SQ_SUCCEEDED(sq_stackinfos(vm, 1, &si))) {
    String report;
    format_runtime_error(report, si, text);
    // The text stays in the VM (slot 2) while the registry takes its copy.
    remember_error_report(vm, text, report.c_str());
  }
  print_call_stack(vm, text);
}

SQInteger runtime_error_handler(HSQUIRRELVM vm) {
  if (sq_getprintfunc(vm))
    print_error_call_stack(vm);
  return 0;
}

// One local's value after its name.
static void print_local(SQPRINTFUNCTION print, HSQUIRRELVM vm, const char* name) {
  switch (sq_gettype(vm, -1)) {
    case OT_NULL: print(vm, "[%s] NULL\n", name); break;
    case OT_INTEGER: {
      SQInteger i = 0;
      sq_getinteger(vm, -1, &i);
      print(vm, "[%s] %d\n", name, (int)i);
      break;
    }
    case OT_FLOAT: {
      SQFloat f = 0;
      sq_getfloat(vm, -1, &f);
      print(vm, "[%s] %.14g\n", name, (double)f);
      break;
    }
    case OT_BOOL: {
      SQBool b = 0;
      sq_getbool(vm, -1, &b);
      print(vm, "[%s] %s\n", name, b ? "true" : "false");
      break;
    }
    case OT_STRING: {
      // A long string shows its start: the whole of one of megabytes, written to the log
      // and the console, would hold up the error report (and a quit that stopped it).
      const int shown = 200;
      const SQChar* s = nullptr;
      sq_getstring(vm, -1, &s);
      SQInteger size = sq_getsize(vm, -1);
      if (size > shown)
        print(vm, "[%s] \"%.*s...\" (%lld bytes)\n", name, shown, s, (long long)size);
      else
        print(vm, "[%s] \"%s\"\n", name, s);
      break;
    }
    case OT_USERPOINTER: print(vm, "[%s] USERPOINTER\n", name); break;
    case OT_TABLE: print(vm, "[%s] TABLE\n", name); break;
    case OT_ARRAY: print(vm, "[%s] ARRAY\n", name); break;
    case OT_CLOSURE: print(vm, "[%s] CLOSURE\n", name); break;
    case OT_NATIVECLOSURE: print(vm, "[%s] NATIVECLOSURE\n", name); break;
    case OT_GENERATOR: print(vm, "[%s] GENERATOR\n", name); break;
    case OT_USERDATA: print(vm, "[%s] USERDATA\n", name); break;
    case OT_THREAD: print(vm, "[%s] THREAD\n", name); break;
    case OT_CLASS: print(vm, "[%s] CLASS\n", name); break;
    case OT_INSTANCE: print(vm, "[%s] INSTANCE\n", name); break;
    case OT_WEAKREF: print(vm, "[%s] WEAKREF\n", name); break;
    default: ASSERT(0);
  }
}

void print_call_stack(HSQUIRRELVM vm, const char* error) {
  SQPRINTFUNCTION print = sq_getprintfunc(vm);
  if (!print)
    return;
  print(vm, "\nCALLSTACK\n");
  SQStackInfos si;
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(vm, level, &si)); level++) {
    const char* fn = si.funcname ? si.funcname : "unknown";
    PathString source("unknown");
    if (si.source)
      source = get_real_path(si.source);
    if (level == 1) {
      String line;
      format_runtime_error(line, si, error);
      print(vm, "%s\n", line.c_str());
    } else {
      print(vm, "%s(%d): function %s() (CALLSTACK)\n", source.c_str(), (int)si.line, fn);
    }
  }
  print(vm, "\nLOCALS\n");
  for (SQUnsignedInteger level = 0; level < 20; level++) {
    for (SQUnsignedInteger i = 0;; i++) {
      const SQChar* name = sq_getlocal(vm, level, i);
      if (!name)
        break;
      print_local(print, vm, name);
      sq_poptop(vm);
    }
  }
}

// ---- compiling and running files ----------------------------------------------------

bool compile_buffer(HSQUIRRELVM vm, const char* text, SQInteger length, const char* source) {
  return SQ_SUCCEEDED(sq_compilebuffer(vm, text, length, source, SQTrue));
}

// Compiles a whole file's bytes; the closure stays on the stack.
static bool compile_bytes(HSQUIRRELVM vm, const DynArray<unsigned char>& bytes, const char* source) {
  return compile_buffer(vm, bytes.size() ? (const char*)bytes.data : "", bytes.size(), source);
}

// Calls the compiled closure on top with the root table as 'this'; the closure is
// gone afterwards, also when a native error unwinds through the call.
static bool run_compiled(HSQUIRRELVM vm) {
  StackRestore restore(vm, sq_gettop(vm) - 1);
  sq_pushroottable(vm);
  if (SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQTrue))) {
    give_back_memory_let_go();
    return true;
  }
  give_back_memory_after_exhaustion(vm);
  return false;
}

// The whole of an ordinary file, measured by seeking to its end. False when it
// cannot be opened, measured or read, or is too long to hold.
static bool load_standard_file(const char* path, DynArray<unsigned char>& bytes) {
  FILE* file = fopen(path, "rb");
  if (!file)
    return false;
  long length = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  bool ok = length >= 0 && length <= INT32_MAX && fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize((int)length);
    ok = fread(bytes.data, 1, (size_t)length, file) == (size_t)length;
  }
  fclose(file);
  return ok;
}

bool vfs_compile_file(HSQUIRRELVM vm, const char* path) {
  DynArray<unsigned char> bytes;
  return load_physfs_file(path, bytes) && compile_bytes(vm, bytes, path);
}

bool vfs_run_file(HSQUIRRELVM vm, const char* path) {
  return vfs_compile_file(vm, path) && run_compiled(vm);
}

bool compile_file(HSQUIRRELVM vm, const char* path) {
  DynArray<unsigned char> bytes;
  return load_standard_file(path, bytes) && compile_bytes(vm, bytes, path);
}

bool run_file(HSQUIRRELVM vm, const char* path) { return compile_file(vm, path) && run_compiled(vm); }

// ---- diagnostics ----------------------------------------------------------------------

void dump_get_instance_error(HSQUIRRELVM vm, SQInteger idx) {
  if (sq_gettype(vm, idx) == OT_INSTANCE) {
    SQUserPointer up = nullptr;
    sq_getinstanceup(vm, idx, &up, nullptr);
    debug("instance UP: %p", up);
    sq_getclass(vm, idx);
    while (sq_gettype(vm, -1) == OT_CLASS) {
      HSQOBJECT cls;
      sq_getstackobj(vm, -1, &cls);
      SQUserPointer tag = nullptr;
      sq_gettypetag(vm, -1, &tag);
      debug("  class %p tag %p", (void*)cls._unVal.pClass, tag);
      sq_getbase(vm, -1);
      sq_remove(vm, -2);
    }
    sq_poptop(vm);
  }
  sq_getlasterror(vm);
  const SQChar* text = nullptr;
  if (SQ_FAILED(sq_getstring(vm, -1, &text))) {
    sq_poptop(vm);
    throw SquirrelError(type_error_text);
  }
  debug("last error: %s", text);
  sq_poptop(vm);
}

}  // namespace sqbind
