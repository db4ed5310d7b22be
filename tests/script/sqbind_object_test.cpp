// Handles to script objects and script functions bound by name.
#include "script_fixture.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

class SqObjectTest : public ScriptTest {
 protected:
  // Reference count the VM's own reference table holds for a root-table value.
  SQUnsignedInteger refsOf(const char* global) {
    sq_pushroottable(vm);
    sq_pushstring(vm, global, -1);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2)));
    HSQOBJECT o;
    sq_getstackobj(vm, -1, &o);
    // Counts only the references taken through the VM's reference table; a value held by the root
    // table alone reads 0.
    SQUnsignedInteger n = sq_getrefcount(vm, &o);
    sq_pop(vm, 2);
    return n;
  }
};

TEST_F(SqObjectTest, EmptyHandlesTakeNoReferences) {
  openVM();
  // Copying and assigning empty handles leaves them with no VM, so they hold nothing to release.
  SqObject a;
  SqObject b(a);
  SqObject c;
  c = b;
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(b.getVM(), nullptr);
  EXPECT_EQ(c.getVM(), nullptr);
}

TEST_F(SqObjectTest, TextHandleHoldsAStringAndLeavesTheStack) {
  openVM();
  SQInteger top = sq_gettop(vm);
  // Makes the string and takes a reference to it without leaving anything on the stack.
  SqObject s(vm, "abc");
  EXPECT_EQ(sq_gettop(vm), top);
  EXPECT_EQ(s.obj._type, OT_STRING);
  s.push(vm);
  EXPECT_EQ(sq_getsize(vm, -1), 3);
  sq_poptop(vm);
}

TEST_F(SqObjectTest, CopiesCountReferencesAndReleaseThem) {
  openVM();
  ASSERT_TRUE(run("t <- {}"));
  // Only the root table holds t, so the reference table has no count for it.
  EXPECT_EQ(refsOf("t"), 0u);
  {
    sq_pushroottable(vm);
    sq_pushstring(vm, "t", -1);
    sq_get(vm, -2);
    // The slot constructor takes one reference, which outlives the pop.
    SqObject a(vm, -1);
    sq_pop(vm, 2);
    EXPECT_EQ(refsOf("t"), 1u);
    SqObject b(a);
    SqObject c;
    c = b;
    c = c;  // self-assignment keeps the reference
    // The copy and the assignment each add one; the self-assignment adds none and drops none.
    EXPECT_EQ(refsOf("t"), 3u);
    // After release, b's destructor must not drop a reference a second time, or the final count
    // would fall below what a and c held.
    b.release(vm);
    EXPECT_EQ(refsOf("t"), 2u);
  }
  // Leaving the scope, a and c release theirs and b releases nothing.
  EXPECT_EQ(refsOf("t"), 0u);
}

// The reader takes every slot that exists, counted from either end, and throws for
// one that does not (0, or past the top either way); the slot constructor leaves its
// handle empty there instead.
TEST_F(SqObjectTest, SlotReaderThrowsOnlyForBadSlots) {
  openVM();
  SQInteger base = sq_gettop(vm);
  sq_pushinteger(vm, 7);
  sq_newarray(vm, 0);
  SQInteger top = sq_gettop(vm);
  // -2 is the integer 7, the top slot is the array, and base + 1 is the integer counted from the
  // bottom.
  SqObject number = sqbind::get<SqObject>(vm, -2);
  EXPECT_TRUE(number.isNumeric());
  EXPECT_EQ(number.getVM(), vm);
  EXPECT_TRUE(sqbind::get<SqObject>(vm, top).isArray());
  EXPECT_TRUE(sqbind::get<SqObject>(vm, base + 1).isNumeric());
  SqObject arr(vm, -1);
  EXPECT_TRUE(arr.isArray());

  // With top 3 the bad slots are 0, 4, -4 and 1003.
  for (SQInteger bad : {(SQInteger)0, top + 1, -(top + 1), top + 1000}) {
    try {
      sqbind::get<SqObject>(vm, bad);
      ADD_FAILURE() << "slot " << bad << " was read";
    } catch (const SquirrelError& e) {
      EXPECT_STREQ(e.message, "a value expected, got nothing") << bad;
    }
    // Where the reader throws, the slot constructor gives an empty handle with no VM.
    SqObject empty(vm, bad);
    EXPECT_TRUE(empty.isNull()) << bad;
    EXPECT_EQ(empty.getVM(), nullptr) << bad;
  }
  EXPECT_EQ(sq_gettop(vm), top);
  sq_pop(vm, 2);
}

