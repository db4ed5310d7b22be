// The C API as the engine uses it: stack discipline, references, weak references, type
// tags, release hooks, error handlers, exceptions through sq_call, debug queries.
#include "squirrel.h"
#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include <gtest/gtest.h>
#include <stdarg.h>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Output of the capture callbacks; each Vm clears both on construction, so a test sees only what
// its own VM printed.
std::string g_out, g_err;
// Formats into a 2048-byte buffer; longer output is cut short by vsnprintf.
void cap_print(HSQUIRRELVM, const SQChar* fmt, ...) {
  char buf[2048]; va_list ap; va_start(ap, fmt); vsnprintf(buf, sizeof(buf), fmt, ap); va_end(ap); g_out += buf;
}
void cap_error(HSQUIRRELVM, const SQChar* fmt, ...) {
  char buf[2048]; va_list ap; va_start(ap, fmt); vsnprintf(buf, sizeof(buf), fmt, ap); va_end(ap); g_err += buf;
}

// Owns one VM, opened with an initial stack of 1024 slots, whose print and error output goes to
// g_out and g_err.
struct Vm {
  HSQUIRRELVM v;
  Vm() {
    g_out.clear();
    g_err.clear();
    v = sq_open(1024);
    sq_setprintfunc(v, cap_print, cap_error);
  }
  ~Vm() { sq_close(v); }
  // Compiles and runs text with the root table as 'this'; returns the call's result.
  SQRESULT run(const char* text) {
    // Every path after this point restores the stack to this top, so run leaves the stack as it
    // found it.
    SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sq_compilebuffer(v, text, (SQInteger)strlen(text), "test", SQTrue))) return SQ_ERROR;
    sq_pushroottable(v);
    // One parameter, the root table as this; the return value is not pushed, and errors are raised
    // to the handler.
    SQRESULT r = sq_call(v, 1, SQFalse, SQTrue);
    sq_settop(v, top);
    return r;
  }
  // Sets the root table's `name` to a native closure of `f`, whose free variables are
  // `free` and whose arguments are checked against `nparams` and `typemask` when given.
  void setGlobalFunc(const char* name, SQFUNCTION f, SQInteger nparams = 0, const char* typemask = nullptr,
                     std::initializer_list<SQInteger> free = {}) {
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    for (SQInteger value : free)
      sq_pushinteger(v, value);
    // Values pushed after the name become the closure's free variables, in order; sq_newclosure
    // takes them off the stack.
    sq_newclosure(v, f, (SQUnsignedInteger)free.size());
    // The parameter check applies to the closure on top, before it is stored.
    if (typemask)
      sq_setparamscheck(v, nparams, typemask);
    // The root table sits at -3 below the name and the closure.
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
  }
  // On success the value is left on top and the root table beneath it is removed. On failure
  // sq_get has popped the key, so a single pop restores the stack.
  bool getGlobal(const char* name) {
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_get(v, -2))) { sq_pop(v, 1); return false; }
    sq_remove(v, -2);
    return true;
  }
  // The integer in the root table's `name`; nothing when there is none.
  std::optional<SQInteger> integerGlobal(const char* name) {
    if (!getGlobal(name))
      return std::nullopt;
    SQInteger value = 0;
    bool found = SQ_SUCCEEDED(sq_getinteger(v, -1, &value));
    sq_pop(v, 1);
    return found ? std::optional<SQInteger>(value) : std::nullopt;
  }
};

// Pins the type constants and sizes this build exposes, including 64-bit integers and 32-bit
// floats.
TEST(SquirrelApi, TypeCodesCarryTheirBits) {
  EXPECT_EQ((int)OT_INTEGER, 0x05000002);
  EXPECT_TRUE(OT_FLOAT & SQOBJECT_NUMERIC);
  EXPECT_FALSE(OT_STRING & SQOBJECT_NUMERIC);
  EXPECT_TRUE(ISREFCOUNTED(OT_TABLE));
  EXPECT_FALSE(ISREFCOUNTED(OT_USERPOINTER));
  EXPECT_EQ(sizeof(SQInteger), 8u);
  EXPECT_EQ(sizeof(SQFloat), 4u);
}

TEST(SquirrelApi, StackDiscipline) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  EXPECT_EQ(sq_gettop(v), 0);
  sq_pushinteger(v, 1);
  sq_pushfloat(v, 2.5f);
  sq_pushstring(v, "three", -1);
  sq_pushbool(v, SQTrue);
  sq_pushnull(v);
  EXPECT_EQ(sq_gettop(v), 5);
  EXPECT_EQ(sq_gettype(v, 1), OT_INTEGER);
  // With five values, -4 is the same slot as 2, the float.
  EXPECT_EQ(sq_gettype(v, -4), OT_FLOAT);
  const SQChar* s = nullptr;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, 3, &s)));
  EXPECT_STREQ(s, "three");
  SQInteger i = 0;
  EXPECT_TRUE(SQ_FAILED(sq_getinteger(v, 3, &i)));  // a string is not an integer
  // Removing index 2 shifts everything above it down, so the string moves from 3 to 2.
  sq_remove(v, 2);
  EXPECT_EQ(sq_gettop(v), 4);
  EXPECT_EQ(sq_gettype(v, 2), OT_STRING);
  sq_push(v, 1);
  EXPECT_EQ(sq_gettype(v, -1), OT_INTEGER);
  // Drops everything above index 2.
  sq_settop(v, 2);
  EXPECT_EQ(sq_gettop(v), 2);
  sq_poptop(v);
  sq_pop(v, 1);
  EXPECT_EQ(sq_gettop(v), 0);
}

TEST(SquirrelApi, CallLeavesClosureAndPushesResult) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("function add(a, b) { return a + b; }")));
  ASSERT_TRUE(vm.getGlobal("add"));
  sq_pushroottable(v);
  sq_pushinteger(v, 40);
  sq_pushinteger(v, 2);
  // Three parameters: this plus two arguments. With retval SQTrue the result 42 is pushed above
  // the closure, which stays at index 1.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue)));
  EXPECT_EQ(sq_gettop(v), 2);  // closure + result
  SQInteger r = 0;
  sq_getinteger(v, -1, &r);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(sq_gettype(v, 1), OT_CLOSURE);
  sq_pop(v, 2);
}

