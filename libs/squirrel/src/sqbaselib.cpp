// Built-in global functions and the default delegates of every type.
#include "sqvm.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
#include <math.h>
#include <utility>

// Reads argument i of the current native call from v's stack. Index 1 is 'this' and the script's
// own arguments start at 2, so ARG(2) is the first value a script passes.
#define ARG(i) v->stackAt(i)
// Pushes o onto v's stack and returns 1, the count that tells the VM the value on top of the stack
// is the call's result. A native that returns 0 gives the script null instead.
static SQInteger ret_obj(HSQUIRRELVM v, const SQObject& o) { v->push(o); return 1; }
// Raises msg as a script error and returns what sq_throwerror returns, so a native can hand that
// straight back to the VM.
static SQInteger throw_msg(HSQUIRRELVM v, const SQChar* msg) { return sq_throwerror(v, msg); }

// ---- globals ------------------------------------------------------------------------------
static SQInteger base_print(HSQUIRRELVM v) {
  // The argument is converted with the VM's own tostring rules, so any value can be printed. If
  // the conversion fails, its error stands and nothing is printed.
  SQObjectPtr s;
  if (!v->toString(ARG(2), s)) return SQ_ERROR;
  // The text goes through a "%s" format so that a '%' in script text is printed as it is rather
  // than read as a directive. With no print function set, the call does nothing and still returns
  // null.
  if (v->_sharedState->_printFunc) v->_sharedState->_printFunc(v, "%s", _string(s)->_val);
  return 0;
}
static SQInteger base_error(HSQUIRRELVM v) {
  SQObjectPtr s;
  if (!v->toString(ARG(2), s)) return SQ_ERROR;
  // Same path as print, but the text goes to the shared state's error function.
  if (v->_sharedState->_errorFunc) v->_sharedState->_errorFunc(v, "%s", _string(s)->_val);
  return 0;
}
static SQInteger base_array(HSQUIRRELVM v) {
  // Both bounds are checked before anything is allocated: array(-1) raises "negative size", and 16
  // * 1024 * 1024 elements is the largest size accepted.
  SQInteger n = tointeger(ARG(2));
  if (n < 0) return throw_msg(v, "negative size");
  if (n > 16 * 1024 * 1024) return throw_msg(v, "array too big");
  SQArray* a = SQArray::create(v->_sharedState, 0);
  // ao holds the new array through a counted pointer from before it is filled until it is pushed
  // as the result.
  SQObjectPtr ao(a);
  SQObjectPtr fill;
  // The fill value stays null unless a second script argument is given, so array(3, 0) yields [0,
  // 0, 0] and array(3) yields three nulls.
  if (sq_gettop(v) > 2) fill = ARG(3);
  a->_values.resize((SQUnsignedInteger)n, fill);
  return ret_obj(v, ao);
}
static SQInteger base_seterrorhandler(HSQUIRRELVM v) { v->_errorhandler = ARG(2); return 0; }
static SQInteger base_callee(HSQUIRRELVM v) {
  // The last entry in _calls is taken to be this native call, so n - 2 is the frame that called
  // callee(). With fewer than two frames there is no such frame, and the call raises.
  SQInteger n = (SQInteger)v->_calls.size();
  if (n < 2) return throw_msg(v, "no closure in the calls stack");
  return ret_obj(v, v->_calls[n - 2]._closure);
}
static SQInteger base_setdebughook(HSQUIRRELVM v) { v->setDebugHooks(ARG(2), nullptr); return 0; }
// Any value that sq_isfalse does not treat as false enables debug info. The flag lives in the
// shared state, so it affects every VM that shares it.
static SQInteger base_enabledebuginfo(HSQUIRRELVM v) { v->_sharedState->_debugInfo = !sq_isfalse(ARG(2)); return 0; }
static SQInteger base_getroottable(HSQUIRRELVM v) { return ret_obj(v, v->_roottable); }
static SQInteger base_setroottable(HSQUIRRELVM v) {
  // The old root table is kept before sq_setroottable replaces it, so that it can be returned.
  // sq_push copies argument 2 to the top, where sq_setroottable takes its new value from.
  SQObjectPtr old = v->_roottable;
  sq_push(v, 2);
  if (SQ_FAILED(sq_setroottable(v))) return SQ_ERROR;
  return ret_obj(v, old);
}
static SQInteger base_getconsttable(HSQUIRRELVM v) { return ret_obj(v, v->_sharedState->_consts); }
static SQInteger base_setconsttable(HSQUIRRELVM v) {
  // Same order as setroottable: keep the old constant table, push the new one, swap, then return
  // the old one.
  SQObjectPtr old = v->_sharedState->_consts;
  sq_push(v, 2);
  if (SQ_FAILED(sq_setconsttable(v))) return SQ_ERROR;
  return ret_obj(v, old);
}
static SQInteger base_assert(HSQUIRRELVM v) {
  // A value that is not false returns null at once, and any message argument is not converted at
  // all.
  if (!sq_isfalse(ARG(2))) return 0;
  if (sq_gettop(v) > 2) {
    SQObjectPtr s;
    // The optional message goes through tostring, so any value may serve as the message. If that
    // conversion fails, its own error is raised instead of the assertion.
    if (!v->toString(ARG(3), s)) return SQ_ERROR;
    return throw_msg(v, _string(s)->_val);
  }
  return throw_msg(v, "assertion failed");
}
static SQInteger base_compilestring(HSQUIRRELVM v) {
  const SQChar* src = _string(ARG(2))->_val;
  SQInteger len = _string(ARG(2))->_len;
  // The buffer name falls back to "unnamedbuffer" when no second argument is given or it is not a
  // string.
  const SQChar* name = sq_gettop(v) > 2 && sq_type(ARG(3)) == OT_STRING ? _string(ARG(3))->_val : "unnamedbuffer";
  // On success, returning 1 hands the script the value sq_compilebuffer left on top of the stack.
  if (SQ_FAILED(sq_compilebuffer(v, src, len, name, SQFalse))) return SQ_ERROR;
  return 1;
}
// The count returned by sq_collectgarbage is handed back to the script as an integer.
static SQInteger base_collectgarbage(HSQUIRRELVM v) { return ret_obj(v, SQObjectPtr(sq_collectgarbage(v))); }
static SQInteger base_resurrectunreachable(HSQUIRRELVM v) { if (SQ_FAILED(sq_resurrectunreachable(v))) return SQ_ERROR; return 1; }
static SQInteger base_type(HSQUIRRELVM v) { return ret_obj(v, SQObjectPtr(SQString::create(v->_sharedState, sq_type_name(sq_type(ARG(2)))))); }
static SQInteger base_getstackinfos(HSQUIRRELVM v) {
  SQInteger level = tointeger(ARG(2));
  SQStackInfos si;
  // level 0 is getstackinfos itself, 1 its caller
  if (SQ_FAILED(sq_stackinfos(v, level, &si))) return 0;
  // Reached only for a level that has a frame. A level with no frame returned null just before,
  // rather than raising.
  SQSharedState* ss = v->_sharedState;
  // The result table gets four slots: func, src, line and locals.
  SQTable* t = SQTable::create(ss, 4);
  SQObjectPtr to(t);
  t->newSlot(SQObjectPtr(ss->str("func")), SQObjectPtr(ss->str(si.funcname)));
  t->newSlot(SQObjectPtr(ss->str("src")), SQObjectPtr(ss->str(si.source)));
  t->newSlot(SQObjectPtr(ss->str("line")), SQObjectPtr(si.line));
  SQTable* locals = SQTable::create(ss, 0);
  t->newSlot(SQObjectPtr(ss->str("locals")), SQObjectPtr(locals));
  // sq_getlocal pushes the value of local i and returns its name, or null past the last one. Each
  // value is copied off the top and popped before the next call, so the stack ends where it began.
  for (SQUnsignedInteger i = 0;; i++) {
    const SQChar* name = sq_getlocal(v, level, i);
    if (!name) break;
    SQObjectPtr val = v->top();
    v->pop();
    locals->newSlot(SQObjectPtr(ss->str(name)), val);
  }
  return ret_obj(v, to);
}
static SQInteger base_newthread(HSQUIRRELVM v) {
  SQObjectPtr fn = ARG(2);
  // The new thread is created with an initial stack size of 1024.
  HSQUIRRELVM t = sq_newthread(v, 1024);
  // The function is placed in the new thread's first stack slot, where thread_call later reads it
  // as _stack[0]. Returning 1 hands back the value sq_newthread left on top of v's stack.
  t->push(fn);
  return 1;
}
static SQInteger base_suspend(HSQUIRRELVM v) {
  // The value given to suspend, or null when there is none, is pushed before suspending.
  if (sq_gettop(v) > 1) v->push(ARG(2)); else v->pushNull();
  sq_suspendvm(v);
  // SQ_SUSPEND_FLAG is returned instead of a result count, to signal the VM that this call
  // suspended the thread.
  return SQ_SUSPEND_FLAG;
}