TEST_F(SqObjectTest, WeakReferenceReadsNullAfterCollection) {
  openVM();
  ASSERT_TRUE(run("obj <- {}"));
  sq_pushroottable(vm);
  sq_pushstring(vm, "obj", -1);
  sq_get(vm, -2);
  HSQOBJECT target;
  sq_getstackobj(vm, -1, &target);
  SqObject weak;
  weak.setWeakRef(vm, target);
  sq_pop(vm, 2);
  EXPECT_EQ(weak.obj._type, OT_WEAKREF);
  // setWeakRef takes no reference to the target, so the count stays 0.
  EXPECT_EQ(refsOf("obj"), 0u) << "a weak reference must not keep the object alive";

  weak.pushDeref(vm);
  EXPECT_EQ(sq_gettype(vm, -1), OT_TABLE);
  sq_poptop(vm);

  // The root table held the only strong reference, so the weak one dereferences to null after
  // this.
  ASSERT_TRUE(run("delete obj"));
  weak.pushDeref(vm);
  EXPECT_EQ(sq_gettype(vm, -1), OT_NULL);
  sq_poptop(vm);
}

// ---- SqFunc ------------------------------------------------------------------------

TEST_F(SqObjectTest, BoundFunctionsCallWithEveryForm) {
  openVM();
  ASSERT_TRUE(run(
      "calls <- []\n"
      "function noargs() { calls.append(\"noargs\") }\n"
      "function two(a, b) { calls.append(a * 10 + b) }\n"
      "function obj() { return [1, 2] }\n"
      "function named(s) { return s + \"!\" }\n"
      "function count(s, n) { return s.len() + n }\n"));
  SqFunc<void> f0;
  SqFunc<void> f2;
  SqFunc<SqObject> fo;
  SqFunc<SqObject> fs;
  SqFunc<int> fi;
  f0.bind(vm, "noargs");
  f2.bind(vm, "two");
  fo.bind(vm, "obj");
  fs.bind(vm, "named");
  fi.bind(vm, "count");
  SQInteger top = sq_gettop(vm);
  f0();
  // two(3, 4) appends 3 * 10 + 4 = 34.
  f2(3, 4);
  SqObject arr = fo();
  SqObject text = fs("hi");
  // "abcd".len() is 4, plus 3 is 7.
  EXPECT_EQ(fi("abcd", 3), 7);
  EXPECT_EQ(sq_gettop(vm), top) << "a successful call leaves the stack as it was";
  EXPECT_TRUE(arr.isArray());
  EXPECT_STREQ(sq_objtostring(&text.obj), "hi!");
  EXPECT_EQ(evalString("calls[0] + \",\" + calls[1]"), "noargs,34");
}

TEST_F(SqObjectTest, MissingNameGivesANullHandle) {
  openVM();
  SqFunc<void> f;
  EXPECT_TRUE(f.isNull());
  // Binding a name that does not exist leaves the handle null but records the VM.
  f.bind(vm, "no_such_function");
  EXPECT_TRUE(f.isNull());
  EXPECT_EQ(f.vm, vm);
}

