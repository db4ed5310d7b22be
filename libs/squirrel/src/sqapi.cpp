// The C API: stack-based access to the VM for the embedding program.
#include "sqvm.h"
#include <stdio.h>
#include <stdarg.h>

// Every API function reads its operands through this macro, so they all share the index convention
// of stackAt. Positive indices count from the frame base and negative ones from the top, as
// sq_remove spells out.
#define STK(i) v->stackAt(i)
// The message is passed as an argument to a "%s" format, so a '%' inside msg is printed rather
// than read as a conversion. The function always returns SQ_ERROR, so callers can write return
// api_error(...).
static SQRESULT api_error(HSQUIRRELVM v, const SQChar* msg) { v->raiseError("%s", msg); return SQ_ERROR; }
// The macro expands to a bare if-return that uses a variable named v from the enclosing function.
// It works only where the VM parameter is called v. Because it is not wrapped in a block, an else
// written after it would bind to this if.
#define CHECK_TYPE(o, t, msg) if (sq_type(o) != (t)) return api_error(v, msg)

// ---- vm -----------------------------------------------------------------------------------
HSQUIRRELVM sq_open(SQInteger initialstacksize) {
  // sq_open builds a fresh shared state and its first VM, and that VM becomes the state's root VM.
  SQSharedState* ss = sq_new_shared_state();
  SQVM* v = SQVM::create(ss);
  v->_uiRef++;  // held by the embedding program until sq_close
  // sq_close finds the VM it tears down through ss->_rootVM, not through its argument. Passing any
  // thread of this state therefore closes this root VM.
  v->_isMain = true;
  ss->_rootVM = v;
  // A non-positive size falls back to the default. For example, sq_open(0) and sq_open(-5) both
  // get 1024 slots.
  v->growStack(initialstacksize > 0 ? initialstacksize : 1024);
  // The root table starts empty with no capacity hint. It is created before the default delegates
  // and the base library are set up on this VM.
  v->_roottable = SQTable::create(ss, 0);
  sq_init_default_delegates(ss, v);
  sq_register_base_lib(v);
  return v;
}

// The new VM shares friendvm's shared state and takes its root table and error handler. A
// non-positive size gives 256 slots.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize) {
  SQSharedState* ss = friendvm->_sharedState;
  SQVM* v = SQVM::create(ss);
  v->growStack(initialstacksize > 0 ? initialstacksize : 256);
  // The same table object is assigned, so globals set from either VM are visible to the other.
  v->_roottable = friendvm->_roottable;
  v->_errorhandler = friendvm->_errorhandler;
  // The new thread is also left on friendvm's stack. Unlike sq_open, no _uiRef is taken here, so
  // the caller keeps the thread by keeping or storing that stack value.
  friendvm->push(SQObjectPtr(v));
  return v;
}

void sq_close(HSQUIRRELVM v) {
  SQSharedState* ss = v->_sharedState;
  SQVM* root = ss->_rootVM;
  // The shared-state hook runs first and the root VM's hook second, both with size 0. Both run
  // before the state is freed, so their foreign pointers are still readable.
  if (ss->_releaseHook) ss->_releaseHook(ss->_foreignPtr, 0);
  if (root->_releaseHook) root->_releaseHook(root->_foreignPtr, 0);
  root->_uiRef--;  // the program's reference; the collector's own keeps it alive meanwhile
  sq_free_shared_state(ss);
}

SQInteger sq_getversion() { return SQUIRREL_VERSION_NUMBER; }
// Whatever value is on top becomes the handler, with no type check, and it is popped.
void sq_seterrorhandler(HSQUIRRELVM v) { v->_errorhandler = v->top(); v->pop(); }
// Each VM has its own foreign-pointer slot and release-hook slot. The "shared" variants below
// write the shared state instead, so every thread made from it with sq_newthread sees the same
// value.
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->_foreignPtr = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->_foreignPtr; }
void sq_setsharedforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->_sharedState->_foreignPtr = p; }
SQUserPointer sq_getsharedforeignptr(HSQUIRRELVM v) { return v->_sharedState->_foreignPtr; }
void sq_setvmreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook) { v->_releaseHook = hook; }
SQRELEASEHOOK sq_getvmreleasehook(HSQUIRRELVM v) { return v->_releaseHook; }
void sq_setsharedreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook) { v->_sharedState->_releaseHook = hook; }
SQRELEASEHOOK sq_getsharedreleasehook(HSQUIRRELVM v) { return v->_sharedState->_releaseHook; }
// Both functions are stored on the shared state, so every VM of that state prints through them.
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc) {
  v->_sharedState->_printFunc = printfunc;
  v->_sharedState->_errorFunc = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v->_sharedState->_printFunc; }
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return v->_sharedState->_errorFunc; }

// This only sets a request flag; it does not stop anything by itself. The returned value is the
// flag itself, so a native can write return sq_suspendvm(v);.
SQRESULT sq_suspendvm(HSQUIRRELVM v) {
  v->_suspendRequest = true;
  return SQ_SUSPEND_FLAG;
}
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror, SQBool throwerror) {
  SQObjectPtr val;
  // A value is popped only when wakeupret or throwerror is set. With wakeupret it is the value the
  // suspended call resumes with; with throwerror it is what gets thrown. With both false the stack
  // is untouched and val stays null.
  if (wakeupret || throwerror) { val = v->top(); v->pop(); }
  if (!v->wakeup(wakeupret || throwerror, val, retval, raiseerror, throwerror)) return SQ_ERROR;
  // _suspendValue is pushed only after a successful wakeup, and only when retval is set.
  if (retval) v->push(v->_suspendValue);
  return SQ_OK;
}
SQInteger sq_getvmstate(HSQUIRRELVM v) { return v->_state; }

// ---- compiler -----------------------------------------------------------------------------
// A failed allocation anywhere in a compile (the compiler's own, the closure's) is an
// error of the call, not an exception for the embedding program.
SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror) {
  try {
    SQObjectPtr proto;
    // A failed compile pushes nothing; whether the error is also reported follows raiseerror.
    if (!sq_compile_source(v, read, p, sourcename, raiseerror != 0, proto)) return SQ_ERROR;
    // On success exactly one value is pushed: a closure over the compiled prototype, bound to the
    // VM's current root.
    v->push(SQObjectPtr(SQClosure::create(v->_sharedState, _funcproto(proto), v->currentRootRef())));
    return SQ_OK;
  } catch (const std::bad_alloc&) {
    // This raises the out-of-memory object kept on the shared state, so reporting the failure does
    // not create a new string.
    v->raiseErrorObj(v->_sharedState->_outOfMemory);
    return SQ_ERROR;
  }
}