TEST(SquirrelApi, TablesArraysAndIteration) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  sq_newtable(v);
  for (int k = 0; k < 3; k++) {
    sq_pushinteger(v, k);
    sq_pushinteger(v, k * 10);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
  }
  EXPECT_EQ(sq_getsize(v, -1), 3);
  // sq_next starts from a null iterator and pushes each key and value above it; those are popped
  // after each step, and the iterator when the loop ends.
  sq_pushnull(v);
  SQInteger sum = 0, count = 0;
  while (SQ_SUCCEEDED(sq_next(v, -2))) {
    SQInteger val;
    sq_getinteger(v, -1, &val);
    sum += val;
    count++;
    sq_pop(v, 2);
  }
  sq_pop(v, 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(sum, 30);
  sq_pushinteger(v, 1);
  // With pushval SQTrue the removed value is pushed: key 1 held 1 * 10 = 10.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_deleteslot(v, -2, SQTrue)));
  SQInteger removed;
  sq_getinteger(v, -1, &removed);
  EXPECT_EQ(removed, 10);
  sq_pop(v, 2);

  sq_newarray(v, 0);
  for (int k = 0; k < 4; k++) { sq_pushinteger(v, k); sq_arrayappend(v, -2); }
  EXPECT_EQ(sq_getsize(v, -1), 4);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_arraypop(v, -1, SQTrue)));
  SQInteger popped;
  sq_getinteger(v, -1, &popped);
  EXPECT_EQ(popped, 3);
  sq_pop(v, 1);
  // After the pop the array is [0, 1, 2]; reversed it is [2, 1, 0], so index 0 reads 2.
  sq_arrayreverse(v, -1);
  sq_pushinteger(v, 0);
  sq_get(v, -2);
  SQInteger first;
  sq_getinteger(v, -1, &first);
  EXPECT_EQ(first, 2);
  sq_pop(v, 2);
  EXPECT_EQ(sq_gettop(v), 0);
}

TEST(SquirrelApi, ReferencesKeepObjectsAliveUntilReleased) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  HSQOBJECT obj;
  sq_newtable(v);
  // sq_getstackobj copies the handle without taking a reference; the two addrefs give a count of
  // 2.
  sq_getstackobj(v, -1, &obj);
  sq_addref(v, &obj);
  sq_addref(v, &obj);
  EXPECT_EQ(sq_getrefcount(v, &obj), 2u);
  sq_weakref(v, -1);
  HSQOBJECT weak;
  sq_getstackobj(v, -1, &weak);
  sq_addref(v, &weak);
  // Pops the table and its weak reference; only the two strong references keep the table alive
  // now.
  sq_pop(v, 2);
  // still alive: held by the references
  sq_pushobject(v, weak);
  sq_getweakrefval(v, -1);
  EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
  sq_pop(v, 2);
  // The first release returns false, since one reference remains; the second drops the last one.
  EXPECT_FALSE(sq_release(v, &obj));
  EXPECT_TRUE(sq_release(v, &obj));
  // the last reference went: the weak reference reads null
  sq_pushobject(v, weak);
  sq_getweakrefval(v, -1);
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_pop(v, 2);
  sq_release(v, &weak);
}

TEST(SquirrelApi, ScriptWeakReferenceReadsNullAfterRelease) {
  Vm vm;
  // The table is freed as soon as t goes to null, with no collection needed, so w.ref() already
  // reads null.
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("local t = {}; local w = t.weakref(); ::before <- (w.ref() == t); t = null; ::after <- w.ref();")));
  ASSERT_TRUE(vm.getGlobal("before"));
  SQBool b;
  sq_getbool(vm.v, -1, &b);
  EXPECT_TRUE(b);
  ASSERT_TRUE(vm.getGlobal("after"));
  EXPECT_EQ(sq_gettype(vm.v, -1), OT_NULL);
}

int g_hookCalls = 0;
SQUserPointer g_hookPtr = nullptr;
// Counts calls and records the pointer it was given, so tests can check which block was released.
SQInteger count_hook(SQUserPointer p, SQInteger) { g_hookCalls++; g_hookPtr = p; return 1; }

// Index 1 is the instance under construction. Every instance gets the same static payload and the
// counting release hook.
SQInteger native_ctor(HSQUIRRELVM v) {
  static int payload;
  sq_setinstanceup(v, 1, &payload);
  sq_setreleasehook(v, 1, count_hook);
  return 0;
}

// Creates class Base (tag 'base') with a native constructor and Derived extends Base.
void make_tagged_classes(Vm& vm, SQUserPointer baseTag, SQUserPointer derivedTag) {
  HSQUIRRELVM v = vm.v;
  sq_pushroottable(v);
  sq_pushstring(v, "Base", -1);
  // SQFalse: no base class. The native constructor is added to the class before the class is
  // stored under "Base".
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, baseTag);
  sq_pushstring(v, "constructor", -1);
  sq_newclosure(v, native_ctor, 0);
  sq_newslot(v, -3, SQFalse);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "Derived", -1);
  sq_pushstring(v, "Base", -1);
  // Pops the key "Base" and pushes the Base class, which sq_newclass(SQTrue) then takes as the
  // base.
  sq_get(v, -3);
  sq_newclass(v, SQTrue);
  sq_settypetag(v, -1, derivedTag);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
}

TEST(SquirrelApi, TypeTagsAreCheckedUpTheBaseChain) {
  Vm vm;
  static int baseTag, derivedTag, otherTag;
  make_tagged_classes(vm, &baseTag, &derivedTag);
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("::d <- Derived(); ::b <- Base();")));
  HSQUIRRELVM v = vm.v;
  SQUserPointer up = nullptr;
  ASSERT_TRUE(vm.getGlobal("d"));
  // A tag check succeeds when the instance's own class or any base carries the tag. A null tag
  // skips the check.
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, &derivedTag)));
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, &baseTag)));
  EXPECT_NE(up, nullptr);
  EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &up, &otherTag)));
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, nullptr)));
  SQUserPointer tag = nullptr;
  sq_gettypetag(v, -1, &tag);
  EXPECT_EQ(tag, &derivedTag);
  sq_pop(v, 1);
  ASSERT_TRUE(vm.getGlobal("b"));
  EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &up, &derivedTag)));  // a base is not a derived
  sq_pop(v, 1);
}