TEST_F(SqObjectTest, HandleIsNullOnceItsEnvironmentIsCollected) {
  openVM();
  ASSERT_TRUE(run("env <- { function f() { return 5 } }"));
  sq_pushroottable(vm);
  sq_pushstring(vm, "env", -1);
  sq_get(vm, -2);
  HSQOBJECT env;
  sq_getstackobj(vm, -1, &env);
  SqFunc<int> f;
  // Binds f from env instead of the root table.
  f.bind(vm, env, "f");
  sq_pop(vm, 2);
  ASSERT_FALSE(f.isNull());
  EXPECT_EQ(f(), 5);
  ASSERT_TRUE(run("delete env"));
  EXPECT_FALSE(f.closure.isNull());
  // The closure handle still holds f, yet the handle reports null because its environment has been
  // collected.
  EXPECT_TRUE(f.isNull());
}

TEST_F(SqObjectTest, CallErrorsThrowTheLayersTexts) {
  openVM();
  ASSERT_TRUE(run("function bad() { throw \"boom\" }\nfunction text() { return \"x\" }"));
  SqFunc<void> bad;
  bad.bind(vm, "bad");
  SQInteger top = sq_gettop(vm);
  std::string log;
  try {
    // capture_log ends the capture and rethrows, so the exception reaches the catch below.
    log = capture_log([&] { bad(); });
    FAIL() << "no exception";
  } catch (const SquirrelError& e) {
    // The script's own error, and the VM's report of it with the place.
    EXPECT_STREQ(e.message, "boom");
    // error_report rebuilds the VM's report for the message, with the script's line and function.
    std::string report = sqbind::error_report(vm, e.message);
    EXPECT_NE(report.find("(1): ERROR: boom (in bad())"), std::string::npos) << report;
  }
  EXPECT_EQ(sq_gettop(vm), top);

  SqFunc<int> text;
  text.bind(vm, "text");
  try {
    text();
    FAIL() << "no exception";
  } catch (const SquirrelError& e) {
    // text returns a string, but SqFunc<int> has to read an integer result.
    EXPECT_STREQ(e.message, "integer expected, got string") << "the result's type";
  }
  EXPECT_EQ(sq_gettop(vm), top);

  // A native's error is the script's error: it reaches the caller with the native's
  // name, and the VM's report of it has the calling script's place.
  ASSERT_TRUE(run("function native_fails(a) { return dot3(vec4f(a), 1) }"));
  SqFunc<SqObject> native_fails;
  native_fails.bind(vm, "native_fails");
  try {
    native_fails("x");
    FAIL() << "no exception";
  } catch (const SquirrelError& e) {
    EXPECT_STREQ(e.message, "constructor: parameter 1: number expected, got string");
    std::string report = sqbind::error_report(vm, e.message);
    EXPECT_NE(report.find("(1): ERROR: constructor: parameter 1: number expected, got string (in native_fails())"),
              std::string::npos)
        << report;
  }
  EXPECT_EQ(sq_gettop(vm), top);

  // An environment that is no weak reference (an integer is held as itself).
  SqFunc<void> f;
  f.bind(vm, "text");
  HSQOBJECT seven;
  sq_pushinteger(vm, 7);
  sq_getstackobj(vm, -1, &seven);
  sq_poptop(vm);
  // The integer's value needs no reference, so it is taken straight from the stack.
  f.setEnv(seven);
  try {
    f();
    FAIL() << "no exception";
  } catch (const SquirrelError& e) {
    EXPECT_STREQ(e.message, "SqFunc: can't deref weakptr to object");
  }
  EXPECT_EQ(sq_gettop(vm), top);
}

// Binding again after each reload of the script must not pile up references: the
// VM's heap returns to the same size.
TEST_F(SqObjectTest, RebindingAndReloadingLeaveNoReferencesBehind) {
  openVM();
  const std::string script = "function f(a, b) { return [a, b] }\nfunction g() { return {} }\n";
  SqFunc<SqObject> f;
  SqFunc<SqObject> g;
  // Each cycle runs the script again, which replaces f and g, rebinds both handles, makes results
  // and copies and then collects garbage.
  auto cycle = [&] {
    ASSERT_TRUE(run(script));
    f.bind(vm, "f");
    g.bind(vm, "g");
    SqObject a = g();
    SqObject b = f(1, 2);
    SqObject c = b;
    sq_collectgarbage(vm);
  };
  // Warm-up cycles, so that allocations made once are done before the block count is taken.
  for (int i = 0; i < 3; i++)
    cycle();
  int64_t blocks = sqbind::vm_heap_blocks();
  for (int i = 0; i < 50; i++)
    cycle();
  // Fifty more cycles have to end at the same block count.
  EXPECT_EQ(sqbind::vm_heap_blocks(), blocks);
  f.reset();
  g.reset();
  EXPECT_EQ(f.vm, nullptr);
  EXPECT_TRUE(f.closure.isNull());
}

