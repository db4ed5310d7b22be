// The reloadable script VM and the natives every engine VM offers.
#include "engine/script/sq_reloadable_vm.h"

#include <physfs.h>
#include <strings.h>

#include <cstdio>

#include <sqstdmath.h>
#include <sqstdstring.h>

#include "engine/core/log.h"
#include "engine/core/utils.h"
#include "engine/core/vfs.h"
#include "engine/core/watch.h"

// Key for the registry slot where init stores this VM's address; native_include reads it back to
// find which SqReloadableVM to include into.
static const char* const registry_key = "SqReloadableVM";

// ---- error reports --------------------------------------------------------------------

static void reload_vm_compiler_error(HSQUIRRELVM vm, const char* desc, const char* source, SQInteger line,
                                     SQInteger column) {
  // The compiler's message is formatted once, kept as the VM's error report for the caller, and
  // written to the log.
  String report;
  sqbind::format_compiler_error(report, desc, source, line, column);
  sqbind::remember_error_report(vm, desc, report.c_str());
  debug("%s", report.c_str());
}

static SQInteger reload_vm_runtime_error(HSQUIRRELVM vm) {
  // With no print function set, a runtime error prints nothing; the handler always returns 0.
  if (!sq_getprintfunc(vm))
    return 0;
  debug_start_line();
  debug_("%7.2f| script error:", get_time_sec(get_time_since_start()));
  sqbind::print_error_call_stack(vm);
  return 0;
}

// ---- natives ----------------------------------------------------------------------------

static void native_include(const char* path, HSQUIRRELVM vm) {
  sq_pushregistrytable(vm);
  sq_pushstring(vm, registry_key, -1);
  // sq_get replaces the key with the slot's value, so on failure only the registry table is left
  // to pop, and on success both value and table are.
  if (SQ_FAILED(sq_get(vm, -2))) {
    sq_poptop(vm);
    debug("getReg '%s' failed", registry_key);
    throw sqbind::SquirrelError(vm);
  }
  SQUserPointer p = nullptr;
  // A slot that holds no user pointer is refused as a type error rather than used as a VM.
  if (SQ_FAILED(sq_getuserpointer(vm, -1, &p))) {
    sq_pop(vm, 2);
    throw sqbind::SquirrelError(sqbind::type_error_text);
  }
  sq_pop(vm, 2);
  SqReloadableVM* rvm = (SqReloadableVM*)p;
  ASSERT(rvm);
  rvm->include(path);
}

// The arguments' texts are made before the line begins: an argument whose _tostring
// fails is left out, its error reported by the VM on lines of its own.
static void native_debug(HSQUIRRELVM vm) {
  SQInteger n = sq_gettop(vm);
  String line;
  // Slot 1 is the call's environment, so the texts start at 2; each sq_tostring pushes one text
  // that is popped again, leaving the stack as it was. For debug("a", 3) the line reads " a 3"
  // after the time.
  for (SQInteger i = 2; i <= n; i++) {
    if (SQ_FAILED(sq_tostring(vm, i)))
      continue;
    const SQChar* text = nullptr;
    if (SQ_SUCCEEDED(sq_getstring(vm, -1, &text))) {
      line.append(" ");
      line.append(text);
    }
    sq_poptop(vm);
  }
  debug_start_line();
  debug_("%7.2f|%s\n", get_time_sec(get_time_since_start()), line.c_str());
  debug_flush();
}

static void native_debug_tp(HSQUIRRELVM vm) {
  SQStackInfos si;
  // Level 1 is the script function that called debug_tp.
  if (SQ_FAILED(sq_stackinfos(vm, 1, &si))) {
    debug("unknown(0): TRACE (VM %p)", (void*)vm);
    return;
  }
  PathString source("unknown");
  if (si.source)
    source = get_real_path(si.source);
  debug("%s(%d): TRACE in %s()", source.c_str(), (int)si.line, si.funcname ? si.funcname : "unknown");
}