TEST(SquirrelApi, ReleaseHookFiresExactlyOnceWhenTheLastReferenceGoes) {
  Vm vm;
  static int baseTag, derivedTag;
  make_tagged_classes(vm, &baseTag, &derivedTag);
  g_hookCalls = 0;
  // Two locals share one instance. It is released when both go out of scope at the end of the run,
  // which fires the hook once.
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("local a = Base(); local b = a; a = null;")));
  EXPECT_EQ(g_hookCalls, 1);
  // kept in a cycle: released by the collector, once
  g_hookCalls = 0;
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("local t = { inst = Derived() }; t.self <- t;")));
  EXPECT_EQ(g_hookCalls, 0);
  // The cycle holds at least the table and the instance, hence at least two objects freed.
  EXPECT_GE(sq_collectgarbage(vm.v), 2);
  EXPECT_EQ(g_hookCalls, 1);
  EXPECT_EQ(sq_collectgarbage(vm.v), 0);
  EXPECT_EQ(g_hookCalls, 1);
  // still referenced when the VM closes: released then
  g_hookCalls = 0;
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("::keep <- Base();")));
  // Closing the VM releases the global's instance and fires the hook. Reopening gives ~Vm a live
  // VM to close.
  sq_close(vm.v);
  EXPECT_EQ(g_hookCalls, 1);
  vm.v = sq_open(64);
}

TEST(SquirrelApi, UserdataHookAndTypeTag) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  g_hookCalls = 0;
  static int tag;
  // A 24-byte block owned by the VM. Popping the only reference frees it, and the hook receives
  // the same pointer.
  SQUserPointer p = sq_newuserdata(v, 24);
  memset(p, 7, 24);
  sq_settypetag(v, -1, &tag);
  sq_setreleasehook(v, -1, count_hook);
  SQUserPointer got = nullptr, gotTag = nullptr;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getuserdata(v, -1, &got, &gotTag)));
  EXPECT_EQ(got, p);
  EXPECT_EQ(gotTag, &tag);
  EXPECT_EQ(sq_getsize(v, -1), 24);
  sq_pop(v, 1);
  EXPECT_EQ(g_hookCalls, 1);
  EXPECT_EQ(g_hookPtr, p);
}

SQInteger throwing_native(HSQUIRRELVM) { throw std::runtime_error("native failure"); }

TEST(SquirrelApi, CppExceptionUnwindsThroughCallAndLeavesTheVmUsable) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  vm.setGlobalFunc("boom", throwing_native);
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("function deep(n) { if (n == 0) { local t = [1, 2]; return boom(); } return deep(n - 1) + 1; }")));
  ASSERT_TRUE(vm.getGlobal("deep"));
  SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_pushinteger(v, 5);
  EXPECT_THROW(sq_call(v, 2, SQTrue, SQTrue), std::runtime_error);
  // the caller restores its own stack; the VM's frames are gone
  sq_settop(v, top - 1);
  EXPECT_EQ(sq_gettop(v), 0);
  SQStackInfos si;
  // Level 0 fails: the unwind left no active frames.
  EXPECT_TRUE(SQ_FAILED(sq_stackinfos(v, 0, &si)));
  // many more unwinds than the VM allows nested calls: no state leaks from them
  for (int k = 0; k < 300; k++) {
    sq_pushroottable(v);
    sq_pushstring(v, "deep", -1);
    sq_get(v, -2);
    sq_pushroottable(v);
    sq_pushinteger(v, 2);
    EXPECT_THROW(sq_call(v, 2, SQTrue, SQTrue), std::runtime_error);
    sq_settop(v, 0);
  }
  // a script try/catch does not swallow a C++ exception: it still reaches the native caller
  EXPECT_THROW(vm.run("function ok(n) { try { boom(); } catch (e) {} return n * 2; } ::res <- ok(21);"), std::runtime_error);
  sq_settop(v, 0);
  // After the unwinds an ordinary run still works: 21 * 2 = 42.
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("function ok2(n) { return n * 2; } ::res <- ok2(21);")));
  EXPECT_EQ(vm.integerGlobal("res"), 21 * 2);
}

std::string g_compileSource, g_compileDesc;
SQInteger g_compileLine = -1, g_compileColumn = -1;
// Stores whatever the compiler reports, so the test can read it afterwards.
void compile_error(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
  g_compileDesc = desc; g_compileSource = source; g_compileLine = line; g_compileColumn = column;
}

TEST(SquirrelApi, CompilerErrorHandlerGetsSourceLineAndColumn) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  sq_setcompilererrorhandler(v, compile_error);
  const char* text = "local a = 1;\nlocal b = ;\n";
  EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, text, (SQInteger)strlen(text), "broken.nut", SQTrue)));
  EXPECT_EQ(g_compileSource, "broken.nut");
  EXPECT_EQ(g_compileLine, 2);
  EXPECT_EQ(g_compileColumn, 11);
  EXPECT_FALSE(g_compileDesc.empty());
  sq_getlasterror(v);
  EXPECT_EQ(sq_gettype(v, -1), OT_STRING);
  sq_pop(v, 1);
  // raiseerror false: the handler is not called
  g_compileLine = -1;
  // With raiseerror SQFalse the compile still fails, but g_compileLine keeps its -1 marker.
  EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, text, (SQInteger)strlen(text), "broken.nut", SQFalse)));
  EXPECT_EQ(g_compileLine, -1);
}

std::string g_handled;
// The handler receives the error object as argument 2, after this at index 1.
SQInteger record_error(HSQUIRRELVM v) {
  const SQChar* s = nullptr;
  if (SQ_SUCCEEDED(sq_getstring(v, 2, &s))) g_handled = s;
  return 0;
}