// BufState is a read cursor over a caller-owned buffer. The text is not copied, and the state
// lives on sq_compilebuffer's stack for the length of the sq_compile call.
struct BufState { const SQChar* buf; SQInteger ptr; SQInteger size; };
static SQInteger buf_lexfeed(SQUserPointer file) {
  BufState* b = (BufState*)file;
  // Returning 0 tells the lexer that input has ended; this happens once ptr reaches size.
  if (b->size == b->ptr) return 0;
  // The cast to unsigned char keeps bytes above 127 positive. For example, byte 0xE9 is fed as
  // 233, not -23, and cannot be taken for the end marker.
  SQInteger c = (unsigned char)b->buf[b->ptr++];
  // For example, the three bytes 'a', 0, 'b' are fed as 'a', ' ', 'b'.
  return c == 0 ? ' ' : c;  // an embedded zero must not end the text early
}
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror) {
  // The length comes only from size, never from a terminator. A negative size is clamped to 0, so
  // the first feed already reports end of input.
  BufState b{s, 0, size < 0 ? 0 : size};
  return sq_compile(v, buf_lexfeed, &b, sourcename, raiseerror);
}
// These settings live on the shared state, so they apply to every VM that shares it.
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { v->_sharedState->_debugInfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { v->_sharedState->_notifyAllExceptions = enable != 0; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { v->_sharedState->_compilerErrorHandler = f; }

// ---- stack --------------------------------------------------------------------------------
void sq_push(HSQUIRRELVM v, SQInteger idx) { SQObjectPtr o = STK(idx); v->push(o); }
void sq_pop(HSQUIRRELVM v, SQInteger n) { v->pop(n); }
void sq_poptop(HSQUIRRELVM v) { v->pop(); }
void sq_remove(HSQUIRRELVM v, SQInteger idx) {
  // A positive idx is 1-based from _stackbase; a negative idx counts back from _top. For example,
  // with base 10 and top 15, idx 2 gives slot 11 and idx -1 gives slot 14.
  SQInteger abs = idx >= 0 ? v->_stackbase + idx - 1 : v->_top + idx;
  // Every slot above the removed one moves down by one. The pop then drops the now-duplicated top
  // slot, so the cost grows with the number of values above idx.
  for (SQInteger i = abs; i < v->_top - 1; i++) v->_stack[i] = std::move(v->_stack[i + 1]);
  v->pop();
}
// The result is the number of values in the current frame, which is also the positive index of the
// top value.
SQInteger sq_gettop(HSQUIRRELVM v) { return v->_top - v->_stackbase; }
// newtop is counted from the frame base, not from the bottom of the whole stack.
void sq_settop(HSQUIRRELVM v, SQInteger newtop) { v->setTop(v->_stackbase + newtop); }
// Growing to _top + nsize guarantees nsize free slots above the top. A negative nsize returns
// SQ_ERROR without raising any message.
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize) {
  if (nsize < 0) return SQ_ERROR;
  v->growStack(v->_top + nsize);
  return SQ_OK;
}
SQInteger sq_cmp(HSQUIRRELVM v) {
  SQInteger res = 0;
  // The value at -2 is compared with the value at -1. A failed compare also returns 0, the same
  // value as equal.
  if (!v->compare(STK(-2), STK(-1), res)) return 0;
  return res;
}
// The value is copied from src's stack onto dest's stack; src's stack is left unchanged.
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) { SQObjectPtr o = src->stackAt(idx); dest->push(o); }

// ---- object creation ----------------------------------------------------------------------
SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
  SQUserData* u = SQUserData::create(v->_sharedState, (SQInteger)size);
  v->push(SQObjectPtr(u));
  // The returned pointer addresses the payload of the userdata that was just pushed. It belongs to
  // that object and is not a separate allocation.
  return u->_data;
}
void sq_newtable(HSQUIRRELVM v) { v->push(SQObjectPtr(SQTable::create(v->_sharedState, 0))); }
void sq_newtableex(HSQUIRRELVM v, SQInteger cap) { v->push(SQObjectPtr(SQTable::create(v->_sharedState, cap))); }
void sq_newarray(HSQUIRRELVM v, SQInteger size) { v->push(SQObjectPtr(SQArray::create(v->_sharedState, size))); }
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
  SQNativeClosure* nc = SQNativeClosure::create(v->_sharedState, func, (SQInteger)nfreevars);
  // Free variables are taken from the top down, so the top value fills the last slot. For example,
  // with nfreevars 2 and a stack ending [a, b], b goes to _outers[1] and a to _outers[0]. Both are
  // popped and the closure takes their place.
  for (SQInteger i = (SQInteger)nfreevars - 1; i >= 0; i--) { nc->_outers[i] = v->top(); v->pop(); }
  v->push(SQObjectPtr(nc));
}

// Each typemask letter maps to its runtime type bits, and '.' maps to -1, meaning any type.
// Letters not listed, including space, map to 0.
static SQInteger typemask_for(SQChar c) {
  switch (c) {
    case 'o': return _RT_NULL;
    case 'i': return _RT_INTEGER;
    case 'f': return _RT_FLOAT;
    case 'n': return _RT_FLOAT | _RT_INTEGER;
    case 's': return _RT_STRING;
    case 't': return _RT_TABLE;
    case 'a': return _RT_ARRAY;
    case 'u': return _RT_USERDATA;
    case 'c': return _RT_CLOSURE | _RT_NATIVECLOSURE;
    case 'g': return _RT_GENERATOR;
    case 'p': return _RT_USERPOINTER;
    case 'v': return _RT_THREAD;
    case 'x': return _RT_INSTANCE;
    case 'y': return _RT_CLASS;
    case 'b': return _RT_BOOL;
    case 'r': return _RT_WEAKREF;
    case '.': return -1;
  }
  return 0;
}
bool sq_compile_typemask(sqvec<SQInteger>& res, const SQChar* typemask) {
  SQInteger mask = 0;
  for (const SQChar* p = typemask; *p; p++) {
    SQInteger m = typemask_for(*p);
    // The space test comes after the lookup because space maps to 0, which would otherwise be
    // rejected as invalid.
    if (*p == ' ') continue;
    if (m == 0) return false;
    if (m == -1) { res.push_back(-1); continue; }
    mask |= m;
    // A '|' merges the next letter into the same parameter, and a trailing '|' makes the whole
    // mask invalid. For example, "n|s" gives one entry with FLOAT|INTEGER|STRING, while "i|"
    // returns false.
    if (p[1] == '|') { p++; if (!p[1]) return false; continue; }
    // Each entry in res stands for one parameter position. For example, "tsi" gives three entries.
    res.push_back(mask);
    mask = 0;
  }
  return true;
}
// This works on the native closure on top of the stack and replaces any earlier type check on it.
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
  SQObjectPtr& o = STK(-1);
  if (sq_type(o) != OT_NATIVECLOSURE) return api_error(v, "native closure expected");
  SQNativeClosure* nc = _nativeclosure(o);
  nc->_nparamscheck = nparamscheck;
  nc->_typecheck.resize(0);
  if (typemask) {
    if (!sq_compile_typemask(nc->_typecheck, typemask)) return api_error(v, "invalid typemask");
    // SQ_MATCHTYPEMASKSTRING turns the count into the number of compiled entries. For example,
    // "tsi" sets 3, and a null typemask sets 0.
    if (nparamscheck == SQ_MATCHTYPEMASKSTRING) nc->_nparamscheck = (SQInteger)nc->_typecheck.size();
  } else if (nparamscheck == SQ_MATCHTYPEMASKSTRING) {
    nc->_nparamscheck = 0;
  }
  return SQ_OK;
}

