// Class registration, type tags, native instances and the call trampolines.
#include <cstring>

#include "engine/core/mem.h"
#include "engine/script/sq_perf_timer.h"
#include "script_fixture.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

namespace {

// Counts the Items new_item has made minus those release_item has freed; tests compare it before
// and after to see that the release hook ran.
int live_items = 0;

// A small native class hierarchy with a counting release hook.
struct Item {
  // No constructor, so an Item is an aggregate (`Item kept{4}`) or a raw block whose only set
  // field is this one, filled by new_item.
  int value;
  int get() { return value; }
  void add(int n) { value += n; }
  // Example: value 7, f 0.5, n 1 gives 7 * 0.5 + 1 = 4.5.
  float scaled(float f, int n) { return value * f + n; }
  const char* kind() { return "item"; }
  // What a reload binds in place of get and add.
  int twice() { return value * 2; }
  // Bound under the name "add" by the reload test, so after the reload it.add(2) takes 2 away: 5
  // becomes 3.
  void subtract(int n) { value -= n; }
};
// Registered with "Item" as its base, so getInstOrNull<Item> accepts it, but an Item is not
// accepted as a SpecialItem.
struct SpecialItem : Item {};
// Bound with no constructor and no methods; it serves as an instance of the wrong type.
struct Unrelated {
  int x;
};

// The second argument is ignored. The object came from dlmalloc in new_item, so it goes back with
// dlfree, and no destructor runs.
SQInteger release_item(SQUserPointer p, SQInteger) {
  live_items--;
  dlfree(p);
  return 0;
}

// No constructor runs on the block; only value is set. Every Item made here must end in
// release_item, or live_items stays raised.
Item* new_item(int v) {
  Item* p = (Item*)dlmalloc(sizeof(Item));
  p->value = v;
  live_items++;
  return p;
}

// Bound as Item's script constructor: the int is read from the script arguments and the new native
// object is attached to the instance under construction, with release_item as its hook, so
// collecting the instance frees the object.
void item_ctor(HSQUIRRELVM vm, int v) { sqbind::init_instance(new_item(v), vm, release_item); }

// The cast truncates b: sum3(1, 2.9, 3) is 1 + 2 + 3 = 6.
int sum3(int a, float b, int c) { return a + (int)b + c; }
// The trampoline has to turn this C++ exception into a script error carrying the native's name.
void throws_native(int) { throw SquirrelError("native failure"); }
// Returns -1 for a null first argument, otherwise b's value, or 0 when b is null.
int read_order(SqObject a, Item* b) { return a.isNull() ? -1 : (b ? b->value : 0); }

}  // namespace

class SqClassTest : public ScriptTest {
 protected:
  // SpecialItem names "Item" as its base, so Item must be bound first; a base that is not bound is
  // fatal (see MissingBaseClassIsFatal).
  void bindItems() {
    sqbind::ClassDef<Item>(vm, "Item")
        .def(item_ctor)
        .def(&Item::get, "get")
        .def(&Item::add, "add")
        .def(&Item::scaled, "scaled")
        .def(&Item::kind, "kind");
    sqbind::ClassDef<SpecialItem>(vm, "SpecialItem", "Item");
    sqbind::ClassDef<Unrelated>(vm, "Unrelated");
    sqbind::def(vm, sum3, "sum3");
    sqbind::def(vm, throws_native, "throws_native");
    sqbind::def(vm, read_order, "read_order");
  }
};

TEST_F(SqClassTest, RegisteringTwiceReusesTheClass) {
  openVM();
  // openVM has already bound "vec4f" under this tag, so both calls reuse that class.
  SqObject a = sqbind::create_class(vm, "vec4f", nullptr, sqbind::ClassTag<SqVec4f>::tag());
  SqObject b = sqbind::create_class(vm, "vec4f", nullptr, sqbind::ClassTag<SqVec4f>::tag());
  EXPECT_EQ(a.obj._type, OT_CLASS);
  EXPECT_EQ(a.obj._unVal.pClass, b.obj._unVal.pClass);
  // Both places hold it: the root table by name and the registry by tag.
  sq_pushregistrytable(vm);
  // The registry is keyed by the tag as a user pointer; on success sq_get replaces the key with
  // the class.
  sq_pushuserpointer(vm, sqbind::ClassTag<SqVec4f>::tag());
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2)));
  HSQOBJECT reg;
  sq_getstackobj(vm, -1, &reg);
  EXPECT_EQ(reg._unVal.pClass, a.obj._unVal.pClass);
  // Pops the class and the registry table.
  sq_pop(vm, 2);
}