TEST(SquirrelApi, RuntimeErrorHandlerAndLastError) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  // sq_seterrorhandler pops the closure on top and installs it as the runtime error handler.
  sq_newclosure(v, record_error, 0);
  sq_seterrorhandler(v);
  g_handled.clear();
  EXPECT_TRUE(SQ_FAILED(vm.run("throw \"bad thing\";")));
  EXPECT_EQ(g_handled, "bad thing");
  sq_getlasterror(v);
  const SQChar* s;
  sq_getstring(v, -1, &s);
  EXPECT_STREQ(s, "bad thing");
  sq_pop(v, 1);
  // a caught error does not reach the handler
  g_handled.clear();
  EXPECT_TRUE(SQ_SUCCEEDED(vm.run("try { throw \"x\"; } catch (e) {}")));
  EXPECT_EQ(g_handled, "");
  // After sq_reseterror, sq_getlasterror pushes null.
  sq_reseterror(v);
  sq_getlasterror(v);
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_pop(v, 1);
}

SQInteger g_infoLine = -1;
std::string g_infoFunc, g_localName;
// Level 1 is the script function that called this native. sq_getlocal pushes the value of local 1
// of that frame (0 is this) and returns its name.
SQInteger inspect_native(HSQUIRRELVM v) {
  SQStackInfos si;
  if (SQ_SUCCEEDED(sq_stackinfos(v, 1, &si))) { g_infoLine = si.line; g_infoFunc = si.funcname; }
  const SQChar* name = sq_getlocal(v, 1, 1);
  if (name) { g_localName = name; sq_pop(v, 1); }
  return 0;
}

TEST(SquirrelApi, StackInfosAndLocals) {
  Vm vm;
  vm.setGlobalFunc("inspect", inspect_native);
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("function probe(arg) {\n  local x = 1;\n  inspect();\n}\nprobe(3);")));
  EXPECT_EQ(g_infoFunc, "probe");
  EXPECT_EQ(g_infoLine, 3);
  EXPECT_EQ(g_localName, "arg");
}

// Index 1 is this; the integers from index 2 to the top are summed.
SQInteger sum_native(HSQUIRRELVM v) {
  SQInteger n = sq_gettop(v), s = 0;
  for (SQInteger i = 2; i <= n; i++) { SQInteger x; sq_getinteger(v, i, &x); s += x; }
  sq_pushinteger(v, s);
  return 1;
}

TEST(SquirrelApi, ParamsCheckRejectsWrongCallsWithAnError) {
  Vm vm;
  // nparams 3 counts this. The mask '.nn' accepts any this plus two numbers, so sum2(1) fails on
  // count and sum2(1, "x") on type.
  vm.setGlobalFunc("sum2", sum_native, 3, ".nn");
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("::r <- sum2(2, 3);")));
  EXPECT_EQ(vm.integerGlobal("r"), 5);
  EXPECT_TRUE(SQ_FAILED(vm.run("sum2(1);")));
  EXPECT_TRUE(SQ_FAILED(vm.run("sum2(1, \"x\");")));
}

TEST(SquirrelApi, ClassesMembersAndHandles) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("class P { x = 1; y = 2; function sum() { return x + y; } }")));
  ASSERT_TRUE(vm.getGlobal("P"));
  HSQMEMBERHANDLE hy;
  sq_pushstring(v, "y", -1);
  // Fetches y's member handle from the class at -2, consuming the key. Instances created
  // afterwards share that handle.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getmemberhandle(v, -2, &hy)));
  ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
  sq_pushinteger(v, 40);
  // 40 replaces the default 2, so sum() gives 1 + 40 = 41.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_setbyhandle(v, -2, &hy)));
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getbyhandle(v, -1, &hy)));
  SQInteger y;
  sq_getinteger(v, -1, &y);
  EXPECT_EQ(y, 40);
  sq_pop(v, 1);
  sq_pushstring(v, "sum", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  sq_push(v, -2);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
  SQInteger s;
  sq_getinteger(v, -1, &s);
  EXPECT_EQ(s, 41);
  sq_pop(v, 2);
  // The stack is class then instance; pushing the class again lets sq_instanceof test the instance
  // at -2 against the class at -1.
  sq_push(v, -2);
  EXPECT_TRUE(sq_instanceof(v));
  sq_pop(v, 3);
  EXPECT_EQ(sq_gettop(v), 0);
}

TEST(SquirrelApi, ThreadsSuspendAndWakeUp) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("function worker(a) { local b = suspend(a * 2); return a + b; }")));
  // Pushes the thread object onto v's stack and returns the thread's own VM; sq_move copies worker
  // across to it.
  HSQUIRRELVM t = sq_newthread(v, 256);
  ASSERT_TRUE(vm.getGlobal("worker"));
  sq_move(t, v, -1);
  sq_pop(v, 1);
  sq_pushroottable(t);
  sq_pushinteger(t, 5);
  // worker(5) suspends with 10, so the call returns with the thread suspended rather than
  // finished.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(t, 2, SQTrue, SQTrue)));
  EXPECT_EQ(sq_getvmstate(t), SQ_VMSTATE_SUSPENDED);
  sq_pushinteger(t, 100);
  // With resumedret SQTrue the 100 on top becomes suspend's result, so b = 100 and the return
  // value is 5 + 100 = 105.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(t, SQTrue, SQTrue, SQTrue, SQFalse)));
  SQInteger r;
  sq_getinteger(t, -1, &r);
  EXPECT_EQ(r, 105);
  EXPECT_EQ(sq_getvmstate(t), SQ_VMSTATE_IDLE);
  sq_pop(v, 1);  // the thread object
}

// The budget hook: asked after every `ops` loop iterations and calls, it lets the script
// go on, or stops the whole call with its error, which no try on the way out catches
// (nor one in a script that a native called back into).
int g_budgetChecks = 0;
int g_checksBeforeStopping = 0;
// Returning null lets the script go on. With a limit of 20, the 21st call returns the stop text.
const SQChar* stop_after_some_checks(HSQUIRRELVM) {
  return ++g_budgetChecks > g_checksBeforeStopping ? "stopped by the host" : nullptr;
}