TEST_F(SqObjectTest, ClosingTheVmReturnsEveryBlock) {
  // Taken before openVM, so closing has to give back even the cycle that b.self makes and the
  // native instances in a.
  int64_t before = sqbind::vm_heap_blocks();
  openVM();
  ASSERT_TRUE(run("a <- [vec4f(1), PerfTimer(), {x = [1, 2, 3]}]\nb <- {}\nb.self <- b"));
  sqbind::close_vm(vm);
  // The VM has been closed here, so the handle is cleared.
  vm = nullptr;
  EXPECT_EQ(sqbind::vm_heap_blocks(), before);
}

TEST_F(SqObjectTest, ErrorFromVmTakesItsLastErrorText) {
  openVM();
  // sq_throwerror stores the string as the VM's last error.
  sq_throwerror(vm, "some failure");
  EXPECT_STREQ(SquirrelError(vm).message, "some failure");
  sq_newtable(vm);
  // A table as the last error has no text, so the message falls back to "unknown error".
  sq_throwobject(vm);
  EXPECT_STREQ(SquirrelError(vm).message, "unknown error");
}

TEST_F(SqObjectTest, ValueAndContainerReaders) {
  openVM();
  ASSERT_TRUE(run("t <- [1.5, 7, \"x\"]"));
  // Leaves t with its element i above it; the get_and_pop readers pop both, so after each read the
  // stack is back at top.
  auto push_elem = [&](int i) {
    sq_pushroottable(vm);
    sq_pushstring(vm, "t", -1);
    sq_get(vm, -2);
    sq_remove(vm, -2);
    sq_pushinteger(vm, i);
    sq_get(vm, -2);
  };
  SQInteger top = sq_gettop(vm);
  push_elem(0);
  EXPECT_FLOAT_EQ(sqbind::get_and_pop_float(vm, -1), 1.5f);
  push_elem(1);
  EXPECT_EQ(sqbind::get_and_pop_int(vm, -1), 7);
  push_elem(2);
  SqObject x = sqbind::get_and_pop_object(vm, -1);
  EXPECT_STREQ(sq_objtostring(&x.obj), "x");
  EXPECT_EQ(sq_gettop(vm), top);
  // A value of the wrong kind throws, and the value and its container still go.
  push_elem(2);
  EXPECT_THROW(sqbind::get_and_pop_int(vm, -1), SquirrelError);
  EXPECT_EQ(sq_gettop(vm), top);
  push_elem(2);
  EXPECT_THROW(sqbind::get_and_pop_float(vm, -1), SquirrelError);
  EXPECT_EQ(sq_gettop(vm), top);

  sq_pushroottable(vm);
  sq_pushstring(vm, "t", -1);
  sq_get(vm, -2);
  SqObject t(vm, -1);
  sq_pop(vm, 2);
  // Element 1 is the integer 7, read as 7.0; element 2 is a string and index 9 is past the end, so
  // both throw, and the stack stays at top.
  EXPECT_FLOAT_EQ(sqbind::get_float_at(vm, t.obj, 1), 7.0f);
  EXPECT_THROW(sqbind::get_float_at(vm, t.obj, 2), SquirrelError);
  EXPECT_THROW(sqbind::get_float_at(vm, t.obj, 9), SquirrelError);
  EXPECT_EQ(sq_gettop(vm), top);
}