// ---- registration -------------------------------------------------------------------------
bool sq_compile_typemask(sqvec<SQInteger>& res, const SQChar* typemask);

// Each table ends with a null name.
static void reg_all(SQSharedState* ss, SQTable* t, const SQRegFunction* fns) {
  // Walks the entries until the one whose name is null. Each entry becomes a native closure stored
  // in t under its name, carrying its argument count and, when one is given, its compiled type
  // mask.
  for (const SQRegFunction* f = fns; f->name; f++) {
    SQNativeClosure* nc = SQNativeClosure::create(ss, f->f, 0);
    // o takes a reference to the closure before its fields are set and while it is added to t.
    SQObjectPtr o(nc);
    nc->_nparamscheck = f->nparamscheck;
    nc->_name = ss->str(f->name);
    // An entry with a null mask gets no compiled type check; closure_getinfos then reports its
    // typecheck as null.
    if (f->typemask) sq_compile_typemask(nc->_typecheck, f->typemask);
    t->newSlot(SQObjectPtr(ss->str(f->name)), o);
  }
}

// Counts include 'this'; 0 checks none. assert keeps its optional message.
static const SQRegFunction g_baseFns[] = {
  {"print", base_print, 2, nullptr},
  {"error", base_error, 2, nullptr},
  {"array", base_array, -2, ".n"},
  {"seterrorhandler", base_seterrorhandler, 2, nullptr},
  {"callee", base_callee, 0, nullptr},
  {"setdebughook", base_setdebughook, 2, nullptr},
  {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
  {"getroottable", base_getroottable, 1, nullptr},
  {"setroottable", base_setroottable, 2, nullptr},
  {"getconsttable", base_getconsttable, 1, nullptr},
  {"setconsttable", base_setconsttable, 2, nullptr},
  {"assert", base_assert, -2, nullptr},
  {"compilestring", base_compilestring, -2, ".ss"},
  {"collectgarbage", base_collectgarbage, 0, nullptr},
  {"resurrectunreachable", base_resurrectunreachable, 0, nullptr},
  {"type", base_type, 2, nullptr},
  {"getstackinfos", base_getstackinfos, 2, ".n"},
  {"newthread", base_newthread, 2, ".c"},
  {"suspend", base_suspend, -1, nullptr},
  {nullptr, nullptr, 0, nullptr}};

// Fills the root table of v with the global functions. It also adds the version constants and the
// byte sizes of the char, integer and float types of this build. _roottable must hold a table when
// this runs.
void sq_register_base_lib(SQVM* v) {
  SQSharedState* ss = v->_sharedState;
  SQTable* t = _table(v->_roottable);
  reg_all(ss, t, g_baseFns);
  t->newSlot(SQObjectPtr(ss->str("_versionnumber_")), SQObjectPtr((SQInteger)SQUIRREL_VERSION_NUMBER));
  t->newSlot(SQObjectPtr(ss->str("_version_")), SQObjectPtr(ss->str(SQUIRREL_VERSION)));
  t->newSlot(SQObjectPtr(ss->str("_charsize_")), SQObjectPtr((SQInteger)sizeof(SQChar)));
  t->newSlot(SQObjectPtr(ss->str("_intsize_")), SQObjectPtr((SQInteger)sizeof(SQInteger)));
  t->newSlot(SQObjectPtr(ss->str("_floatsize_")), SQObjectPtr((SQInteger)sizeof(SQFloat)));
}

// ---- shared delegate functions ------------------------------------------------------------
static SQInteger obj_weakref(HSQUIRRELVM v) { sq_weakref(v, 1); return 1; }
// sq_tostring converts 'this' and leaves the string on top of the stack, which returning 1 hands
// back.
static SQInteger obj_tostring(HSQUIRRELVM v) { if (SQ_FAILED(sq_tostring(v, 1))) return SQ_ERROR; return 1; }
static SQInteger obj_len(HSQUIRRELVM v) { return ret_obj(v, SQObjectPtr(sq_getsize(v, 1))); }
// Functions that change their object in place return null (table.setdelegate, documented
// to return its object, is the exception).
static SQInteger obj_clear(HSQUIRRELVM v) { if (SQ_FAILED(sq_clear(v, 1))) return SQ_ERROR; return 0; }
// The key (argument 2) is on top of the stack; sq_rawget looks it up in 'this' and leaves the
// result on top for the return.
static SQInteger obj_rawget(HSQUIRRELVM v) { if (SQ_FAILED(sq_rawget(v, 1))) return SQ_ERROR; return 1; }
// rawset takes the key and value from arguments 2 and 3 and returns null.
static SQInteger obj_rawset(HSQUIRRELVM v) { if (SQ_FAILED(sq_rawset(v, 1))) return SQ_ERROR; return 0; }
// Only tables, classes and instances can answer true; every other type gives false. An instance is
// looked up in its class's member table, so the answer is whether the class declares the key, and
// no delegate is consulted.
static SQInteger obj_rawin(HSQUIRRELVM v) {
  SQObjectPtr self = ARG(1), key = ARG(2), res;
  bool found = false;
  switch (sq_type(self)) {
    case OT_TABLE: found = _table(self)->findNode(key) != nullptr; break;
    case OT_CLASS: found = _class(self)->_members->findNode(key) != nullptr; break;
    case OT_INSTANCE: found = _instance(self)->_class->_members->findNode(key) != nullptr; break;
    default: break;
  }
  sq_pushbool(v, found);
  return 1;
}

// ---- numbers ------------------------------------------------------------------------------
static SQInteger num_tofloat(HSQUIRRELVM v) {
  SQObjectPtr& o = ARG(1);
  // A bool converts from its stored integer to 1.0 or 0.0, so true.tofloat() is 1.0.
  if (sq_type(o) == OT_BOOL) return ret_obj(v, SQObjectPtr((SQFloat)(_integer(o) ? 1 : 0)));
  return ret_obj(v, SQObjectPtr(tofloat(o)));
}
static SQInteger num_tointeger(HSQUIRRELVM v) {
  SQObjectPtr& o = ARG(1);
  // Same bool rule as tofloat: true.tointeger() is 1 and false.tointeger() is 0.
  if (sq_type(o) == OT_BOOL) return ret_obj(v, SQObjectPtr((SQInteger)(_integer(o) ? 1 : 0)));
  return ret_obj(v, SQObjectPtr(tointeger(o)));
}
static SQInteger num_tochar(HSQUIRRELVM v) {
  // Only the part of the integer that fits an SQChar is kept. The result is a one-character
  // string.
  SQChar c = (SQChar)tointeger(ARG(1));
  return ret_obj(v, SQObjectPtr(SQString::create(v->_sharedState, &c, 1)));
}

// ---- strings ------------------------------------------------------------------------------
// The number at the start of s: a float when it has a '.' or an exponent (in bases where
// 'e' is not a digit), else an integer in the given base. False when s starts with none.
static bool str_to_number(const SQChar* s, SQInteger base, SQObjectPtr& out) {
  // The float test looks anywhere in s, so "12 apples." takes the float path and gives 12.0. For
  // bases above 13 an 'e' never makes the text a float.
  bool isFloat = strchr(s, '.') != nullptr || (base <= 13 && strpbrk(s, "eE") != nullptr);
  char* end = nullptr;
  // strtod ignores the base, so a float is always read in decimal: "ff.8" with base 16 finds no
  // number and fails.
  if (isFloat) {
    double d = strtod(s, &end);
    // Text after the number is ignored, so "42xyz" gives 42. Only a string with no number at its
    // start fails.
    if (end == s) return false;
    out = SQObjectPtr((SQFloat)d);
    return true;
  }
  // With base 16, strtoll also accepts a "0x" prefix, and a value out of range is clamped to the
  // long long limits.
  long long i = strtoll(s, &end, (int)base);
  if (end == s) return false;
  out = SQObjectPtr((SQInteger)i);
  return true;
}
static SQInteger str_tointeger(HSQUIRRELVM v) {
  SQInteger base = 10;
  // The base must lie in 2..36, the range strtoll accepts, so "ff".tointeger(16) is 255 and base 1
  // raises "invalid base".
  if (sq_gettop(v) > 1) { base = tointeger(ARG(2)); if (base < 2 || base > 36) return throw_msg(v, "invalid base"); }
  SQObjectPtr res;
  if (!str_to_number(_string(ARG(1))->_val, base, res)) return throw_msg(v, "cannot convert the string");
  // A float result, as from "12.9".tointeger(), is turned into an integer with
  // sq_float_to_integer.
  if (sq_type(res) == OT_FLOAT) res = SQObjectPtr(sq_float_to_integer(_float(res)));
  return ret_obj(v, res);
}
static SQInteger str_tofloat(HSQUIRRELVM v) {
  SQObjectPtr res;
  // The string is always parsed in base 10, and an integer result is widened, so "7".tofloat() is
  // 7.0.
  if (!str_to_number(_string(ARG(1))->_val, 10, res)) return throw_msg(v, "cannot convert the string");
  return ret_obj(v, SQObjectPtr(tofloat(res)));
}
// The range of a slice (negative indexes count from the end); the error raised when
// it is reversed or reaches outside the sequence.
static const SQChar* slice_range(HSQUIRRELVM v, SQInteger len, SQInteger& start, SQInteger& end) {
  // A missing start defaults to 0 and a missing end to len, so a call with no arguments covers the
  // whole sequence.
  start = sq_gettop(v) > 1 ? tointeger(ARG(2)) : 0;
  end = sq_gettop(v) > 2 ? tointeger(ARG(3)) : len;
  // A negative offset has len added once: with len 5, start -2 becomes 3 and end -1 becomes 4,
  // while start -7 becomes -2 and is rejected as out of range.
  if (start < 0) start += len;
  if (end < 0) end += len;
  // The order check runs first, so (4, 2) reports "wrong indexes" even when an end also lies
  // outside. A start equal to the end is allowed and gives an empty slice.
  if (start > end) return "wrong indexes";
  if (start < 0 || end > len) return "slice out of range";
  return nullptr;
}
static SQInteger str_slice(HSQUIRRELVM v) {
  SQString* s = _string(ARG(1));
  SQInteger a, b;
  if (const SQChar* err = slice_range(v, s->_len, a, b)) return throw_msg(v, err);
  // For "hello".slice(1, -1), a is 1 and b is 4, so the copy is the three characters "ell".
  return ret_obj(v, SQObjectPtr(SQString::create(v->_sharedState, s->_val + a, b - a)));
}
static SQInteger str_find(HSQUIRRELVM v) {
  SQString* s = _string(ARG(1));
  SQString* sub = _string(ARG(2));
  // Unlike slice, a negative start is not counted from the end. A negative start, or one at or
  // past the length, returns null without searching.
  SQInteger start = sq_gettop(v) > 2 ? tointeger(ARG(3)) : 0;
  // the search starts only below the length: nothing is found at the very end
  if (start < 0 || start >= s->_len) return 0;
  // memmem takes time linear in the lengths, whatever the text and the substring
  const void* at = memmem(s->_val + start, (size_t)(s->_len - start), sub->_val, (size_t)sub->_len);
  if (!at) return 0;
  // The index is measured from the start of the whole string, not from start: "abcabc".find("c",
  // 3) is 5.
  return ret_obj(v, SQObjectPtr((SQInteger)((const SQChar*)at - s->_val)));
}
static SQInteger str_case(HSQUIRRELVM v, bool upper) {
  SQString* s = _string(ARG(1));
  // With no arguments the whole string is converted. With arguments, only the range [a, b) chosen
  // by the slice rules is converted.
  SQInteger a = 0, b = s->_len;
  if (sq_gettop(v) > 1) {
    if (const SQChar* err = slice_range(v, s->_len, a, b)) return throw_msg(v, err);
  }
  // The shared scratch buffer takes a full copy of the string, and only positions a to b - 1 are
  // changed. So "hello".toupper(1, 3) gives "hELlo", always the same length as the input.
  SQChar* buf = v->_sharedState->scratch(s->_len + 1);
  memcpy(buf, s->_val, s->_len);
  // Each char is cast to unsigned char first, because passing a negative value to toupper or
  // tolower is undefined in C. Only single bytes are mapped.
  for (SQInteger i = a; i < b; i++) buf[i] = (SQChar)(upper ? toupper((unsigned char)buf[i]) : tolower((unsigned char)buf[i]));
  return ret_obj(v, SQObjectPtr(SQString::create(v->_sharedState, buf, s->_len)));
}
static SQInteger str_tolower(HSQUIRRELVM v) { return str_case(v, false); }
static SQInteger str_toupper(HSQUIRRELVM v) { return str_case(v, true); }

// ---- tables -------------------------------------------------------------------------------
static SQInteger table_rawdelete(HSQUIRRELVM v) { if (SQ_FAILED(sq_rawdeleteslot(v, 1, SQTrue))) return SQ_ERROR; return 1; }
static SQInteger table_setdelegate(HSQUIRRELVM v) {
  if (SQ_FAILED(sq_setdelegate(v, 1))) return SQ_ERROR;
  // After the delegate is set, 'this' is pushed again so the script gets the table back.
  v->push(ARG(1));
  return 1;
}
static SQInteger table_getdelegate(HSQUIRRELVM v) { if (SQ_FAILED(sq_getdelegate(v, 1))) return SQ_ERROR; return 1; }
static SQInteger table_filter(HSQUIRRELVM v) {
  // The filter function is called with the table as 'this'.
  SQObjectPtr self = ARG(1), fn = ARG(2);
  SQTable* src = _table(self);
  SQTable* res = SQTable::create(v->_sharedState, 0);
  SQObjectPtr ro(res), k, val;
  // next fills k and val and returns the position to resume from, or a negative value after the
  // last slot. Starting at 0 visits every slot once.
  for (SQInteger it = 0; (it = src->next(it, k, val)) >= 0;) {
    SQObjectPtr r;
    SQObject args[2] = {k, val};
    // fn gets the key and the value. An error it raises stops the walk and discards the partial
    // result. Any result that is not false keeps the pair.
    if (!v->callMeta(fn, self, 2, args, r)) return SQ_ERROR;
    if (!sq_isfalse(r)) res->newSlot(k, val);
  }
  return ret_obj(v, ro);
}
static SQInteger table_keys_values(HSQUIRRELVM v, bool keys) {
  SQTable* src = _table(ARG(1));
  SQArray* a = SQArray::create(v->_sharedState, 0);
  SQObjectPtr ao(a), k, val;
  // Both keys() and values() walk slots in the order next gives. For a table that is not changed
  // in between, keys()[i] pairs with values()[i].
  for (SQInteger it = 0; (it = src->next(it, k, val)) >= 0;) a->_values.push_back(keys ? k : val);
  return ret_obj(v, ao);
}
static SQInteger table_keys(HSQUIRRELVM v) { return table_keys_values(v, true); }
static SQInteger table_values(HSQUIRRELVM v) { return table_keys_values(v, false); }

// ---- arrays -------------------------------------------------------------------------------
static SQInteger array_append(HSQUIRRELVM v) { _array(ARG(1))->_values.push_back(ARG(2)); return 0; }
static SQInteger array_extend(HSQUIRRELVM v) {
  SQArray* a = _array(ARG(1));
  SQObjectPtr other = ARG(2);
  SQArray* b = _array(other);
  // n is read once, before the loop starts.
  SQInteger n = b->size();
  for (SQInteger i = 0; i < n; i++) a->_values.push_back(b->_values[i]);
  return 0;
}
static SQInteger array_pop(HSQUIRRELVM v) {
  SQArray* a = _array(ARG(1));
  // Popping an empty array raises rather than returning null; top() below does the same.
  if (a->_values.empty()) return throw_msg(v, "empty array");
  SQObjectPtr val = a->_values.back();
  a->_values.pop_back();
  return ret_obj(v, val);
}
static SQInteger array_top(HSQUIRRELVM v) {
  SQArray* a = _array(ARG(1));
  if (a->_values.empty()) return throw_msg(v, "top() on a empty array");
  return ret_obj(v, a->_values.back());
}
static SQInteger array_insert(HSQUIRRELVM v) {
  SQArray* a = _array(ARG(1));
  SQInteger i = tointeger(ARG(2));
  // i may equal the size, which appends: [1, 2].insert(2, 3) gives [1, 2, 3]. A negative index
  // raises rather than counting from the end.
  if (i < 0 || i > a->size()) return throw_msg(v, "index out of range");
  a->_values.insert((SQUnsignedInteger)i, ARG(3));
  return 0;
}
static SQInteger array_remove(HSQUIRRELVM v) {
  SQArray* a = _array(ARG(1));
  SQInteger i = tointeger(ARG(2));
  // The index must name an existing element; the removed value is returned.
  if (i < 0 || i >= a->size()) return throw_msg(v, "idx out of range");
  SQObjectPtr val = a->_values[i];
  a->_values.remove((SQUnsignedInteger)i);
  return ret_obj(v, val);
}
static SQInteger array_resize(HSQUIRRELVM v) {
  SQArray* a = _array(ARG(1));
  SQInteger n = tointeger(ARG(2));
  // The same 16 * 1024 * 1024 cap as array() applies. Shrinking drops trailing elements; growing
  // adds copies of fill, which is null by default.
  if (n < 0) return throw_msg(v, "sizes must be positive");
  if (n > 16 * 1024 * 1024) return throw_msg(v, "array too big");
  SQObjectPtr fill;
  if (sq_gettop(v) > 2) fill = ARG(3);
  a->_values.resize((SQUnsignedInteger)n, fill);
  return 0;
}
static SQInteger array_reverse(HSQUIRRELVM v) { sq_arrayreverse(v, 1); return 0; }
static SQInteger array_slice(HSQUIRRELVM v) {
  SQArray* a = _array(ARG(1));
  SQInteger s, e;
  // Uses the same range rules as string slices, so [1, 2, 3, 4].slice(-2) gives [3, 4].
  if (const SQChar* err = slice_range(v, a->size(), s, e)) return throw_msg(v, err);
  SQArray* r = SQArray::create(v->_sharedState, 0);
  SQObjectPtr ro(r);
  for (SQInteger i = s; i < e; i++) r->_values.push_back(a->_values[i]);
  return ret_obj(v, ro);
}
static SQInteger array_find(HSQUIRRELVM v) {
  SQArray* a = _array(ARG(1));
  // Elements are compared with the VM's isEqual. The index of the first match is returned, or null
  // when nothing matches.
  for (SQInteger i = 0; i < a->size(); i++)
    if (v->isEqual(a->_values[i], ARG(2))) return ret_obj(v, SQObjectPtr(i));
  return 0;
}
// The callbacks below run over the elements the array had when the call began; one that
// shrinks the array ends the walk early. Each gets the array as 'this' and a fixed list of
// arguments: map and apply the value, reduce the value so far and the next, filter the
// index and the value.
static SQInteger array_map(HSQUIRRELVM v) {
  SQObjectPtr self = ARG(1), fn = ARG(2);
  SQArray* a = _array(self);
  SQArray* r = SQArray::create(v->_sharedState, 0);
  SQObjectPtr ro(r);
  // The loop stops at the smaller of the starting length n and the current length. Elements that
  // fn appends are never visited.
  for (SQInteger i = 0, n = a->size(); i < n && i < a->size(); i++) {
    SQObjectPtr out;
    SQObject args[1] = {a->_values[i]};
    if (!v->callMeta(fn, self, 1, args, out)) return SQ_ERROR;
    r->_values.push_back(out);
  }
  return ret_obj(v, ro);
}
static SQInteger array_apply(HSQUIRRELVM v) {
  SQObjectPtr self = ARG(1), fn = ARG(2);
  SQArray* a = _array(self);
  for (SQInteger i = 0, n = a->size(); i < n && i < a->size(); i++) {
    SQObjectPtr out;
    SQObject args[1] = {a->_values[i]};
    if (!v->callMeta(fn, self, 1, args, out)) return SQ_ERROR;
    // The write-back is checked against the size again because fn may have shrunk the array during
    // the call.
    if (i < a->size()) a->_values[i] = out;
  }
  return 0;
}
static SQInteger array_reduce(HSQUIRRELVM v) {
  SQObjectPtr self = ARG(1), fn = ARG(2);
  SQArray* a = _array(self);
  SQInteger i = 0;
  SQObjectPtr acc;
  // With an initial value, every element is passed to fn. Without one, an empty array gives null
  // and the first element seeds acc, so a one-element array returns that element without calling
  // fn.
  if (sq_gettop(v) > 2) acc = ARG(3);
  else {
    if (a->size() == 0) return 0;
    acc = a->_values[0];
    i = 1;
  }
  for (SQInteger n = a->size(); i < n && i < a->size(); i++) {
    SQObjectPtr out, cur = a->_values[i];
    SQObject args[2] = {acc, cur};
    // For [1, 2, 3].reduce(@(a, b) a + b), acc starts at 1, becomes 3, then 6.
    if (!v->callMeta(fn, self, 2, args, out)) return SQ_ERROR;
    acc = out;
  }
  return ret_obj(v, acc);
}
static SQInteger array_filter(HSQUIRRELVM v) {
  SQObjectPtr self = ARG(1), fn = ARG(2);
  SQArray* a = _array(self);
  SQArray* r = SQArray::create(v->_sharedState, 0);
  SQObjectPtr ro(r);
  for (SQInteger i = 0, n = a->size(); i < n && i < a->size(); i++) {
    SQObjectPtr out, val = a->_values[i];
    // The index is passed as an integer ahead of the value.
    SQObject args[2] = {SQObjectPtr(i), val};
    if (!v->callMeta(fn, self, 2, args, out)) return SQ_ERROR;
    // The value kept is the one read before the call, even if fn changed that slot meanwhile.
    if (!sq_isfalse(out)) r->_values.push_back(val);
  }
  return ret_obj(v, ro);
}
// Carries the VM and the optional compare function through the sort. A null fn means the VM's own
// ordering is used.
struct SortCtx { HSQUIRRELVM v; SQObjectPtr fn; };
static bool sort_compare(SortCtx& c, const SQObjectPtr& a, const SQObjectPtr& b, SQInteger& r) {
  if (sq_type(c.fn) == OT_NULL) return c.v->compare(a, b, r);
  SQObjectPtr out;
  SQObject args[2] = {a, b};
  // The compare function is called with the root table as 'this' and the two values. Its result
  // must be numeric, and after tointeger its sign picks the order.
  if (!c.v->callMeta(c.fn, c.v->_roottable, 2, args, out)) return false;
  if (!sq_isnumeric(out)) { c.v->raiseError("numeric value expected as return value of the compare function"); return false; }
  r = tointeger(out);
  return true;
}
// Heap sort in the exact shape scripts can observe through the order of equal keys: the
// children of index r are 2r and 2r+1 (so index 0 is its own first child), and a sift stops
// at the first parent not smaller than its larger child. A comparison that fails leaves the
// work array whole.
static bool sift_down(SortCtx& c, sqvec<SQObjectPtr>& arr, SQInteger root, SQInteger bottom) {
  // Continues while root still has a first child at or before bottom.
  while (root * 2 <= bottom) {
    SQInteger child = root * 2, r;
    // When child is the bottom index it has no sibling. Otherwise child moves to child + 1
    // whenever arr[child] <= arr[child + 1], so equal children resolve to the right.
    if (child != bottom) {
      if (!sort_compare(c, arr[child], arr[child + 1], r)) return false;
      if (r <= 0) child++;
    }
    if (!sort_compare(c, arr[root], arr[child], r)) return false;
    // The sift stops at the first parent not smaller than its larger child. For root 0 whose own
    // value is the larger, a compare of the value with itself gives 0 and stops here.
    if (r >= 0) return true;
    // child can equal root only at root 0, when the value compared against itself came out
    // smaller. A consistent compare cannot give that, and stopping prevents swapping a slot with
    // itself forever.
    if (child == root) { c.v->raiseError("inconsistent compare function"); return false; }
    std::swap(arr[root], arr[child]);
    root = child;
  }
  return true;
}
static SQInteger array_sort(HSQUIRRELVM v) {
  SQObjectPtr self = ARG(1);
  // A missing second argument leaves fn null, so sort_compare falls back to the VM's ordering.
  SortCtx c{v, sq_gettop(v) > 1 ? SQObjectPtr(ARG(2)) : SQObjectPtr()};
  SQArray* a = _array(self);
  // sort a copy so that a compare function touching the array cannot break the sort
  sqvec<SQObjectPtr> work;
  // work holds its own references to the elements, so the array is rewritten only after the whole
  // sort succeeds. A failing comparison returns before that, leaving the array as it was.
  for (SQInteger i = 0; i < a->size(); i++) work.push_back(a->_values[i]);
  SQInteger n = (SQInteger)work.size();
  // The heap is built by sifting from n / 2 down to 0 with bottom n - 1; for 5 elements that means
  // roots 2, 1 and 0. An empty array passes, since sift_down(0, -1) does nothing.
  for (SQInteger i = n / 2; i >= 0; i--) if (!sift_down(c, work, i, n - 1)) return SQ_ERROR;
  // Each pass swaps the largest remaining value into position i and restores the heap on 0 to i -
  // 1. This leaves the values in ascending order.
  for (SQInteger i = n - 1; i > 0; i--) {
    std::swap(work[0], work[i]);
    if (!sift_down(c, work, 0, i - 1)) return SQ_ERROR;
  }
  // The array is cleared and refilled from work, so any change the compare function made to its
  // length is replaced by the sorted copy.
  a->_values.resize(0);
  for (SQInteger i = 0; i < n; i++) a->_values.push_back(work[i]);
  return 0;
}

// ---- functions ----------------------------------------------------------------------------
// call and pcall differ only in whether an error reaches the error handler.
static SQInteger closure_call_impl(HSQUIRRELVM v, bool raise) {
  SQObjectPtr fn = ARG(1), res;
  // n counts every value after the function, the first being 'this': f.call(env, 1, 2) has a top
  // of 4 and n of 3.
  SQInteger n = sq_gettop(v) - 1;
  if (n < 1) return throw_msg(v, "wrong number of parameters");
  // _stackbase + 1 is the slot just after the function, so the call uses the arguments where the
  // caller's call placed them.
  if (!v->call(fn, n, v->_stackbase + 1, res, raise)) return SQ_ERROR;
  return ret_obj(v, res);
}
static SQInteger closure_call(HSQUIRRELVM v) { return closure_call_impl(v, true); }
static SQInteger closure_pcall(HSQUIRRELVM v) { return closure_call_impl(v, false); }
static SQInteger closure_acall_impl(HSQUIRRELVM v, bool raise) {
  SQObjectPtr fn = ARG(1), arr = ARG(2), res;
  // The array's first element is 'this' and the rest are the arguments, so an empty array raises.
  SQArray* a = _array(arr);
  if (a->size() < 1) return throw_msg(v, "wrong number of parameters");
  // The elements are pushed above the current top, and base records where. setTop(base) removes
  // them after the call, on success and on failure alike.
  SQInteger base = v->_top;
  for (SQInteger i = 0; i < a->size(); i++) v->push(a->_values[i]);
  bool ok = v->call(fn, a->size(), base, res, raise);
  v->setTop(base);
  if (!ok) return SQ_ERROR;
  return ret_obj(v, res);
}
static SQInteger closure_acall(HSQUIRRELVM v) { return closure_acall_impl(v, true); }
static SQInteger closure_pacall(HSQUIRRELVM v) { return closure_acall_impl(v, false); }
static SQInteger closure_bindenv(HSQUIRRELVM v) { if (SQ_FAILED(sq_bindenv(v, 1))) return SQ_ERROR; return 1; }
static SQInteger closure_setroot(HSQUIRRELVM v) { if (SQ_FAILED(sq_setclosureroot(v, 1))) return SQ_ERROR; return 0; }
static SQInteger closure_getroot(HSQUIRRELVM v) { if (SQ_FAILED(sq_getclosureroot(v, 1))) return SQ_ERROR; return 1; }
static SQInteger closure_getinfos(HSQUIRRELVM v) {
  SQObjectPtr o = ARG(1);
  SQSharedState* ss = v->_sharedState;
  SQTable* t = SQTable::create(ss, 0);
  SQObjectPtr to(t);
  // A script closure reports its name, source, parameters, varargs flag and default values.
  // Anything else is read as a native closure and reports its name, paramscheck and typecheck.
  if (sq_type(o) == OT_CLOSURE) {
    SQFunctionProto* p = _closure(o)->_proto;
    SQArray* params = SQArray::create(ss, 0);
    SQArray* defs = SQArray::create(ss, 0);
    // a function with ... lists its hidden vargv parameter before the "..."
    SQInteger nnamed = p->_nparams + (p->_varparams ? 1 : 0);
    for (SQUnsignedInteger i = 0; i < p->_locals.size(); i++) {
      SQLocalVarInfo& lv = p->_locals[i];
      // Only locals alive from pc 0 at a position below nnamed count as parameters. Each is placed
      // in params by its position, so a gap stays null.
      if (lv.pos < nnamed && lv.startPc == 0) {
        if ((SQInteger)params->_values.size() <= lv.pos) params->_values.resize(lv.pos + 1);
        params->_values[lv.pos] = lv.name;
      }
    }
    if (p->_varparams) params->_values.push_back(SQObjectPtr(ss->str("...")));
    for (SQInteger i = 0; i < _closure(o)->_ndefaults; i++) defs->_values.push_back(_closure(o)->_defaults[i]);
    t->newSlot(SQObjectPtr(ss->str("native")), SQObjectPtr(false));
    t->newSlot(SQObjectPtr(ss->str("name")), p->_name);
    t->newSlot(SQObjectPtr(ss->str("src")), p->_sourcename);
    t->newSlot(SQObjectPtr(ss->str("parameters")), SQObjectPtr(params));
    // varargs is reported as the integer 1 or 0, not as a bool.
    t->newSlot(SQObjectPtr(ss->str("varargs")), SQObjectPtr((SQInteger)(p->_varparams ? 1 : 0)));
    t->newSlot(SQObjectPtr(ss->str("defparams")), SQObjectPtr(defs));
  } else {
    SQNativeClosure* nc = _nativeclosure(o);
    t->newSlot(SQObjectPtr(ss->str("native")), SQObjectPtr(true));
    t->newSlot(SQObjectPtr(ss->str("name")), nc->_name);
    // paramscheck is the count as registered, so a negative count from the registration tables
    // appears unchanged.
    t->newSlot(SQObjectPtr(ss->str("paramscheck")), SQObjectPtr(nc->_nparamscheck));
    // a function registered without a type mask has none to show
    SQObjectPtr typecheck;
    if (!nc->_typecheck.empty()) {
      SQArray* tc = SQArray::create(ss, 0);
      typecheck = SQObjectPtr(tc);
      // Each compiled type-mask entry is reported as an integer.
      for (SQUnsignedInteger i = 0; i < nc->_typecheck.size(); i++) tc->_values.push_back(SQObjectPtr(nc->_typecheck[i]));
    }
    t->newSlot(SQObjectPtr(ss->str("typecheck")), typecheck);
  }
  return ret_obj(v, to);
}

// ---- generators ---------------------------------------------------------------------------
static SQInteger generator_getstatus(HSQUIRRELVM v) {
  // names is indexed by _state, so its order has to follow the numeric values of the generator
  // states.
  static const char* names[] = {"suspended", "running", "dead"};
  return ret_obj(v, SQObjectPtr(v->_sharedState->str(names[_generator(ARG(1))->_state])));
}

// ---- threads ------------------------------------------------------------------------------
static SQInteger thread_call(HSQUIRRELVM v) {
  SQObjectPtr self = ARG(1);
  SQVM* t = _thread(self);
  // Only an idle thread can be called; a suspended thread is resumed with wakeup instead.
  if (t->_state != SQ_VMSTATE_IDLE) return throw_msg(v, "wrong thread state");
  // Slot 0 must hold the function that newthread placed there.
  if (t->_top < 1) return throw_msg(v, "the thread has no function");
  SQObjectPtr fn = t->_stack[0];
  // n is the caller's top: the thread itself in slot 1 plus the arguments. After the root table is
  // pushed as 'this', exactly n values are passed, so t.call(1, 2) passes the root table, 1 and 2
  // with n 3.
  SQInteger n = sq_gettop(v);
  // setTop(1) drops everything above the function left over from an earlier run.
  t->setTop(1);
  SQInteger base = t->_top;
  t->push(t->_roottable);
  for (SQInteger i = 2; i <= n; i++) t->push(ARG(i));
  SQObjectPtr res;
  // The thread is marked running before the call so wakeup refuses it meanwhile. Its state
  // afterwards shows whether it suspended.
  t->_state = SQ_VMSTATE_RUNNING;
  bool ok = t->call(fn, n, base, res, true);
  if (!ok) {
    t->_state = SQ_VMSTATE_IDLE;
    t->setTop(1);
    // The thread is reset to idle with only its function left. Its error is copied to the caller,
    // so the failure surfaces as this call's error.
    v->_lasterror = t->_lasterror;
    return SQ_ERROR;
  }
  // A suspended thread keeps its stack so wakeup can resume it. Otherwise it becomes idle and is
  // trimmed back to its function, ready for another call.
  if (t->_state != SQ_VMSTATE_SUSPENDED) { t->_state = SQ_VMSTATE_IDLE; t->setTop(1); }
  return ret_obj(v, res);
}
static SQInteger thread_wakeup_impl(HSQUIRRELVM v, bool throwing) {
  SQObjectPtr self = ARG(1);
  SQVM* t = _thread(self);
  // Only a suspended thread can be woken; idle and running threads raise.
  if (t->_state == SQ_VMSTATE_IDLE) return throw_msg(v, "cannot wakeup a idle thread");
  if (t->_state == SQ_VMSTATE_RUNNING) return throw_msg(v, "cannot wakeup a running thread");
  SQObjectPtr val;
  bool has = sq_gettop(v) > 1;
  if (has) val = ARG(2);
  // wakeupthrow's second argument false keeps the thread's error from the caller
  bool propagate = !throwing || sq_gettop(v) < 3 || !sq_isfalse(ARG(3));
  if (!t->wakeup(has, val, true, true, throwing)) {
    t->setTop(1);
    if (!propagate) return 0;
    v->_lasterror = t->_lasterror;
    return SQ_ERROR;
  }
  // The result is the thread's _suspendValue. A thread that ran to its end is idle again and is
  // trimmed back to its function.
  SQObjectPtr res = t->_suspendValue;
  if (t->_state == SQ_VMSTATE_IDLE) t->setTop(1);
  return ret_obj(v, res);
}
static SQInteger thread_wakeup(HSQUIRRELVM v) { return thread_wakeup_impl(v, false); }
static SQInteger thread_wakeupthrow(HSQUIRRELVM v) { return thread_wakeup_impl(v, true); }
static SQInteger thread_getstatus(HSQUIRRELVM v) {
  // names is indexed by _state, so its order has to follow the numeric values idle, running,
  // suspended.
  static const char* names[] = {"idle", "running", "suspended"};
  return ret_obj(v, SQObjectPtr(v->_sharedState->str(names[_thread(ARG(1))->_state])));
}
static SQInteger thread_getstackinfos(HSQUIRRELVM v) {
  SQVM* t = _thread(ARG(1));
  SQStackInfos si;
  // The level is looked up in the other thread's stack. A level with no frame gives null, and
  // unlike the global getstackinfos no locals are reported.
  if (SQ_FAILED(sq_stackinfos(t, tointeger(ARG(2)), &si))) return 0;
  SQSharedState* ss = v->_sharedState;
  SQTable* tb = SQTable::create(ss, 3);
  SQObjectPtr to(tb);
  tb->newSlot(SQObjectPtr(ss->str("func")), SQObjectPtr(ss->str(si.funcname)));
  tb->newSlot(SQObjectPtr(ss->str("src")), SQObjectPtr(ss->str(si.source)));
  tb->newSlot(SQObjectPtr(ss->str("line")), SQObjectPtr(si.line));
  return ret_obj(v, to);
}

// ---- classes and instances ----------------------------------------------------------------
static SQInteger class_getattributes(HSQUIRRELVM v) { if (SQ_FAILED(sq_getattributes(v, 1))) return SQ_ERROR; return 1; }
static SQInteger class_setattributes(HSQUIRRELVM v) { if (SQ_FAILED(sq_setattributes(v, 1))) return SQ_ERROR; return 1; }
static SQInteger class_instance(HSQUIRRELVM v) { if (SQ_FAILED(sq_createinstance(v, 1))) return SQ_ERROR; return 1; }
static SQInteger class_getbase(HSQUIRRELVM v) { if (SQ_FAILED(sq_getbase(v, 1))) return SQ_ERROR; return 1; }
static SQInteger class_newmember_impl(HSQUIRRELVM v, bool raw) {
  SQInteger top = sq_gettop(v);
  // Takes the class, key and value, then optional attributes and a static flag. attrs stays null
  // and bstatic false unless given.
  SQObjectPtr self = ARG(1), key = ARG(2), val = ARG(3), attrs;
  bool bstatic = false;
  if (top > 3) attrs = ARG(4);
  if (top > 4) bstatic = !sq_isfalse(ARG(5));
  // raw is passed through to classNewMember unchanged; it is false for newmember and true for
  // rawnewmember.
  if (!v->classNewMember(_class(self), key, val, attrs, bstatic, raw)) return SQ_ERROR;
  return 0;
}
static SQInteger class_newmember(HSQUIRRELVM v) { return class_newmember_impl(v, false); }
static SQInteger class_rawnewmember(HSQUIRRELVM v) { return class_newmember_impl(v, true); }
static SQInteger instance_getclass(HSQUIRRELVM v) { if (SQ_FAILED(sq_getclass(v, 1))) return SQ_ERROR; return 1; }

// ---- weak references ----------------------------------------------------------------------
static SQInteger weakref_ref(HSQUIRRELVM v) { if (SQ_FAILED(sq_getweakrefval(v, 1))) return SQ_ERROR; return 1; }

// ---- the default delegates ----------------------------------------------------------------
static const SQRegFunction g_numberDelegateFns[] = {
  {"tofloat", num_tofloat, 1, "n|b"},
  {"tointeger", num_tointeger, 1, "n|b"},
  {"tostring", obj_tostring, 1, "."},
  {"tochar", num_tochar, 1, "n|b"},
  {"weakref", obj_weakref, 1, nullptr},
  {nullptr, nullptr, 0, nullptr}};

// Optional trailing arguments go with negative counts: tointeger takes a base, and slice, tolower
// and toupper take a range, each checked in their bodies with sq_gettop.
static const SQRegFunction g_stringDelegateFns[] = {
  {"len", obj_len, 1, "s"},
  {"tointeger", str_tointeger, -1, "sn"},
  {"tofloat", str_tofloat, 1, "s"},
  {"tostring", obj_tostring, 1, "."},
  {"slice", str_slice, -1, "snn"},
  {"find", str_find, -2, "ssn"},
  {"tolower", str_tolower, -1, "snn"},
  {"toupper", str_toupper, -1, "snn"},
  {"weakref", obj_weakref, 1, nullptr},
  {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction g_tableDelegateFns[] = {
  {"len", obj_len, 1, "t"},
  {"rawget", obj_rawget, 2, "t"},
  {"rawset", obj_rawset, 3, "t"},
  {"rawdelete", table_rawdelete, 2, "t"},
  {"rawin", obj_rawin, 2, "t"},
  {"weakref", obj_weakref, 1, nullptr},
  {"tostring", obj_tostring, 1, "."},
  {"clear", obj_clear, 1, "."},
  {"setdelegate", table_setdelegate, 2, ".t|o"},
  {"getdelegate", table_getdelegate, 1, "."},
  {"filter", table_filter, 2, "tc"},
  {"keys", table_keys, 1, "t"},
  {"values", table_values, 1, "t"},
  {nullptr, nullptr, 0, nullptr}};

// push and append name the same function; acall below needs its argument array.
static const SQRegFunction g_arrayDelegateFns[] = {
  {"len", obj_len, 1, "a"},
  {"append", array_append, 2, "a"},
  {"push", array_append, 2, "a"},
  {"extend", array_extend, 2, "aa"},
  {"pop", array_pop, 1, "a"},
  {"top", array_top, 1, "a"},
  {"insert", array_insert, 3, "an"},
  {"remove", array_remove, 2, "an"},
  {"resize", array_resize, -2, "an"},
  {"sort", array_sort, -1, "ac"},
  {"reverse", array_reverse, 1, "a"},
  {"slice", array_slice, -1, "ann"},
  {"weakref", obj_weakref, 1, nullptr},
  {"tostring", obj_tostring, 1, "."},
  {"clear", obj_clear, 1, "."},
  {"map", array_map, 2, "ac"},
  {"apply", array_apply, 2, "ac"},
  {"reduce", array_reduce, -2, "ac"},
  {"filter", array_filter, 2, "ac"},
  {"find", array_find, 2, "a."},
  {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction g_closureDelegateFns[] = {
  {"call", closure_call, -1, "c"},
  {"pcall", closure_pcall, -1, "c"},
  {"acall", closure_acall, 2, "ca"},
  {"pacall", closure_pacall, 2, "ca"},
  {"weakref", obj_weakref, 1, nullptr},
  {"tostring", obj_tostring, 1, "."},
  {"bindenv", closure_bindenv, 2, "c x|y|t"},
  {"getinfos", closure_getinfos, 1, "c"},
  {"setroot", closure_setroot, 2, "ct"},
  {"getroot", closure_getroot, 1, "c"},
  {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction g_generatorDelegateFns[] = {
  {"getstatus", generator_getstatus, 1, "g"},
  {"weakref", obj_weakref, 1, nullptr},
  {"tostring", obj_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

// The thread functions check their optional arguments in their bodies through sq_gettop.
static const SQRegFunction g_threadDelegateFns[] = {
  {"call", thread_call, -1, "v"},
  {"wakeup", thread_wakeup, -1, "v"},
  {"wakeupthrow", thread_wakeupthrow, -2, "v"},
  {"getstatus", thread_getstatus, 1, "v"},
  {"weakref", obj_weakref, 1, nullptr},
  {"getstackinfos", thread_getstackinfos, 2, "vn"},
  {"tostring", obj_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction g_classDelegateFns[] = {
  {"getattributes", class_getattributes, 2, "y."},
  {"setattributes", class_setattributes, 3, "y.."},
  {"rawget", obj_rawget, 2, "y"},
  {"rawset", obj_rawset, 3, "y"},
  {"rawin", obj_rawin, 2, "y"},
  {"weakref", obj_weakref, 1, nullptr},
  {"tostring", obj_tostring, 1, "."},
  {"instance", class_instance, 1, "y"},
  {"getbase", class_getbase, 1, "y"},
  {"newmember", class_newmember, -3, "y"},
  {"rawnewmember", class_rawnewmember, -3, "y"},
  {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction g_instanceDelegateFns[] = {
  {"getclass", instance_getclass, 1, "x"},
  {"rawget", obj_rawget, 2, "x"},
  {"rawset", obj_rawset, 3, "x"},
  {"rawin", obj_rawin, 2, "x"},
  {"weakref", obj_weakref, 1, nullptr},
  {"tostring", obj_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction g_weakrefDelegateFns[] = {
  {"ref", weakref_ref, 1, "r"},
  {"weakref", obj_weakref, 1, nullptr},
  {"tostring", obj_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

// Pairs a member pointer to one SQSharedState slot that holds a type's delegate table with the
// function list that fills it.
struct DefaultDelegate { SQObjectPtr SQSharedState::*slot; const SQRegFunction* fns; };
static const DefaultDelegate g_defaultDelegates[] = {
  {&SQSharedState::_numberDelegate, g_numberDelegateFns},
  {&SQSharedState::_stringDelegate, g_stringDelegateFns},
  {&SQSharedState::_tableDelegate, g_tableDelegateFns},
  {&SQSharedState::_arrayDelegate, g_arrayDelegateFns},
  {&SQSharedState::_closureDelegate, g_closureDelegateFns},
  {&SQSharedState::_generatorDelegate, g_generatorDelegateFns},
  {&SQSharedState::_threadDelegate, g_threadDelegateFns},
  {&SQSharedState::_classDelegate, g_classDelegateFns},
  {&SQSharedState::_instanceDelegate, g_instanceDelegateFns},
  {&SQSharedState::_weakrefDelegate, g_weakrefDelegateFns},
};

// Builds one fresh table for each entry of g_defaultDelegates. Each run replaces whatever table
// its slot held before.
void sq_init_default_delegates(SQSharedState* ss, SQVM*) {
  for (const DefaultDelegate& d : g_defaultDelegates) {
    SQTable* t = SQTable::create(ss, 0);
    // The table is stored in its slot before reg_all fills it, so the shared state references it
    // throughout the filling.
    ss->*d.slot = SQObjectPtr(t);
    reg_all(ss, t, d.fns);
  }
}