// The value of the global 'r' as text.
std::string global_r(Vm& vm) {
  // Any non-string value is read as an integer; a read that fails leaves 0.
  if (!vm.getGlobal("r"))
    return "(none)";
  std::string value;
  if (sq_gettype(vm.v, -1) == OT_STRING) {
    const SQChar* text = "";
    sq_getstring(vm.v, -1, &text);
    value = text;
  } else {
    SQInteger n = 0;
    sq_getinteger(vm.v, -1, &n);
    value = std::to_string(n);
  }
  sq_pop(vm.v, 1);
  return value;
}

TEST(SquirrelApi, BudgetHookStopsAScriptThatNeverEnds) {
  struct Case {
    const char* script;
    bool stops;          // the run fails with the hook's error
    const char* result;  // the global 'r' afterwards
  } cases[] = {
      {"r <- 0; while (true) {}", true, "0"},
      {"r <- 0; function f() { f2() } function f2() {} while (true) f()", true, "0"},
      {"r <- 0; for (local i = 0; i < 10000; i++) r = i", false, "9999"},  // 10 checks, each letting it go on
      {"r <- \"\"; try { while (true) {} } catch (e) { r = e }", true, ""},
      {"r <- 0; while (true) { try { while (true) { r++ } } catch (e) { r = -1 } }", true, "(counted)"},
      {"r <- 0; try { try { while (true) {} } catch (e) { r = 1 } } catch (e) { r = 2 } r = 3", true, "0"},
      // through a native that calls back into the script, whose own try catches nothing
      {"r <- 0; try { [3, 2, 1].sort(function(a, b) { try { while (true) {} } catch (e) {} return 0 }) }"
       " catch (e) { r = 1 } r = 2",
       true, "0"},
      {"r <- 0; function g() { try { while (true) yield 1 } catch (e) { r = 1 } } foreach (v in g()) {}", true, "0"},
  };
  // Each case gets a fresh VM and fresh counters, so one case's stop cannot carry over to the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Vm vm;
    sqstd_seterrorhandlers(vm.v);
    g_budgetChecks = 0;
    g_checksBeforeStopping = 20;
    sq_setbudgethook(vm.v, 1000, stop_after_some_checks);
    SQRESULT r = vm.run(c.script);
    if (c.stops) {
      EXPECT_TRUE(SQ_FAILED(r));
      // 20 checks allow the script to go on, and the 21st stops it, at 1000 operations per check.
      EXPECT_EQ(g_budgetChecks, 21) << "checked once per 1000 operations, until it said stop";
      sq_getlasterror(vm.v);
      const SQChar* text = "";
      sq_getstring(vm.v, -1, &text);
      EXPECT_STREQ(text, "stopped by the host");
      sq_pop(vm.v, 1);
      EXPECT_NE(g_err.find("AN ERROR HAS OCCURRED [stopped by the host]"), std::string::npos)
          << "the error handler saw it\n" << g_err;
    } else {
      ASSERT_TRUE(SQ_SUCCEEDED(r)) << g_err;
    }
    std::string value = global_r(vm);
    // In the (counted) case r keeps the inner loop's count, because the stop skips the catch that
    // would set it to -1.
    if (std::string(c.result) == "(counted)")
      EXPECT_GT(std::stoll(value), 0) << "the inner loop ran, and no catch set it to -1";
    else
      EXPECT_EQ(value, c.result);

    // The next call from the program starts afresh: its try catches as ever.
    g_checksBeforeStopping = 1000000;
    ASSERT_TRUE(SQ_SUCCEEDED(vm.run("try { throw \"again\" } catch (e) { r = e }"))) << g_err;
    EXPECT_EQ(global_r(vm), "again");
  }
}

// Where few operations take long (a native call, a string or container of some size),
// the hook is asked before the budget's operations are spent: at each native's return,
// in proportion to the size, and from inside a long regular expression search.
TEST(SquirrelApi, BudgetHookIsAskedHoweverTheTimeIsSpent) {
  struct Case {
    const char* script;
    SQInteger max_rounds;  // the global 'r' when the first check stopped it
  } cases[] = {
      {"r <- 0; while (true) { \"abc\".find(\"y\"); r++ }", 0},
      {"r <- 0; local s = \"x\"; for (local i = 0; i < 16; i++) s += s; while (true) { local t = s + s; r++ }", 2000},
      {"r <- 0; local a = array(65536, 1); while (true) { local c = clone a; r++ }", 3000},
      {"r <- 0; local t = \"\"; for (local i = 0; i < 400; i++) t += \"a\";"
       " regexp(\"(a|a)*(a|a)*(a|a)*(a|a)*b\").search(t); r = 1",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Vm vm;
    sq_pushroottable(vm.v);
    sqstd_register_stringlib(vm.v);
    sq_pop(vm.v, 1);
    sqstd_seterrorhandlers(vm.v);
    g_budgetChecks = 0;
    // A limit of 0 means the very first check stops the script; max_rounds bounds how many rounds
    // ran before it. A bound of 0 requires that check before one round completes.
    g_checksBeforeStopping = 0;
    sq_setbudgethook(vm.v, 100000, stop_after_some_checks);
    EXPECT_TRUE(SQ_FAILED(vm.run(c.script)));
    EXPECT_NE(g_err.find("AN ERROR HAS OCCURRED [stopped by the host]"), std::string::npos) << g_err;
    EXPECT_LE(std::stoll(global_r(vm)), c.max_rounds);
  }
}

// realloc counts only when given null, and free only non-null pointers, so the two counters match
// exactly when every block is freed.
int g_allocs = 0, g_frees = 0;
void* count_malloc(SQUnsignedInteger n) { g_allocs++; return malloc(n); }
void* count_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger n) { if (!p) g_allocs++; return realloc(p, n); }
void count_free(void* p, SQUnsignedInteger) { if (p) g_frees++; free(p); }