// The closure at idx is cloned and the clone is bound to the environment on top of the stack; the
// original closure is not changed. The environment is held through a weak reference.
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  SQObjectPtr env = STK(-1);
  // The environment must be a reference-counted value that is not a string.
  if (!is_rc(env) || sq_type(env) == OT_STRING) return api_error(v, "invalid environment");
  SQWeakRef* w = _refcounted(env)->getWeakRef(sq_type(env));
  SQObjectPtr res;
  if (sq_type(o) == OT_CLOSURE) { SQClosure* c = _closure(o)->clone(); c->setEnv(w); res = SQObjectPtr(c); }
  else if (sq_type(o) == OT_NATIVECLOSURE) {
    SQNativeClosure* c = _nativeclosure(o)->clone();
    // The native clone's _env holds a counted reference to the weak ref. Any environment copied
    // over by clone is released first through a temporary SQObject.
    w->_uiRef++;
    if (c->_env) { SQObject ow; ow._type = OT_WEAKREF; ow._unVal.pWeakRef = c->_env; release_obj(ow); }
    c->_env = w;
    res = SQObjectPtr(c);
  } else return api_error(v, "the target is not a closure");
  // The environment is replaced by the clone, so the stack size is unchanged.
  v->pop();
  v->push(res);
  return SQ_OK;
}
// Unlike sq_bindenv, this changes the closure at idx in place. It then pops the root table.
SQRESULT sq_setclosureroot(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx), root = STK(-1);
  if (sq_type(o) != OT_CLOSURE) return api_error(v, "the target is not a closure");
  if (sq_type(root) != OT_TABLE) return api_error(v, "invalid type");
  _closure(o)->setRoot(_table(root)->getWeakRef(OT_TABLE));
  v->pop();
  return SQ_OK;
}
SQRESULT sq_getclosureroot(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  if (sq_type(o) != OT_CLOSURE) return api_error(v, "the target is not a closure");
  // The closure stays at idx; what closureRoot reports is pushed above it.
  v->push(v->closureRoot(_closure(o)));
  return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
  // A null pointer pushes null instead of a string. len is passed unchanged to SQString::create.
  if (!s) { v->pushNull(); return; }
  v->push(SQObjectPtr(SQString::create(v->_sharedState, s, len)));
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { v->push(SQObjectPtr(f)); }
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->push(SQObjectPtr(n)); }
// Any nonzero SQBool becomes true.
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->push(SQObjectPtr(b != 0)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->push(SQObjectPtr(p)); }
void sq_pushnull(HSQUIRRELVM v) { v->pushNull(); }
void sq_pushthread(HSQUIRRELVM v, HSQUIRRELVM thread) { v->push(SQObjectPtr(thread)); }

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return sq_type(STK(idx)); }
SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr res, o = STK(idx);
  if (!v->typeOf(o, res)) return SQ_ERROR;
  v->push(res);
  return SQ_OK;
}
// The size depends on the type: string length, table entry count, array element count, userdata
// byte size, or, for instances and classes, the class's _udsize.
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = STK(idx);
  switch (sq_type(o)) {
    case OT_STRING: return _string(o)->_len;
    case OT_TABLE: return _table(o)->countOf();
    case OT_ARRAY: return _array(o)->size();
    case OT_USERDATA: return _userdata(o)->_size;
    case OT_INSTANCE: return _instance(o)->_class->_udsize;
    case OT_CLASS: return _class(o)->_udsize;
    default: return api_error(v, "type not supported");
  }
}
SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx) { return sq_hash_object(STK(idx)); }
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  CHECK_TYPE(o, OT_CLASS, "invalid type, class expected");
  // When the class has no base, null is pushed, so one value is pushed either way.
  if (_class(o)->_base) v->push(SQObjectPtr(_class(o)->_base)); else v->pushNull();
  return SQ_OK;
}
SQBool sq_instanceof(HSQUIRRELVM v) {
  // The instance is expected at -2 and the class at -1. Both stay on the stack.
  SQObjectPtr& inst = STK(-2);
  SQObjectPtr& cl = STK(-1);
  if (sq_type(inst) != OT_INSTANCE || sq_type(cl) != OT_CLASS) return api_error(v, "invalid param type");
  return _instance(inst)->instanceOf(_class(cl)) ? SQTrue : SQFalse;
}
SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx), res;
  if (!v->toString(o, res)) return SQ_ERROR;
  v->push(res);
  return SQ_OK;
}
// This uses script truthiness through sq_isfalse, so it accepts every type and cannot fail.
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) { *b = sq_isfalse(STK(idx)) ? SQFalse : SQTrue; }
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_STRING, "wrong argument type");
  *c = _string(o)->_val;
  return SQ_OK;
}
SQRESULT sq_getstringandsize(HSQUIRRELVM v, SQInteger idx, const SQChar** c, SQInteger* size) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_STRING, "wrong argument type");
  *c = _string(o)->_val;
  *size = _string(o)->_len;
  return SQ_OK;
}
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
  SQObjectPtr& o = STK(idx);
  // Numbers are converted with tointeger and bools become 0 or 1. Other types return SQ_ERROR
  // without raising a message, unlike the getters that use CHECK_TYPE.
  if (sq_isnumeric(o)) { *i = tointeger(o); return SQ_OK; }
  if (sq_type(o) == OT_BOOL) { *i = _integer(o) ? 1 : 0; return SQ_OK; }
  return SQ_ERROR;
}
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
  SQObjectPtr& o = STK(idx);
  // Integers are converted, but bools are rejected here, unlike in sq_getinteger.
  if (sq_isnumeric(o)) { *f = tofloat(o); return SQ_OK; }
  return SQ_ERROR;
}
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
  SQObjectPtr& o = STK(idx);
  // Only real bools are accepted; an integer 1 returns SQ_ERROR.
  if (sq_type(o) == OT_BOOL) { *b = _integer(o) ? SQTrue : SQFalse; return SQ_OK; }
  return SQ_ERROR;
}
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_THREAD, "wrong argument type");
  *thread = _thread(o);
  return SQ_OK;
}
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_USERPOINTER, "wrong argument type");
  *p = _userpointer(o);
  return SQ_OK;
}
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_USERDATA, "wrong argument type");
  *p = _userdata(o)->_data;
  // typetag is an optional output and is skipped when null.
  if (typetag) *typetag = _userdata(o)->_typetag;
  return SQ_OK;
}
// Only userdata and classes hold a tag. An instance reports its class's tag through
// sq_getobjtypetag.
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
  SQObjectPtr& o = STK(idx);
  switch (sq_type(o)) {
    case OT_USERDATA: _userdata(o)->_typetag = typetag; return SQ_OK;
    case OT_CLASS: _class(o)->_typetag = typetag; return SQ_OK;
    default: return api_error(v, "invalid object type");
  }
}
// This needs no VM. Failure returns SQ_ERROR without raising any message.
SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag) {
  switch (sq_type(*o)) {
    case OT_INSTANCE: *typetag = _instance(*o)->_class->_typetag; return SQ_OK;
    case OT_USERDATA: *typetag = _userdata(*o)->_typetag; return SQ_OK;
    case OT_CLASS: *typetag = _class(*o)->_typetag; return SQ_OK;
    default: return SQ_ERROR;
  }
}
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
  if (SQ_FAILED(sq_getobjtypetag(&STK(idx), typetag))) return SQ_ERROR;
  return SQ_OK;
}
// For types without a hook slot the call does nothing.
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
  SQObjectPtr& o = STK(idx);
  switch (sq_type(o)) {
    case OT_USERDATA: _userdata(o)->_hook = hook; break;
    case OT_INSTANCE: _instance(o)->_hook = hook; break;
    case OT_CLASS: _class(o)->_hook = hook; break;
    default: break;
  }
}
// The result is nullptr both for unsupported types and when no hook was set.
SQRELEASEHOOK sq_getreleasehook(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = STK(idx);
  switch (sq_type(o)) {
    case OT_USERDATA: return _userdata(o)->_hook;
    case OT_INSTANCE: return _instance(o)->_hook;
    case OT_CLASS: return _class(o)->_hook;
    default: return nullptr;
  }
}
// minsize is raised to at least 1. The buffer comes from the shared state, so every VM of that
// state draws on the same scratch area.
SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) { return v->_sharedState->scratch(minsize < 1 ? 1 : minsize); }

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQInteger* nparams, SQInteger* nfreevars) {
  SQObjectPtr& o = STK(idx);
  if (sq_type(o) == OT_CLOSURE) {
    *nparams = _closure(o)->_proto->_nparams;
    *nfreevars = _closure(o)->_nouters;
    return SQ_OK;
  }
  if (sq_type(o) == OT_NATIVECLOSURE) {
    *nparams = _nativeclosure(o)->_nparamscheck;
    *nfreevars = _nativeclosure(o)->_nouters;
    return SQ_OK;
  }
  return api_error(v, "the object is not a closure");
}
SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  // The prototype's name is pushed as it is, whatever its type.
  if (sq_type(o) == OT_CLOSURE) { v->push(_closure(o)->_proto->_name); return SQ_OK; }
  if (sq_type(o) == OT_NATIVECLOSURE) { v->push(_nativeclosure(o)->_name); return SQ_OK; }
  return api_error(v, "the target is not a closure");
}
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_NATIVECLOSURE, "the object is not a nativeclosure");
  // The name string is created from the C string and replaces the previous name.
  _nativeclosure(o)->_name = SQString::create(v->_sharedState, name);
  return SQ_OK;
}
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_INSTANCE, "the object is not a class instance");
  // Only the raw pointer is stored; the instance takes no ownership of it.
  _instance(o)->_userpointer = p;
  return SQ_OK;
}
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag) {
  SQObjectPtr& o = STK(idx);
  if (sq_type(o) != OT_INSTANCE) return api_error(v, "the object is not a class instance");
  SQInstance* inst = _instance(o);
  // With a typetag, the search walks from the instance's class through _base and succeeds if any
  // class on the way carries that tag. For example, if B extends A and only A is tagged T, an
  // instance of B asked for T fails at B, matches at A, and returns the pointer. A null typetag
  // skips the check.
  if (typetag) {
    SQClass* c = inst->_class;
    while (c && c->_typetag != typetag) c = c->_base;
    if (!c) return api_error(v, "invalid type tag");
  }
  *p = inst->_userpointer;
  return SQ_OK;
}
SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_CLASS, "the object is not a class");
  // A locked class cannot change size. _udsize is also what sq_getsize reports for the class and
  // its instances.
  if (_class(o)->_locked) return api_error(v, "the class is locked");
  if (udsize < 0) return api_error(v, "invalid size");
  _class(o)->_udsize = udsize;
  return SQ_OK;
}
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
  SQClass* base = nullptr;
  if (hasbase) {
    // The base is read from the top of the stack but popped only after createClass succeeds. If
    // creation fails, the base stays on the stack.
    SQObjectPtr& b = STK(-1);
    if (sq_type(b) != OT_CLASS) return api_error(v, "invalid base type");
    base = _class(b);
  }
  SQObjectPtr res, attrs;
  if (!v->createClass(base, attrs, res)) return SQ_ERROR;
  if (hasbase) v->pop();
  v->push(res);
  return SQ_OK;
}
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = STK(idx);
  CHECK_TYPE(o, OT_CLASS, "the object is not a class");
  // The new instance is pushed and the class stays at idx.
  v->push(SQObjectPtr(_class(o)->createInstance()));
  return SQ_OK;
}
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  CHECK_TYPE(o, OT_CLASS, "the object is not a class");
  // The key is expected at -2 and the value at -1. A null key replaces the class-level attributes;
  // any other key addresses that member's attributes.
  SQObjectPtr key = STK(-2), val = STK(-1), old;
  if (sq_type(key) == OT_NULL) {
    old = _class(o)->_attributes;
    _class(o)->_attributes = val;
  } else {
    // The key must name an existing member. On failure nothing is popped.
    if (!_class(o)->getAttributes(key, old)) return api_error(v, "wrong index");
    _class(o)->setAttributes(key, val);
  }
  // Both key and value are replaced by the previous attributes, so the stack shrinks by one.
  v->pop(2);
  v->push(old);
  return SQ_OK;
}
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  CHECK_TYPE(o, OT_CLASS, "the object is not a class");
  SQObjectPtr key = STK(-1), res;
  // The key on top is replaced by the attributes: the class-level ones for a null key, otherwise
  // the member's.
  if (sq_type(key) == OT_NULL) res = _class(o)->_attributes;
  else if (!_class(o)->getAttributes(key, res)) return api_error(v, "wrong index");
  v->pop();
  v->push(res);
  return SQ_OK;
}
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  CHECK_TYPE(o, OT_INSTANCE, "the object is not a class instance");
  v->push(SQObjectPtr(_instance(o)->_class));
  return SQ_OK;
}
void sq_weakref(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  // Values that are not reference counted, such as integers, floats, bools and null, are pushed as
  // they are instead of as a weak reference.
  if (!is_rc(o)) { v->push(o); return; }
  v->push(SQObjectPtr(_refcounted(o)->getWeakRef(sq_type(o))));
}
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t) {
  // A dummy object of type t with a zeroed payload is enough for getDefaultDelegate to select the
  // delegate by type.
  SQObject o; o._type = t; o._unVal.raw = 0;
  SQObjectPtr d;
  if (!v->getDefaultDelegate(o, d)) return api_error(v, "the type doesn't have a default delegate");
  v->push(d);
  return SQ_OK;
}
SQRESULT sq_getmemberhandle(HSQUIRRELVM v, SQInteger idx, HSQMEMBERHANDLE* handle) {
  SQObjectPtr o = STK(idx);
  CHECK_TYPE(o, OT_CLASS, "the object is not a class");
  SQObjectPtr key = STK(-1);
  SQTableNode* n = _class(o)->_members->findNode(key);
  if (!n) return api_error(v, "wrong index");
  // _static is set when the member is a method, and handle_slot then looks in _methods. Handles
  // for all other members index the field or value storage.
  handle->_static = member_kind(n->val) == MEMBER_METHOD ? SQTrue : SQFalse;
  handle->_index = member_index(n->val);
  v->pop();
  return SQ_OK;
}
// This turns a handle into a pointer to a slot. Methods always come from the class's _methods,
// even when reached through an instance. Other members come from the instance's _values or the
// class's _fields. An index past the end gives nullptr.
static SQObjectPtr* handle_slot(HSQUIRRELVM v, SQObjectPtr& o, const HSQMEMBERHANDLE* h) {
  if (sq_type(o) == OT_INSTANCE) {
    SQInstance* i = _instance(o);
    if (h->_static) return h->_index < (SQInteger)i->_class->_methods.size() ? &i->_class->_methods[h->_index].val : nullptr;
    return h->_index < i->_nvalues ? &i->_values[h->_index] : nullptr;
  }
  if (sq_type(o) == OT_CLASS) {
    SQClass* c = _class(o);
    if (h->_static) return h->_index < (SQInteger)c->_methods.size() ? &c->_methods[h->_index].val : nullptr;
    return h->_index < (SQInteger)c->_fields.size() ? &c->_fields[h->_index].val : nullptr;
  }
  return nullptr;
}
SQRESULT sq_getbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle) {
  SQObjectPtr o = STK(idx);
  SQObjectPtr* slot = handle_slot(v, o, handle);
  if (!slot) return api_error(v, "wrong type or handle");
  // The value is copied before push, so the pushed value does not alias the slot.
  SQObjectPtr val = *slot;
  v->push(val);
  return SQ_OK;
}
SQRESULT sq_setbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle) {
  SQObjectPtr o = STK(idx);
  SQObjectPtr* slot = handle_slot(v, o, handle);
  if (!slot) return api_error(v, "wrong type or handle");
  *slot = v->top();
  v->pop();
  return SQ_OK;
}