TEST_F(SqClassTest, MissingBaseClassIsFatal) {
  // The death test runs the block in a child process and matches the message against what that
  // child writes to standard error.
  EXPECT_EXIT(
      {
        openVM();
        sqbind::create_class(vm, "Child", "NoSuchBase", sqbind::ClassTag<Unrelated>::tag());
      },
      ::testing::ExitedWithCode(100), "no base class 'NoSuchBase' bound for 'Child'");
}

TEST_F(SqClassTest, TypeChecksFollowInheritance) {
  openVM();
  bindItems();
  ASSERT_TRUE(run("plain <- Item(3)\nspecial <- SpecialItem(4)\nother <- Unrelated()"));
  struct Case {
    const char* global;
    bool asItem, asSpecial;
  } cases[] = {{"plain", true, false}, {"special", true, true}, {"other", false, false}};
  for (const Case& c : cases) {
    sq_pushroottable(vm);
    sq_pushstring(vm, c.global, -1);
    // The global now lies above the root table, which is why two slots are popped below.
    sq_get(vm, -2);
    EXPECT_EQ(sqbind::getInstOrNull<Item>(vm, -1) != nullptr, c.asItem) << c.global;
    EXPECT_EQ(sqbind::getInstOrNull<SpecialItem>(vm, -1) != nullptr, c.asSpecial) << c.global;
    if (!c.asItem) {
      try {
        // getInst throws where getInstOrNull returns null.
        sqbind::getInst<Item>(vm, -1);
        ADD_FAILURE() << "no exception";
      } catch (const SquirrelError& e) {
        EXPECT_STREQ(e.message, "getInst: invalid argument type");
      }
    }
    sq_pop(vm, 2);
  }
  // The base class's methods run on the derived instance.
  EXPECT_EQ(evalInt("special.get()"), 4);
}

TEST_F(SqClassTest, MethodsReadArgumentsAndPushResults) {
  openVM();
  bindItems();
  // 5 + 2 gives 7.
  ASSERT_TRUE(run("it <- Item(5)\nit.add(2)"));
  EXPECT_EQ(evalInt("it.get()"), 7);
  EXPECT_FLOAT_EQ(evalFloat("it.scaled(0.5, 1)"), 4.5f);
  EXPECT_EQ(evalString("it.kind()"), "item");
  EXPECT_EQ(evalInt("sum3(1, 2.9, 3)"), 6);
  // 1.7 is cut to 1, so 1 + 2 + 3 = 6.
  EXPECT_EQ(evalInt("sum3(1.7, 2, 3)"), 6) << "floats are truncated for int arguments";
}

// A bad argument is a script error of the calling script: the native's name, which
// parameter, what it must be and what it was.
TEST_F(SqClassTest, BadArgumentsAreScriptErrorsThatNameTheNativeAndTheParameter) {
  openVM();
  bindItems();
  ASSERT_TRUE(run("it <- Item(5)"));
  struct Case {
    const char* expr;
    const char* error;
  } cases[] = {
      {"sum3(1, \"x\", 3)", "sum3: parameter 2: number expected, got string"},
      {"sum3(1, 2)", "sum3: parameter 3: integer expected, got nothing"},
      {"it.add(null)", "add: parameter 1: integer expected, got null"},
      {"read_order(1, it)", ""},
      {"read_order(1, 5)", "read_order: parameter 2: instance of (anonymous namespace)::Item expected, got integer"},
      // The last argument is read first.
      {"read_order(null, 5)", "read_order: parameter 2: instance of (anonymous namespace)::Item expected, got integer"},
      {"throws_native(1)", "throws_native: native failure"},
  };
  for (const Case& c : cases) {
    // The capture keeps the VM's printed report out of the test output and lets it be checked; an
    // empty expected error means the call has to succeed.
    std::string log = capture_log([&] { EXPECT_EQ(nativeError(c.expr), c.error) << c.expr; });
    if (c.error[0])
      EXPECT_NE(log.find(std::string("(1): ERROR: ") + c.error + " (in main())"), std::string::npos)
          << "reported by the VM with the calling script's place:\n"
          << log;
  }
  // The VM is still usable after a native error.
  EXPECT_EQ(evalInt("it.get() + sum3(1, 1, 1)"), 8);
}