// One long operation (a string of megabytes joined, a big container cloned) asks the hook
// as soon as it has spent the budget, before the rest of its work: on a busy machine it
// takes seconds. The stop ends the operation where it is and frees what it had made.
TEST(SquirrelApi, BudgetHookStopsOneLongOperationPartWay) {
  const char* scripts[] = {
      "r <- 0; local t = big + big; r = 1",
      "r <- 0; local t = \"<\" + big + \">\"; r = 1",  // joined in one step
      "r <- 0; local c = clone many; r = 1",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // The allocator is set before the Vm opens and reset after it closes, so the counters see the
    // VM's whole life.
    sq_setallocator(count_malloc, count_realloc, count_free);
    g_allocs = g_frees = 0;
    {
      Vm vm;
      sqstd_seterrorhandlers(vm.v);
      sq_pushroottable(vm.v);
      sq_pushstring(vm.v, "big", -1);
      // An 8 MiB string and an array of 4 Mi elements: either operation on them does far more than
      // 1000 operations' worth of work.
      std::string big(8 << 20, 'x');
      sq_pushstring(vm.v, big.data(), (SQInteger)big.size());
      sq_newslot(vm.v, -3, SQFalse);
      sq_pushstring(vm.v, "many", -1);
      sq_newarray(vm.v, 4 << 20);
      sq_newslot(vm.v, -3, SQFalse);
      sq_pop(vm.v, 1);
      g_budgetChecks = 0;
      g_checksBeforeStopping = 0;
      sq_setbudgethook(vm.v, 1000, stop_after_some_checks);
      EXPECT_TRUE(SQ_FAILED(vm.run(script)));
      EXPECT_NE(g_err.find("AN ERROR HAS OCCURRED [stopped by the host]"), std::string::npos) << g_err;
      EXPECT_EQ(g_budgetChecks, 1);
      // r stays 0, so the statement after the long operation never ran.
      EXPECT_EQ(global_r(vm), "0");
    }
    sq_setallocator(nullptr, nullptr, nullptr);
    EXPECT_EQ(g_allocs, g_frees) << "what the stopped operation made is freed";
  }
}

TEST(SquirrelApi, EveryAllocationGoesThroughTheHooks) {
  sq_setallocator(count_malloc, count_realloc, count_free);
  g_allocs = g_frees = 0;
  {
    Vm vm;
    ASSERT_TRUE(SQ_SUCCEEDED(vm.run("local a = []; for (local i = 0; i < 100; i++) a.append({ v = i, s = \"x\" + i });")));
  }
  sq_setallocator(nullptr, nullptr, nullptr);
  EXPECT_GT(g_allocs, 100);
  EXPECT_EQ(g_allocs, g_frees);  // nothing leaked, nothing freed behind the hooks' back
}

// From the n-th allocation after arming on, every allocation fails (-1: none fails).
int g_allocsBeforeFailing = -1;
// Counts down on each allowed allocation. With 2, two allocations succeed and every later one
// fails.
bool allocation_allowed() {
  if (g_allocsBeforeFailing == 0) return false;
  if (g_allocsBeforeFailing > 0) g_allocsBeforeFailing--;
  return true;
}
void* failing_malloc(SQUnsignedInteger n) { return allocation_allowed() ? malloc(n) : nullptr; }
void* failing_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger n) { return allocation_allowed() ? realloc(p, n) : nullptr; }
void plain_free(void* p, SQUnsignedInteger) { free(p); }

// Whichever allocation of a compile fails (in the compiler or in making the closure it
// returns), the compile is an error for the host, never an exception thrown at it.
TEST(SquirrelApi, CompilingWithoutMemoryIsAnError) {
  const std::string src = "local f = function(x) { return x + 1; }; return f(1);";
  bool compiled = false;
  // n walks the failure point from 0 upward until a compile gets through, trying each allocation a
  // compile makes, with 2000 as a cap.
  for (int n = 0; n < 2000 && !compiled; n++) {
    sq_setallocator(failing_malloc, failing_realloc, plain_free);
    // Disarmed while opening, so sq_open itself never fails; only the compile is exposed to
    // failures.
    g_allocsBeforeFailing = -1;
    HSQUIRRELVM v = sq_open(64);
    g_allocsBeforeFailing = n;
    SQRESULT r = SQ_ERROR;
    EXPECT_NO_THROW(r = sq_compilebuffer(v, src.data(), (SQInteger)src.size(), "t", SQFalse)) << "failing from allocation " << n;
    // Disarmed before the pop and close, so cleanup can allocate.
    g_allocsBeforeFailing = -1;
    if (SQ_SUCCEEDED(r)) { compiled = true; sq_pop(v, 1); }
    sq_close(v);
    sq_setallocator(nullptr, nullptr, nullptr);
  }
  EXPECT_TRUE(compiled);
}

TEST(SquirrelApi, StdlibRegistersIntoTheTableOnTop) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  sq_pushroottable(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_pop(v, 1);
  sqstd_seterrorhandlers(v);
  // floor(2.5) gives 2 for %d, and strip removes the spaces around ok, hence "2-ok".
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("print(format(\"%d-%s\", floor(2.5), strip(\" ok \")));")));
  EXPECT_EQ(g_out, "2-ok");
  EXPECT_TRUE(SQ_FAILED(vm.run("function f() { local z = 0; return 1 / z; } f();")));
  EXPECT_NE(g_err.find("AN ERROR HAS OCCURRED [division by zero]"), std::string::npos);
  // The standard handler lists the failing frame with its source and line, then its locals with
  // their values.
  EXPECT_NE(g_err.find("*FUNCTION [f()] test line [1]"), std::string::npos);
  EXPECT_NE(g_err.find("[z] 0"), std::string::npos);
}

TEST(SquirrelApi, CallStackNamesUserdataAndUserPointersByType) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  sqstd_seterrorhandlers(v);
  sq_pushroottable(v);
  sq_pushstring(v, "ud", -1);
  sq_newuserdata(v, 8);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "up", -1);
  sq_pushuserpointer(v, &vm);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
  EXPECT_TRUE(SQ_FAILED(vm.run("function f() { local u = ud, p = up; throw \"x\"; } f();")));
  // Locals holding userdata and user pointers are listed by type name alone.
  EXPECT_NE(g_err.find("[u] USERDATA\n"), std::string::npos) << g_err;
  EXPECT_NE(g_err.find("[p] USERPOINTER\n"), std::string::npos) << g_err;
}