// ---- object manipulation ------------------------------------------------------------------
void sq_pushroottable(HSQUIRRELVM v) { v->push(v->_roottable); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->push(v->_sharedState->_registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->push(v->_sharedState->_consts); }
SQRESULT sq_setroottable(HSQUIRRELVM v) {
  SQObjectPtr o = v->top();
  // Null is accepted as well as a table.
  if (sq_type(o) != OT_TABLE && sq_type(o) != OT_NULL) return api_error(v, "invalid type");
  v->_roottable = o;
  v->pop();
  return SQ_OK;
}
SQRESULT sq_setconsttable(HSQUIRRELVM v) {
  SQObjectPtr o = v->top();
  if (sq_type(o) != OT_TABLE) return api_error(v, "invalid type, expected table");
  v->_sharedState->_consts = o;
  v->pop();
  return SQ_OK;
}
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
  SQObjectPtr self = STK(idx);
  // A failed stack-size check pops nothing. After that check, key and value are popped whether or
  // not the slot is created.
  if (sq_gettop(v) < 3) return api_error(v, "not enough params in the stack");
  SQObjectPtr key = STK(-2), val = STK(-1);
  if (sq_type(self) != OT_TABLE && sq_type(self) != OT_CLASS) { v->pop(2); return api_error(v, "invalid type"); }
  bool ok = v->newSlot(self, key, val, bstatic != 0, false);
  v->pop(2);
  return ok ? SQ_OK : SQ_ERROR;
}
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  SQObjectPtr self = STK(idx), key = STK(-1), res;
  // The key is popped before any check, so it is gone even when the call fails.
  v->pop();
  if (sq_type(self) != OT_TABLE) return api_error(v, "invalid type");
  if (!v->deleteSlot(self, key, res, false)) return SQ_ERROR;
  if (pushval) v->push(res);
  return SQ_OK;
}
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  SQObjectPtr self = STK(idx), key = STK(-1), res;
  v->pop();
  if (sq_type(self) != OT_TABLE) return api_error(v, "invalid type");
  // A missing key is not an error: res stays null, and null is pushed when pushval is set.
  if (_table(self)->get(key, res)) _table(self)->remove(key);
  if (pushval) v->push(res);
  return SQ_OK;
}
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = STK(idx), key = STK(-2), val = STK(-1);
  // Key and value are popped before validation, so a null key fails with both already consumed.
  v->pop(2);
  if (sq_type(key) == OT_NULL) return api_error(v, "null is not a valid key");
  return v->set(self, key, val, false) ? SQ_OK : SQ_ERROR;
}
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = STK(idx), key = STK(-1), res;
  v->pop();
  // On success the key is replaced by the value. On failure the key is popped and nothing is
  // pushed.
  if (v->get(self, key, res, false, true)) { v->push(res); return SQ_OK; }
  return SQ_ERROR;
}
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = STK(idx), key = STK(-1), res;
  v->pop();
  bool ok = false;
  switch (sq_type(self)) {
    // Table results pass through sq_slot_value before being pushed, as in sq_next.
    case OT_TABLE: ok = _table(self)->get(key, res); res = sq_slot_value(res); break;
    case OT_CLASS: ok = _class(self)->get(key, res); break;
    case OT_INSTANCE: ok = _instance(self)->get(key, res); break;
    case OT_ARRAY: ok = v->get(self, key, res, true, false); break;
    default: return api_error(v, "rawget works only on array/table/instance and class");
  }
  if (!ok) return api_error(v, "the index doesn't exist");
  v->push(res);
  return SQ_OK;
}
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = STK(idx), key = STK(-2), val = STK(-1);
  v->pop(2);
  if (sq_type(key) == OT_NULL) return api_error(v, "null key");
  switch (sq_type(self)) {
    // A table gets its slot directly. A class goes through classNewMember with the raw flag set.
    // An instance only accepts existing members; anything else raises an index error naming the
    // key.
    case OT_TABLE: _table(self)->newSlot(key, val); return SQ_OK;
    case OT_CLASS: { SQObjectPtr a; return v->classNewMember(_class(self), key, val, a, false, true) ? SQ_OK : SQ_ERROR; }
    case OT_INSTANCE:
      if (_instance(self)->set(key, val)) return SQ_OK;
      v->raiseIdxError(key);
      return SQ_ERROR;
    case OT_ARRAY: return v->set(self, key, val, true) ? SQ_OK : SQ_ERROR;
    default: return api_error(v, "rawset works only on array/table/class and instance");
  }
}
static SQRESULT new_member(HSQUIRRELVM v, SQInteger idx, SQBool bstatic, bool raw) {
  SQObjectPtr self = STK(idx);
  CHECK_TYPE(self, OT_CLASS, "new member only works with classes");
  // The stack holds key at -3, value at -2 and attributes at -1. All three are popped before
  // classNewMember runs, so they are consumed even if it fails.
  SQObjectPtr key = STK(-3), val = STK(-2), attrs = STK(-1);
  v->pop(3);
  return v->classNewMember(_class(self), key, val, attrs, bstatic != 0, raw) ? SQ_OK : SQ_ERROR;
}
SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) { return new_member(v, idx, bstatic, false); }
SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) { return new_member(v, idx, bstatic, true); }

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr a = STK(idx);
  CHECK_TYPE(a, OT_ARRAY, "the object is not an array");
  // The top value is appended and then popped.
  _array(a)->_values.push_back(v->top());
  v->pop();
  return SQ_OK;
}
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  SQObjectPtr a = STK(idx);
  CHECK_TYPE(a, OT_ARRAY, "the object is not an array");
  SQArray* arr = _array(a);
  // An empty array is an error. The removed value is pushed only when pushval is set.
  if (arr->_values.empty()) return api_error(v, "empty array");
  SQObjectPtr val = arr->_values.back();
  arr->_values.pop_back();
  if (pushval) v->push(val);
  return SQ_OK;
}
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize) {
  SQObjectPtr a = STK(idx);
  CHECK_TYPE(a, OT_ARRAY, "the object is not an array");
  if (newsize < 0) return api_error(v, "negative size");
  // When the array grows, the new slots are default-constructed SQObjectPtr values, which are null
  // as elsewhere in this file.
  _array(a)->_values.resize((SQUnsignedInteger)newsize);
  return SQ_OK;
}
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr a = STK(idx);
  CHECK_TYPE(a, OT_ARRAY, "the object is not an array");
  SQArray* arr = _array(a);
  SQInteger n = arr->size();
  // Pairs i and n-1-i are swapped while i is below n/2. For example, with n=5, (0,4) and (1,3)
  // swap and index 2 stays; an empty or one-element array is left unchanged.
  for (SQInteger i = 0; i < n / 2; i++) {
    SQObjectPtr t = std::move(arr->_values[i]);
    arr->_values[i] = std::move(arr->_values[n - 1 - i]);
    arr->_values[n - 1 - i] = std::move(t);
  }
  return SQ_OK;
}
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx) {
  SQObjectPtr a = STK(idx);
  CHECK_TYPE(a, OT_ARRAY, "the object is not an array");
  // Valid positions run from 0 to size-1.
  if (itemidx < 0 || itemidx >= _array(a)->size()) return api_error(v, "index out of range");
  _array(a)->_values.remove((SQUnsignedInteger)itemidx);
  return SQ_OK;
}
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos) {
  SQObjectPtr a = STK(idx);
  CHECK_TYPE(a, OT_ARRAY, "the object is not an array");
  // destpos may equal size, which appends. For example, with size 3, positions 0 to 3 are allowed.
  if (destpos < 0 || destpos > _array(a)->size()) return api_error(v, "index out of range");
  _array(a)->_values.insert((SQUnsignedInteger)destpos, v->top());
  v->pop();
  return SQ_OK;
}
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = STK(idx), mt = STK(-1);
  if (sq_type(self) != OT_TABLE && sq_type(self) != OT_USERDATA) return api_error(v, "wrong type");
  // A null delegate removes the current one. If setDelegate refuses a cycle, the delegate stays on
  // top of the stack.
  if (sq_type(mt) != OT_TABLE && sq_type(mt) != OT_NULL) return api_error(v, "invalid delegate");
  if (!((SQDelegable*)_refcounted(self))->setDelegate(sq_type(mt) == OT_TABLE ? _table(mt) : nullptr))
    return api_error(v, "delegate cycle");
  v->pop();
  return SQ_OK;
}
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = STK(idx);
  if (sq_type(self) != OT_TABLE && sq_type(self) != OT_USERDATA) return api_error(v, "wrong type");
  SQTable* d = ((SQDelegable*)_refcounted(self))->_delegate;
  if (d) v->push(SQObjectPtr(d)); else v->pushNull();
  return SQ_OK;
}
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx), res;
  if (!v->clone(o, res)) return SQ_ERROR;
  v->push(res);
  return SQ_OK;
}
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
  SQObjectPtr o = STK(idx);
  SQObjectPtr val = v->top();
  if (sq_type(o) == OT_CLOSURE) {
    SQClosure* c = _closure(o);
    if ((SQInteger)nval >= c->_nouters) return api_error(v, "invalid free var index");
    // For a script closure the value is written through the outer's ref(), so code sharing that
    // outer sees the new value. A native closure's slot is written directly. The value is popped
    // only on success.
    c->_outers[nval]->ref() = val;
  } else if (sq_type(o) == OT_NATIVECLOSURE) {
    SQNativeClosure* c = _nativeclosure(o);
    if ((SQInteger)nval >= c->_nouters) return api_error(v, "invalid free var index");
    c->_outers[nval] = val;
  } else return api_error(v, "invalid type");
  v->pop();
  return SQ_OK;
}
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
  SQObjectPtr o = STK(idx);
  if (sq_type(o) == OT_CLOSURE) {
    SQClosure* c = _closure(o);
    // An out-of-range index returns nullptr and pushes nothing.
    if ((SQInteger)nval >= c->_nouters) return nullptr;
    SQObjectPtr val = c->_outers[nval]->ref();
    v->push(val);
    // The name comes from the prototype's outer info. Native closures have no names and return
    // "@NATIVE" instead.
    return _string(c->_proto->_outers[nval].name)->_val;
  }
  if (sq_type(o) == OT_NATIVECLOSURE) {
    SQNativeClosure* c = _nativeclosure(o);
    if ((SQInteger)nval >= c->_nouters) return nullptr;
    SQObjectPtr val = c->_outers[nval];
    v->push(val);
    return "@NATIVE";
  }
  return nullptr;
}
// The stack must hold an iterator on top, null to start. Each success overwrites that iterator in
// place and pushes a key and a value, two values in all. The end of iteration returns SQ_ERROR and
// pushes nothing. A typical loop pushes null, calls this while it succeeds, and pops 2 after each
// step.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx), iter = STK(-1), key, val;
  bool done = false;
  switch (sq_type(o)) {
    case OT_TABLE: {
      // The table iterator is an integer position, and a non-integer (the initial null) starts at
      // 0. A negative result from next means no more entries.
      SQInteger i = sq_type(iter) == OT_INTEGER ? _integer(iter) : 0;
      SQInteger n = _table(o)->next(i, key, val);
      if (n < 0) return SQ_ERROR;
      val = sq_slot_value(val);
      STK(-1) = SQObjectPtr(n);
      break;
    }
    case OT_ARRAY: {
      SQInteger i = sq_type(iter) == OT_INTEGER ? _integer(iter) : 0;
      // The array iterator is the next index. For example, a null iterator yields key 0 and stores
      // 1.
      if (i >= _array(o)->size()) return SQ_ERROR;
      key = SQObjectPtr(i);
      val = sq_slot_value(_array(o)->_values[i]);
      STK(-1) = SQObjectPtr(i + 1);
      break;
    }
    // A generator is resumed once per step. The key is a counter kept in the iterator, not
    // anything the generator produces. A generator that is dead before or after the resume ends
    // the iteration.
    case OT_GENERATOR: {
      SQGenerator* g = _generator(o);
      if (g->_state == GEN_DEAD) return SQ_ERROR;
      v->push(o);
      // The generator is pushed as the resume target, the yielded value ends up on top, and it is
      // popped into val.
      if (!v->resumeGenerator(g, v->_top - 1)) return SQ_ERROR;
      val = v->top();
      v->pop();
      if (g->_state == GEN_DEAD) return SQ_ERROR;
      SQInteger i = sq_type(iter) == OT_INTEGER ? _integer(iter) : 0;
      key = SQObjectPtr(i);
      STK(-1) = SQObjectPtr(i + 1);
      break;
    }
    default: {
      // Any other type goes to the VM's iterate, which updates iter in place.
      if (!v->iterate(o, iter, key, val, done)) return SQ_ERROR;
      if (done) return SQ_ERROR;
      STK(-1) = iter;
      break;
    }
  }
  v->push(key);
  v->push(val);
  return SQ_OK;
}
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  CHECK_TYPE(o, OT_WEAKREF, "the object must be a weakref");
  v->push(_weakref(o)->_obj);
  return SQ_OK;
}
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = STK(idx);
  switch (sq_type(o)) {
    case OT_TABLE: _table(o)->clear(); return SQ_OK;
    // An array is cleared by resizing it to zero elements.
    case OT_ARRAY: _array(o)->_values.resize(0); return SQ_OK;
    default: return api_error(v, "clear only works on table and array");
  }
}