static sqbind::SqObject native_enumerate_files(const char* path, HSQUIRRELVM vm) {
  sq_newarray(vm, 0);
  char** names = vfs_enumerate_files(path);
  for (char** n = names; n && *n; n++) {
    sq_pushstring(vm, *n, -1);
    sq_arrayappend(vm, -2);
  }
  PHYSFS_freeList(names);
  // The object holds its own reference to the array before it is popped, so the result outlives
  // its stack slot.
  sqbind::SqObject list(vm, -1);
  sq_poptop(vm);
  return list;
}

static bool native_is_directory(const char* path) { return vfs_is_directory(path); }

// ---- SqReloadableVM -----------------------------------------------------------------------

bool SqReloadableVM::init(int stack_size) {
  // Calling init on a live VM closes it first and drops its file records.
  close();
  vm = sqbind::create_vm(stack_size);
  if (!vm)
    return false;
  sq_setcompilererrorhandler(vm, reload_vm_compiler_error);
  sq_newclosure(vm, reload_vm_runtime_error, 0);
  sq_seterrorhandler(vm);

  sq_pushregistrytable(vm);
  sq_pushstring(vm, registry_key, -1);
  sq_pushuserpointer(vm, this);
  // The slot takes the key and the pointer off the stack, leaving only the registry table to pop.
  sq_newslot(vm, -3, SQFalse);
  sq_poptop(vm);
  return registerNatives();
}

void SqReloadableVM::close() {
  if (!vm)
    return;
  sqbind::close_vm(vm);
  vm = nullptr;
  // With the records gone, the next include of any name runs its file again.
  files.clearAndFree();
}

bool SqReloadableVM::include(const char* name) {
  if (!vm)
    return false;
  // Names compare without case, so a file included twice runs once and the call still reports
  // success.
  for (LoadedFile& f : files)
    if (strcasecmp(f.name.c_str(), name) == 0)
      return true;
  // The record exists before the file runs, so a file that includes itself finds it above and does
  // not run again; it stays even when the run fails.
  LoadedFile& f = files.push();
  f.name = name;
  f.realPath = get_real_path(name).c_str();
  f.stamp = vfs_file_stamp(name);
  // Run by name: the record may move while the file includes others.
  return sqbind::vfs_run_file(vm, name);
}

bool SqReloadableVM::filesChanged() {
  // Both tests must pass: the watcher must report the real path and the stamp must differ from the
  // one taken at load.
  for (const LoadedFile& f : files)
    if (was_real_file_changed(f.realPath.c_str()) && vfs_file_stamp(f.name.c_str()) != f.stamp)
      return true;
  return false;
}

bool SqReloadableVM::rerunFiles(bool force) {
  // The size is read on each pass, so records appended while files rerun are visited too.
  for (int i = 0; i < files.size(); i++) {
    FileStamp stamp = vfs_file_stamp(files[i].name.c_str());
    if (!force && stamp == files[i].stamp)
      continue;
    // The stamp is taken before running, so a file that fails stays skipped by unforced reruns
    // until it changes again, and the files after it are not run this time.
    files[i].stamp = stamp;
    // A copy of the name: running the file may append records and move the list.
    String name = files[i].name;
    if (!sqbind::vfs_run_file(vm, name.c_str()))
      return false;
  }
  return true;
}

bool SqReloadableVM::registerNatives() {
  struct Native {
    const char* name;
    SQFUNCTION dispatch;
    void* fn;
  };
  using namespace sqbind::detail;
  const Native natives[] = {
      {"include", function_dispatch<void, const char*, HSQUIRRELVM>, (void*)native_include},
      {"debug", function_dispatch<void, HSQUIRRELVM>, (void*)native_debug},
      {"debug_tp", function_dispatch<void, HSQUIRRELVM>, (void*)native_debug_tp},
      {"enumerate_files", function_dispatch<sqbind::SqObject, const char*, HSQUIRRELVM>,
       (void*)native_enumerate_files},
      {"is_directory", function_dispatch<bool, const char*>, (void*)native_is_directory},
  };
  for (const Native& n : natives) {
    // Each native is set in the root table, pushed and popped around its slot to keep the stack
    // balanced.
    sq_pushroottable(vm);
    new_function_slot(vm, n.name, n.dispatch, n.fn);
    sq_poptop(vm);
  }
  sq_pushroottable(vm);
  sqstd_register_mathlib(vm);
  sqstd_register_stringlib(vm);
  sq_poptop(vm);
  return true;
}