// A script catches a native's error as any other; uncaught, it leaves the nested
// calls to the native caller.
TEST_F(SqClassTest, NativeErrorIsCaughtByScriptsOrLeavesNestedScriptCalls) {
  openVM();
  bindItems();
  // inner keeps a local array, so its frame holds a live value when the native throws.
  ASSERT_TRUE(run("function inner() { local t = [1]; throws_native(1) }\n"
                  "function outer() { try { inner() } catch (e) { return \"caught by script: \" + e } }"));
  // Taken after the set-up run; both calls below have to bring the stack back to this height.
  SQInteger top = sq_gettop(vm);
  capture_log([&] {
    EXPECT_EQ(evalString("outer()"), "caught by script: throws_native: native failure");
    EXPECT_EQ(nativeError("inner()"), "throws_native: native failure");
  });
  EXPECT_EQ(sq_gettop(vm), top);
  EXPECT_EQ(evalInt("sum3(2, 2, 2)"), 6);
}

TEST_F(SqClassTest, WrongThisIsAScriptError) {
  openVM();
  bindItems();
  ASSERT_TRUE(run("it <- Item(5)\nother <- Unrelated()"));
  std::string log = capture_log([&] {
    // The script catches the error and stores it in err, so run succeeds.
    EXPECT_TRUE(run("local r = null\ntry { Item.get.call(other) } catch (e) { r = e }\nerr <- r"));
  });
  (void)log;
  std::string err = evalString("err");
  char expected[256];
  // The message begins with the tag of the 'this' it got, and then names the expected class with
  // that class's own tag.
  snprintf(expected, sizeof(expected), "invalid 'this' (tag %p) in C++ method call for ",
           sqbind::ClassTag<Unrelated>::tag());
  // rfind at position 0 tests for a prefix.
  EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
  char own[64];
  snprintf(own, sizeof(own), "(tag %p)", sqbind::ClassTag<Item>::tag());
  EXPECT_NE(err.find(own), std::string::npos) << err;
  EXPECT_NE(err.find("Item"), std::string::npos) << err;
}

TEST_F(SqClassTest, VecMethodOnATimerNamesBothTags) {
  openVM();
  std::string err;
  capture_log([&] {
    // A built-in vec4f method called with a PerfTimer as this: the message starts with the timer's
    // tag and names SqVec4f with its tag.
    ASSERT_TRUE(run("local r = null\ntry { vec4f.onLoaded.call(PerfTimer()) } catch (e) { r = e }\nerr <- r"));
  });
  err = evalString("err");
  char expected[128];
  snprintf(expected, sizeof(expected), "invalid 'this' (tag %p)", sqbind::ClassTag<SqPerfTimer>::tag());
  EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
  char own[64];
  snprintf(own, sizeof(own), "SqVec4f (tag %p)", sqbind::ClassTag<SqVec4f>::tag());
  EXPECT_NE(err.find(own), std::string::npos) << err;
}