// ---- calls --------------------------------------------------------------------------------
// An allocation that fails outside the interpreter (which reports its own) is an error of
// the call, not an exception for the embedding program.
static bool call_reporting_memory(HSQUIRRELVM v, const SQObjectPtr& callee, SQInteger params, SQInteger base, SQObjectPtr& res, bool raiseerror) {
  try {
    return v->call(callee, params, base, res, raiseerror);
  } catch (const std::bad_alloc&) {
    // The top is reset to base+params, dropping whatever the failed call left above its arguments,
    // so sq_call's pop(params) then removes exactly the arguments.
    v->setTop(base + params);
    v->raiseErrorObj(v->_sharedState->_outOfMemory);
    // The error handler runs only when raiseerror is set.
    if (raiseerror) v->callErrorHandler(v->_lasterror);
    return false;
  }
}

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
  SQObjectPtr res;
  // The callee sits just below the params arguments, and those arguments include 'this'. For
  // example, with a stack of [f, this, a] and params 2, base points at 'this' and the callee is f.
  // Afterwards f stays, 'this' and a are popped, and the result is pushed if retval is set.
  SQInteger base = v->_top - params;
  SQObjectPtr callee = v->_stack[base - 1];
  if (call_reporting_memory(v, callee, params, base, res, raiseerror != 0)) {
    // When the call suspended the VM, the stack is left exactly as it is: no arguments are popped
    // and no result is pushed.
    if (v->_state == SQ_VMSTATE_SUSPENDED) return SQ_OK;
    v->pop(params);
    if (retval) v->push(res);
    return SQ_OK;
  }
  v->pop(params);
  return SQ_ERROR;
}
SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror) {
  SQObjectPtr g = v->top();
  if (sq_type(g) != OT_GENERATOR) return api_error(v, "only generators can be resumed");
  // The generator on top is pushed again as the resume target. Its result is popped into res, the
  // original generator stays, and res is pushed only if retval is set.
  v->push(g);
  if (!v->resumeGenerator(_generator(g), v->_top - 1)) { return SQ_ERROR; }
  SQObjectPtr res = v->top();
  v->pop();
  if (retval) v->push(res);
  return SQ_OK;
}
SQRESULT sq_tailcall(HSQUIRRELVM v, SQInteger nparams) {
  // run as a regular call; the native then returns its result
  if (SQ_FAILED(sq_call(v, nparams, SQTrue, SQTrue))) return SQ_ERROR;
  // The result stays on top of the stack from sq_call, and 1 is returned for the native to return
  // as its own result.
  return 1;
}
SQRESULT sq_getcallee(HSQUIRRELVM v) {
  if (v->_calls.size() < 1) return api_error(v, "no closure in the calls stack");
  // The closure of the innermost call frame is pushed.
  v->push(v->_calls.back()._closure);
  return SQ_OK;
}
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
  // This only records err as the last error and clears _errorHandled. The returned SQ_ERROR is
  // meant to be returned straight from the native.
  v->_lasterror = SQString::create(v->_sharedState, err);
  v->_errorHandled = false;
  return SQ_ERROR;
}
SQRESULT sq_throwobject(HSQUIRRELVM v) {
  // Any value on top can be thrown, and it is popped.
  v->_lasterror = v->top();
  v->_errorHandled = false;
  v->pop();
  return SQ_ERROR;
}
void sq_reseterror(HSQUIRRELVM v) { v->_lasterror.Null(); }
void sq_getlasterror(HSQUIRRELVM v) { v->push(v->_lasterror); }