TEST(SquirrelApi, RegexpCApi) {
  const SQChar* err = nullptr;
  SQRex* r = sqstd_rex_compile("(\\d+)-(\\d+)", &err);
  ASSERT_NE(r, nullptr);
  const SQChar* text = "ab 12-345 cd";
  const SQChar *b, *e;
  ASSERT_TRUE(sqstd_rex_search(r, text, &b, &e));
  EXPECT_EQ(std::string(b, e), "12-345");
  // Three sub-expressions: the whole match plus the two groups; index 2 is the second group,
  // "345".
  EXPECT_EQ(sqstd_rex_getsubexpcount(r), 3);
  SQRexMatch m;
  ASSERT_TRUE(sqstd_rex_getsubexp(r, 2, &m));
  EXPECT_EQ(std::string(m.begin, m.len), "345");
  // rex_match needs the whole text to match, unlike rex_search.
  EXPECT_FALSE(sqstd_rex_match(r, text));
  EXPECT_TRUE(sqstd_rex_match(r, "1-2"));
  sqstd_rex_free(r);
  // An unbalanced group fails to compile and sets err.
  EXPECT_EQ(sqstd_rex_compile("(", &err), nullptr);
  EXPECT_NE(err, nullptr);
}

SQInteger read_free_vars(HSQUIRRELVM v) {
  // one argument, then the two free variables
  EXPECT_EQ(sq_gettop(v), 4);
  SQInteger arg, a, b;
  sq_getinteger(v, 2, &arg);
  sq_getinteger(v, 3, &a);
  sq_getinteger(v, 4, &b);
  // With argument 7 and free variables 4 and 2 this gives 7 * 100 + 4 * 10 + 2 = 742.
  sq_pushinteger(v, arg * 100 + a * 10 + b);
  return 1;
}

TEST(SquirrelApi, NativeFreeVariablesFollowTheArguments) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  // nparams 2 counts this plus one number; 4 and 2 become the free variables.
  vm.setGlobalFunc("withvars", read_free_vars, 2, ".n", {4, 2});
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("::r <- withvars(7);")));
  EXPECT_EQ(vm.integerGlobal("r"), 742);
  ASSERT_TRUE(vm.getGlobal("withvars"));
  sq_pushinteger(v, 9);
  // Replaces free variable 1, the 2, with 9. sq_getfreevariable then pushes its value and returns
  // its name.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_setfreevariable(v, -2, 1)));
  EXPECT_NE(sq_getfreevariable(v, -1, 1), nullptr);
  SQInteger fv;
  sq_getinteger(v, -1, &fv);
  EXPECT_EQ(fv, 9);
  sq_pop(v, 2);
}

SQInteger callee_native(HSQUIRRELVM v) {
  // Pushes the closure being run, so me() returns the same object that the global me holds.
  sq_getcallee(v);
  return 1;
}
SQInteger throw_table(HSQUIRRELVM v) {
  sq_newtable(v);
  sq_pushstring(v, "code", -1);
  sq_pushinteger(v, 7);
  sq_newslot(v, -3, SQFalse);
  // sq_throwobject raises the table on top as the error; the script's catch reads e.code, 7.
  return sq_throwobject(v);
}

TEST(SquirrelApi, ObjectManipulationRoundTrips) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  // raw access skips delegates
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("::d <- { inherited = 1 }; ::t <- { own = 2 }.setdelegate(::d);")));
  ASSERT_TRUE(vm.getGlobal("t"));
  sq_pushstring(v, "inherited", -1);
  EXPECT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  sq_pop(v, 1);
  sq_pushstring(v, "inherited", -1);
  // Raw access ignores the delegate, so "inherited" is found only through sq_get.
  EXPECT_TRUE(SQ_FAILED(sq_rawget(v, -2)));
  sq_pushstring(v, "raw", -1);
  sq_pushinteger(v, 3);
  EXPECT_TRUE(SQ_SUCCEEDED(sq_rawset(v, -3)));
  sq_pushstring(v, "raw", -1);
  // With pushval SQTrue the removed value 3 is pushed.
  EXPECT_TRUE(SQ_SUCCEEDED(sq_rawdeleteslot(v, -2, SQTrue)));
  SQInteger raw;
  sq_getinteger(v, -1, &raw);
  EXPECT_EQ(raw, 3);
  sq_pop(v, 1);
  sq_getdelegate(v, -1);
  EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
  sq_pop(v, 1);
  // clone is shallow and independent
  ASSERT_TRUE(SQ_SUCCEEDED(sq_clone(v, -1)));
  sq_pushstring(v, "own", -1);
  sq_pushinteger(v, 99);
  sq_set(v, -3);
  sq_pop(v, 1);
  sq_pushstring(v, "own", -1);
  sq_get(v, -2);
  SQInteger own;
  sq_getinteger(v, -1, &own);
  EXPECT_EQ(own, 2);
  sq_pop(v, 2);
  // typeof, tostring, tobool, cmp
  sq_pushinteger(v, 5);
  sq_typeof(v, -1);
  const SQChar* s;
  sq_getstring(v, -1, &s);
  EXPECT_STREQ(s, "integer");
  sq_pop(v, 1);
  sq_tostring(v, -1);
  sq_getstring(v, -1, &s);
  EXPECT_STREQ(s, "5");
  sq_pop(v, 1);
  SQBool b;
  sq_tobool(v, -1, &b);
  EXPECT_TRUE(b);
  sq_pushinteger(v, 9);
  // sq_cmp compares -2 with -1: 5 is less than 9, so the result is negative.
  EXPECT_LT(sq_cmp(v), 0);
  sq_pop(v, 2);
  // arrays
  sq_newarray(v, 2);
  sq_pushinteger(v, 1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayinsert(v, -2, 0)));
  ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayresize(v, -1, 5)));
  EXPECT_EQ(sq_getsize(v, -1), 5);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayremove(v, -1, 0)));
  EXPECT_TRUE(SQ_FAILED(sq_arrayremove(v, -1, 10)));
  EXPECT_EQ(sq_getsize(v, -1), 4);
  sq_pop(v, 1);
  // raw object helpers
  HSQOBJECT o;
  sq_pushfloat(v, 2.5f);
  sq_getstackobj(v, -1, &o);
  EXPECT_FLOAT_EQ(sq_objtofloat(&o), 2.5f);
  // Converting 2.5 to an integer truncates to 2.
  EXPECT_EQ(sq_objtointeger(&o), 2);
  EXPECT_TRUE(sq_objtobool(&o));
  sq_pop(v, 1);
  // Only the handle is reset to null; no reference is released.
  sq_resetobject(&o);
  EXPECT_EQ(o._type, OT_NULL);
  // a native can return its own closure, and throw any object
  vm.setGlobalFunc("me", callee_native);
  vm.setGlobalFunc("throwtable", throw_table);
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("::same <- (me() == me); try { throwtable(); } catch (e) { ::code <- e.code; }")));
  ASSERT_TRUE(vm.getGlobal("same"));
  sq_getbool(v, -1, &b);
  EXPECT_TRUE(b);
  sq_pop(v, 1);
  EXPECT_EQ(vm.integerGlobal("code"), 7);
  // registry and foreign pointers
  sq_pushregistrytable(v);
  EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
  sq_pop(v, 1);
  int marker;
  sq_setforeignptr(v, &marker);
  sq_setsharedforeignptr(v, &marker);
  EXPECT_EQ(sq_getforeignptr(v), &marker);
  EXPECT_EQ(sq_getsharedforeignptr(v), &marker);
  EXPECT_EQ(sq_gettop(v), 0);
}