TEST_F(SqClassTest, InstancesPushedAndReleased) {
  openVM();
  bindItems();
  SQInteger top = sq_gettop(vm);
  // A null pointer is pushed as script null, not as an instance.
  ASSERT_TRUE(sqbind::push_instance(vm, nullptr, sqbind::ClassTag<Item>::tag(), "Item", nullptr));
  EXPECT_EQ(sq_gettype(vm, -1), OT_NULL);
  sq_poptop(vm);

  int before = live_items;
  Item* owned = new_item(9);
  // With a hook the instance owns the object: popping its only reference frees it and lowers
  // live_items again.
  ASSERT_TRUE(sqbind::push_instance(vm, owned, sqbind::ClassTag<Item>::tag(), "Item", release_item));
  EXPECT_EQ(sqbind::getInst<Item>(vm, -1), owned);
  sq_poptop(vm);
  EXPECT_EQ(live_items, before) << "the release hook frees the object with the instance";

  Item kept{4};
  // With no hook the object stays the caller's; the instance only points at the stack object,
  // which is left as it was.
  ASSERT_TRUE(sqbind::push_instance(vm, &kept, sqbind::ClassTag<Item>::tag(), "Item", nullptr));
  sq_poptop(vm);
  EXPECT_EQ(kept.value, 4);
  EXPECT_EQ(sq_gettop(vm), top);

  // A class that was never registered in this VM.
  struct Nowhere {};
  Nowhere n;
  std::string log = capture_log([&] {
    // No class has this tag in the VM, so the push throws, logs "failed to create Nowhere" and
    // leaves the stack as it was.
    EXPECT_THROW(sqbind::push_instance(vm, &n, sqbind::ClassTag<Nowhere>::tag(), "Nowhere", nullptr),
                 SquirrelError);
  });
  EXPECT_NE(log.find("failed to create Nowhere"), std::string::npos);
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(SqClassTest, ScriptConstructedInstancesAreFreedWithTheScript) {
  openVM();
  bindItems();
  int before = live_items;
  ASSERT_TRUE(run("list <- []\nfor (local i = 0; i < 10; i++) list.append(Item(i))"));
  EXPECT_EQ(live_items, before + 10);
  // Dropping the array frees all ten through the hook without an explicit collection.
  ASSERT_TRUE(run("list = null"));
  EXPECT_EQ(live_items, before);
}

// A reload binds the class again, here with other natives under the same names:
// instances made before it keep their native objects and call the new methods, as
// do new ones; names bound only the first time stay.
TEST_F(SqClassTest, RedefiningMethodsWhileInstancesLive) {
  openVM();
  bindItems();
  ASSERT_TRUE(run("it <- Item(5)"));
  EXPECT_EQ(evalInt("it.get()"), 5);
  // The values traced: it (5) now calls twice, giving 10; add is subtract, so 5 - 2 = 3 and get
  // gives 6; it2 (6) gives 12; kind was not rebound and still answers.
  sqbind::ClassDef<Item>(vm, "Item")
      .def(item_ctor)
      .def(&Item::twice, "get")
      .def(&Item::subtract, "add");
  EXPECT_EQ(evalInt("it.get()"), 10) << "the live instance calls the new method";
  ASSERT_TRUE(run("it.add(2)"));
  EXPECT_EQ(evalInt("it.get()"), 6);
  ASSERT_TRUE(run("it2 <- Item(6)"));
  EXPECT_EQ(evalInt("it2.get()"), 12);
  EXPECT_EQ(evalString("it.kind()"), "item");
}

TEST_F(SqClassTest, NativesInTablesAndOnTop) {
  openVM();
  ASSERT_TRUE(run("lib <- {}"));
  sq_pushroottable(vm);
  sq_pushstring(vm, "lib", -1);
  sq_get(vm, -2);
  SqObject lib(vm, -1);
  // Pops lib and the root table; the handle keeps its own reference to lib.
  sq_pop(vm, 2);
  sqbind::def(vm, lib, sum3, "sum");
  // A raw native: returning 1 tells the VM that one result lies on the stack.
  sqbind::def_native(vm, lib, [](HSQUIRRELVM v) -> SQInteger {
    sq_pushinteger(v, 42);
    return 1;
  }, "answer");
  lib.push(vm);
  // Binds into the table at the top of the stack and leaves the table there.
  sqbind::def_on_top(vm, sum3, "sum_again");
  EXPECT_EQ(sq_gettype(vm, -1), OT_TABLE);
  sq_poptop(vm);
  // 6 + 42 + 1 = 49.
  EXPECT_EQ(evalInt("lib.sum(1, 2, 3) + lib.answer() + lib.sum_again(0, 0, 1)"), 49);
}