// ---- raw objects --------------------------------------------------------------------------
SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) { *po = STK(idx); return SQ_OK; }
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { v->push(obj); }
// Counts are kept in the shared state's _refsTable, keyed by the object, and values that are not
// reference counted are ignored. For example, two addrefs store 2. The first release leaves 1 and
// returns SQFalse; the second removes the entry and returns SQTrue.
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!is_rc(*po)) return;
  SQTable* refs = _table(v->_sharedState->_refsTable);
  SQObjectPtr count;
  SQInteger n = refs->get(*po, count) ? _integer(count) : 0;
  refs->newSlot(*po, SQObjectPtr(n + 1));
}
// SQTrue means this table no longer counts the object, including when it was never tracked or is
// not reference counted.
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!is_rc(*po)) return SQTrue;
  SQTable* refs = _table(v->_sharedState->_refsTable);
  SQObjectPtr count;
  if (!refs->get(*po, count)) return SQTrue;
  SQInteger n = _integer(count) - 1;
  if (n <= 0) { refs->remove(*po); return SQTrue; }
  refs->newSlot(*po, SQObjectPtr(n));
  return SQFalse;
}
// An untracked or non-reference-counted object reports 0.
SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!is_rc(*po)) return 0;
  SQObjectPtr count;
  return _table(v->_sharedState->_refsTable)->get(*po, count) ? (SQUnsignedInteger)_integer(count) : 0;
}
// The handle is set to null without releasing anything it held.
void sq_resetobject(HSQOBJECT* po) { po->_type = OT_NULL; po->_unVal.raw = 0; }
// These conversions need no VM and return null or 0 for types they do not handle.
const SQChar* sq_objtostring(const HSQOBJECT* o) { return sq_type(*o) == OT_STRING ? _string(*o)->_val : nullptr; }
SQBool sq_objtobool(const HSQOBJECT* o) { return sq_isfalse(*o) ? SQFalse : SQTrue; }
SQInteger sq_objtointeger(const HSQOBJECT* o) { return sq_isnumeric(*o) ? tointeger(*o) : 0; }
SQFloat sq_objtofloat(const HSQOBJECT* o) { return sq_isnumeric(*o) ? tofloat(*o) : 0; }
SQUserPointer sq_objtouserpointer(const HSQOBJECT* o) { return sq_type(*o) == OT_USERPOINTER ? _userpointer(*o) : nullptr; }