TEST(SquirrelApi, ClosureQueriesAndBinding) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("local k = 5; function named(a, b) { return this.tag + a + b + k; }")));
  ASSERT_TRUE(vm.getGlobal("named"));
  SQInteger np = 0, nf = 0;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getclosureinfo(v, -1, &np, &nf)));
  // np counts this plus a and b. nf is the one captured local, k.
  EXPECT_EQ(np, 3);
  EXPECT_EQ(nf, 1);
  sq_getclosurename(v, -1);
  const SQChar* s;
  sq_getstring(v, -1, &s);
  EXPECT_STREQ(s, "named");
  sq_pop(v, 1);
  // Pushes k's value and returns its name; the pop removes the value, then the closure.
  EXPECT_STREQ(sq_getfreevariable(v, -1, 0), "k");
  sq_pop(v, 1);
  sq_newtable(v);
  sq_pushstring(v, "tag", -1);
  sq_pushinteger(v, 100);
  sq_newslot(v, -3, SQFalse);
  HSQOBJECT env;
  sq_getstackobj(v, -1, &env);
  sq_addref(v, &env);  // the closure holds its environment weakly
  ASSERT_TRUE(SQ_SUCCEEDED(sq_bindenv(v, -2)));
  sq_pushroottable(v);  // ignored: the bound environment wins
  sq_pushinteger(v, 1);
  sq_pushinteger(v, 2);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue)));
  SQInteger r;
  sq_getinteger(v, -1, &r);
  // The bound environment's tag 100, plus 1 + 2, plus k = 5, gives 108.
  EXPECT_EQ(r, 108);
  sq_settop(v, 0);
  sq_release(v, &env);
}

std::string g_hookLog;
void native_hook(HSQUIRRELVM, SQInteger type, const SQChar*, SQInteger line, const SQChar* fname) {
  g_hookLog += (char)type + std::to_string(line) + (fname ? fname : "?") + " ";
}

TEST(SquirrelApi, NativeDebugHookSeesCallsLinesAndReturns) {
  Vm vm;
  HSQUIRRELVM v = vm.v;
  sq_enabledebuginfo(v, SQTrue);
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("function f(a) {\n  local b = a;\n  return b;\n}")));
  sq_setnativedebughook(v, native_hook);
  g_hookLog.clear();
  ASSERT_TRUE(vm.getGlobal("f"));
  sq_pushroottable(v);
  sq_pushinteger(v, 1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQFalse, SQTrue)));
  sq_pop(v, 1);
  sq_setnativedebughook(v, nullptr);
  EXPECT_EQ(g_hookLog, "c1f l2f l3f r3f ");
}

TEST(SquirrelApi, DeepDataStructuresAreReleasedWithoutRecursionLimits) {
  Vm vm;
  // a deep chain of tables: freeing it must not exhaust the C stack
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("local head = null; for (local i = 0; i < 300000; i++) head = { next = head }; head = null;")));
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("local a = []; for (local i = 0; i < 100000; i++) a = [a]; ::deep <- a;")));
  sq_pushroottable(vm.v);
  sq_pushstring(vm.v, "deep", -1);
  // The 100000 nested arrays are freed from the host side by deleting the only slot that holds
  // them.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_deleteslot(vm.v, -2, SQFalse)));
  sq_pop(vm.v, 1);
}

TEST(SquirrelApi, CycleCollectorFreesOnlyUnreachableCycles) {
  Vm vm;
  // kept's cycle is reachable from the root table; lost's cycle is held only by a weak reference,
  // so only lost's is collectable.
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("::kept <- {}; ::kept.self <- ::kept; local lost = {}; lost.self <- lost; local w = lost.weakref(); ::probe <- w; lost = null;")));
  EXPECT_GE(sq_collectgarbage(vm.v), 1);
  // the root table slot holds a weak reference: reading it gives what it points to
  ASSERT_TRUE(SQ_SUCCEEDED(vm.run("::r1 <- ::probe; ::r2 <- ::kept.self == ::kept;")));
  ASSERT_TRUE(vm.getGlobal("r1"));
  EXPECT_EQ(sq_gettype(vm.v, -1), OT_NULL);
  ASSERT_TRUE(vm.getGlobal("r2"));
  SQBool b;
  sq_getbool(vm.v, -1, &b);
  EXPECT_TRUE(b);
  sq_pop(vm.v, 2);
}

}  // namespace