// ---- gc -----------------------------------------------------------------------------------
SQInteger sq_collectgarbage(HSQUIRRELVM v) { return sq_collect_cycles(v->_sharedState, false); }
// The list is cleared, the collector runs with resurrection enabled, and the unreachable objects
// are copied into a new array that is pushed. Null is pushed if there are none. The list is
// cleared again so that only the pushed array holds the objects.
SQRESULT sq_resurrectunreachable(HSQUIRRELVM v) {
  SQSharedState* ss = v->_sharedState;
  ss->_unreachable.resize(0);
  sq_collect_cycles(ss, true);
  if (ss->_unreachable.empty()) { v->pushNull(); return SQ_OK; }
  SQArray* a = SQArray::create(ss, 0);
  for (SQUnsignedInteger i = 0; i < ss->_unreachable.size(); i++) a->_values.push_back(ss->_unreachable[i]);
  ss->_unreachable.resize(0);
  v->push(SQObjectPtr(a));
  return SQ_OK;
}

// Both serialization entry points always fail with this error.
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC, SQUserPointer) { return api_error(v, "bytecode serialization is not supported"); }
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC, SQUserPointer) { return api_error(v, "bytecode serialization is not supported"); }

// ---- debug --------------------------------------------------------------------------------
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
  SQInteger n = (SQInteger)v->_calls.size();
  // Level 0 is the innermost call and higher levels count outward. An out-of-range level returns
  // SQ_ERROR without raising a message.
  if (level < 0 || level >= n) return SQ_ERROR;
  SQCallInfo& ci = v->_calls[n - 1 - level];
  // These defaults stay for native frames: "unknown" unless the native has a name, source
  // "NATIVE", and line -1.
  si->funcname = "unknown";
  si->source = "NATIVE";
  si->line = -1;
  if (sq_type(ci._closure) == OT_CLOSURE) {
    SQFunctionProto* p = _closure(ci._closure)->_proto;
    if (sq_type(p->_name) == OT_STRING) si->funcname = _string(p->_name)->_val;
    if (sq_type(p->_sourcename) == OT_STRING) si->source = _string(p->_sourcename)->_val;
    // _ip is one past the instruction being run, so one is subtracted, a null _ip maps to 0, and a
    // negative result is clamped to 0. For example, _ip at _vals+5 gives pc 4.
    SQInteger pc = ci._ip ? (SQInteger)(ci._ip - p->_code._vals) - 1 : 0;
    si->line = p->lineAt(pc < 0 ? 0 : pc);
  } else if (sq_type(ci._closure) == OT_NATIVECLOSURE) {
    SQNativeClosure* nc = _nativeclosure(ci._closure);
    if (sq_type(nc->_name) == OT_STRING) si->funcname = _string(nc->_name)->_val;
  }
  return SQ_OK;
}
SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi) {
  SQInteger n = (SQInteger)v->_calls.size();
  if (level < 0 || level >= n) return api_error(v, "the level is out of range");
  SQCallInfo& ci = v->_calls[n - 1 - level];
  // Only script closures are accepted. The line reported is where the function was defined, not
  // the line currently running.
  if (sq_type(ci._closure) != OT_CLOSURE) return api_error(v, "the object is not a closure");
  SQFunctionProto* p = _closure(ci._closure)->_proto;
  fi->funcid = p;
  fi->name = sq_type(p->_name) == OT_STRING ? _string(p->_name)->_val : "unknown";
  fi->source = sq_type(p->_sourcename) == OT_STRING ? _string(p->_sourcename)->_val : "unknown";
  fi->line = p->_lineDefined;
  return SQ_OK;
}
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
  SQInteger n = (SQInteger)v->_calls.size();
  if ((SQInteger)level >= n) return nullptr;
  SQCallInfo& ci = v->_calls[n - 1 - (SQInteger)level];
  if (sq_type(ci._closure) != OT_CLOSURE) return nullptr;
  SQFunctionProto* p = _closure(ci._closure)->_proto;
  // pc is derived from _ip the same way as in sq_stackinfos.
  SQInteger pc = ci._ip ? (SQInteger)(ci._ip - p->_code._vals) - 1 : 0;
  // locals alive at pc, in declaration order
  SQUnsignedInteger k = 0;
  for (SQUnsignedInteger i = 0; i < p->_locals.size(); i++) {
    SQLocalVarInfo& lv = p->_locals[i];
    // idx counts only the locals live at pc, in declaration order. For example, with locals a
    // (0..10), b (3..4) and c (5..20) at pc 6, a is index 0 and c is index 1, while b is skipped.
    // startPc <= pc+1 also admits a local whose scope begins at the next instruction.
    if (lv.startPc <= pc + 1 && lv.endPc >= pc) {
      if (k == idx) {
        // The value is read from the frame's base plus the local's slot position and pushed, and
        // the local's name is returned.
        SQObjectPtr val = v->_stack[ci._base + lv.pos];
        v->push(val);
        return _string(lv.name)->_val;
      }
      k++;
    }
  }
  return nullptr;
}
void sq_setdebughook(HSQUIRRELVM v) {
  SQObjectPtr o = v->top();
  // Closures, native closures or null are accepted. Any other type is ignored but still popped.
  if (sq_type(o) == OT_CLOSURE || sq_type(o) == OT_NATIVECLOSURE || sq_type(o) == OT_NULL) v->setDebugHooks(o, nullptr);
  v->pop();
}
// A null object is passed as the script hook alongside the native hook.
void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook) { v->setDebugHooks(SQObjectPtr(), hook); }
