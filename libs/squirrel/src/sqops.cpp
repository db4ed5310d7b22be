// Generic object operations of the VM: get, set, new slot, delete, arithmetic, comparison,
// conversion to string, typeof, clone and iteration, with their metamethods.
#include "sqvm.h"
#include <stdio.h>
#include <string.h>
#include <math.h>

// ---- object operations ----------------------------------------------------------------------
bool SQVM::getDefaultDelegate(const SQObject& self, SQObjectPtr& out) {
  // Each built-in type maps to one delegate table of the shared state: integers, floats and bools
  // share one, as do script and native closures; userdata, null and any type not listed return
  // false, so get() skips its default-delegate step for them.
  SQSharedState* ss = _sharedState;
  switch (sq_type(self)) {
    case OT_TABLE: out = ss->_tableDelegate; return true;
    case OT_ARRAY: out = ss->_arrayDelegate; return true;
    case OT_STRING: out = ss->_stringDelegate; return true;
    case OT_INTEGER: case OT_FLOAT: case OT_BOOL: out = ss->_numberDelegate; return true;
    case OT_CLOSURE: case OT_NATIVECLOSURE: out = ss->_closureDelegate; return true;
    case OT_GENERATOR: out = ss->_generatorDelegate; return true;
    case OT_THREAD: out = ss->_threadDelegate; return true;
    case OT_CLASS: out = ss->_classDelegate; return true;
    case OT_INSTANCE: out = ss->_instanceDelegate; return true;
    case OT_WEAKREF: out = ss->_weakrefDelegate; return true;
    default: return false;
  }
}

bool SQVM::getMetaMethod(const SQObject& self, SQMetaMethod mm, SQObjectPtr& out) {
  // Instances read their class's fixed metamethod array, where a null slot means none; tables and
  // userdata search their delegate chain by the state's metamethod name, nearest delegate first,
  // so an object's own slots are never taken as metamethods.
  switch (sq_type(self)) {
    case OT_INSTANCE:
      out = _instance(self)->_class->_metamethods[mm];
      return sq_type(out) != OT_NULL;
    case OT_TABLE: case OT_USERDATA: {
      // Tables and userdata both derive from SQDelegable, so one cast reaches _delegate for
      // either.
      SQTable* d = ((SQDelegable*)_refcounted(self))->_delegate;
      for (; d; d = d->_delegate)
        if (d->get(_sharedState->_metaNames[mm], out)) return true;
      return false;
    }
    default: return false;
  }
}

// A metamethod _get/_set reports a clean "not found" by throwing null.
static bool meta_not_found(SQVM* v) { return sq_type(v->_lasterror) == OT_NULL; }

// Lookup order when not raw: own slot, delegate chain, then (for a table or userdata that has a
// delegate) the table default delegate, then _get, then the type's default delegate; raw stops
// after the own slots, and throwIfMissing only decides whether a miss raises an error.
bool SQVM::get(const SQObject& self, const SQObject& key, SQObjectPtr& out, bool raw, bool throwIfMissing) {
  switch (sq_type(self)) {
    case OT_TABLE: {
      SQTable* t = _table(self);
      // A weak reference stored in a table reads as the object it points to (null once that is
      // gone).
      if (t->get(key, out)) { out = sq_slot_value(out); return true; }
      if (!raw) {
        for (SQTable* d = t->_delegate; d; d = d->_delegate) {
          if (d->get(key, out)) { out = sq_slot_value(out); return true; }
        }
      }
      break;
    }
    case OT_ARRAY:
      // Float keys are truncated, so 2.7 reads element 2; an out-of-range index returns here
      // without trying _get or delegates, while a non-numeric key breaks out and can still find a
      // method in the array default delegate.
      if (sq_isnumeric(key)) {
        SQInteger i = tointeger(key);
        SQArray* a = _array(self);
        if (i >= 0 && i < a->size()) { out = sq_slot_value(a->_values[i]); return true; }
        if (throwIfMissing) { SQObjectPtr k(i); raiseIdxError(k); return false; }
        return false;
      }
      break;
    case OT_STRING:
      if (sq_isnumeric(key)) {
        SQInteger i = tointeger(key);
        SQString* s = _string(self);
        // Negative indices count from the end: with length 5, -1 becomes 4 and -6 becomes -1,
        // which misses; the byte read is returned as a signed integer.
        if (i < 0) i += s->_len;
        if (i >= 0 && i < s->_len) { out = SQObjectPtr(sq_char_value(s->_val[i])); return true; }
        if (throwIfMissing) { SQObjectPtr k(tointeger(key)); raiseIdxError(k); return false; }
        return false;
      }
      break;
    case OT_INSTANCE:
      // A miss on an instance still goes on to its class's _get and the instance default delegate;
      // a class skips _get.
      if (_instance(self)->get(key, out)) return true;
      break;
    case OT_CLASS:
      if (_class(self)->get(key, out)) return true;
      break;
    case OT_USERDATA:
      if (!raw) {
        // A userdata has no slots of its own: only its delegate chain is searched, and only when
        // not raw.
        for (SQTable* d = _userdata(self)->_delegate; d; d = d->_delegate)
          if (d->get(key, out)) return true;
      }
      break;
    default: break;
  }
  if (!raw) {
    // a delegate is a table: through it, a table's or userdata's lookup reaches the table
    // default delegate before any _get
    if ((sq_type(self) == OT_TABLE || sq_type(self) == OT_USERDATA) && ((SQDelegable*)_refcounted(self))->_delegate &&
        _table(_sharedState->_tableDelegate)->get(key, out))
      return true;
    // _get metamethod
    SQObjectPtr mm;
    // getMetaMethod never finds one for a class anyway; the type check skips the call early.
    if (sq_type(self) != OT_CLASS && getMetaMethod(self, MT_GET, mm)) {
      SQObject args[1] = {key};
      // On success out holds the _get result; a null _lasterror means the metamethod threw null
      // and the lookup goes on, any other error sets _metaFailed so getGlobal stops instead of
      // trying the root table.
      if (callMeta(mm, self, 1, args, out, false)) return true;
      if (!meta_not_found(this)) { _metaFailed = true; return false; }
    }
    SQObjectPtr dd;
    // Reached last, so an own slot, delegate slot or _get result with a built-in method's name
    // shadows that method.
    if (getDefaultDelegate(self, dd) && _table(dd)->get(key, out)) return true;
  }
  if (throwIfMissing) {
    // Only a value that is neither numeric nor one of the six indexable types gets the "does not
    // exist" message, with the key text capped at 200 characters; numbers and containers get
    // raiseIdxError.
    if (sq_type(self) == OT_NULL || (sq_type(self) & SQOBJECT_NUMERIC) == 0) {
      if (sq_type(self) != OT_TABLE && sq_type(self) != OT_INSTANCE && sq_type(self) != OT_CLASS &&
          sq_type(self) != OT_ARRAY && sq_type(self) != OT_STRING && sq_type(self) != OT_USERDATA) {
        SQObjectPtr ks(printable(key));
        raiseError("the index '%.200s' does not exist", _string(ks)->_val);
        return false;
      }
    }
    raiseIdxError(key);
  }
  return false;
}

bool SQVM::getGlobal(const SQObject& self, const SQObject& root, const SQObject& key, SQObjectPtr& out) {
  // Cleared first so a value left by an earlier call cannot end this lookup.
  _metaFailed = false;
  if (get(self, key, out, false, false)) return true;
  // a _get that failed with an error (not a clean "throw null") ends the lookup
  if (_metaFailed) return false;
  // The root table is tried raw first, then with its delegates and _get; a miss on both raises an
  // index error.
  if (sq_type(root) == OT_TABLE && _table(root)->get(key, out)) { out = sq_slot_value(out); return true; }
  if (sq_type(root) == OT_TABLE && get(root, key, out, false, false)) return true;
  raiseIdxError(key);
  return false;
}

bool SQVM::setGlobal(const SQObject& self, const SQObject& root, const SQObject& key, const SQObject& val) {
  // Writes only where a slot already exists: self's own slot or class member, then an existing
  // root slot; otherwise a table or instance goes through delegates and _set, and any other self
  // raises. No slot is ever created here.
  bool inThis = false;
  if (sq_type(self) == OT_TABLE) inThis = _table(self)->findNode(key) != nullptr;
  else if (sq_type(self) == OT_INSTANCE) inThis = _instance(self)->_class->_members->findNode(key) != nullptr;
  if (inThis) return set(self, key, val, false);
  if (sq_type(root) == OT_TABLE && _table(root)->findNode(key)) return set(root, key, val, false);
  if (sq_type(self) == OT_TABLE || sq_type(self) == OT_INSTANCE) {
    // through delegates and _set
    if (set(self, key, val, false)) return true;
    // set() has already raised its error.
    return false;
  }
  raiseIdxError(key);
  return false;
}

// Never creates a slot: a table writes an existing key, then an existing key of a delegate, then
// _set; a class always refuses; a miss everywhere raises an index error.
bool SQVM::set(const SQObject& self, const SQObject& key, const SQObject& val, bool raw) {
  switch (sq_type(self)) {
    case OT_TABLE: {
      if (_table(self)->set(key, val)) return true;
      if (!raw) {
        for (SQTable* d = _table(self)->_delegate; d; d = d->_delegate)
          if (d->set(key, val)) return true;
      }
      break;
    }
    case OT_ARRAY: {
      if (!sq_isnumeric(key)) { raiseError("indexing %s with %s", "array", sq_type_name(sq_type(key))); return false; }
      SQInteger i = tointeger(key);
      SQArray* a = _array(self);
      // No negative indexing here: -1 on any array raises.
      if (i < 0 || i >= a->size()) { SQObjectPtr k(i); raiseIdxError(k); return false; }
      a->_values[i] = val;
      return true;
    }
    case OT_INSTANCE:
      if (_instance(self)->set(key, val)) return true;
      break;
    case OT_CLASS:
      // members of a class change only through '<-' (before it has instances)
      raiseError("trying to set 'class'");
      return false;
    // Userdata has no slots, so only _set can take the write.
    case OT_USERDATA: break;
    default:
      raiseError("trying to set '%s'", sq_type_name(sq_type(self)));
      return false;
  }
  if (!raw) {
    SQObjectPtr mm;
    if (getMetaMethod(self, MT_SET, mm)) {
      SQObject args[2] = {key, val};
      SQObjectPtr ret;
      if (callMeta(mm, self, 2, args, ret, false)) return true;
      // A _set that threw null falls through to the index error; any other error is left as
      // raised.
      if (!meta_not_found(this)) return false;
    }
  }
  raiseIdxError(key);
  return false;
}

bool SQVM::newSlot(const SQObject& self, const SQObject& key, const SQObject& val, bool bstatic, bool raw) {
  // A null key is refused for every type, before any metamethod runs.
  if (sq_type(key) == OT_NULL) { raiseError("null cannot be used as index"); return false; }
  switch (sq_type(self)) {
    case OT_TABLE: {
      SQTable* t = _table(self);
      // _newslot runs only for a key the table lacks; an existing key is overwritten directly even
      // when _newslot exists.
      if (!raw && !t->findNode(key)) {
        SQObjectPtr mm;
        if (getMetaMethod(self, MT_NEWSLOT, mm)) {
          SQObject args[2] = {key, val};
          SQObjectPtr ret;
          return callMeta(mm, self, 2, args, ret);
        }
      }
      // Checked only on the direct path, after the _newslot decision, so a _newslot receives NaN
      // keys.
      if (sq_type(key) == OT_FLOAT && isnan(_float(key))) { raiseError("NaN cannot be used as index"); return false; }
      t->newSlot(key, val);
      return true;
    }
    case OT_CLASS: {
      // only a member declared in a class body goes through _newmember
      SQObjectPtr attrs;
      // raw is true, so _newmember is not called; attrs stays null, so no attributes are set.
      return classNewMember(_class(self), key, val, attrs, bstatic, true);
    }
    case OT_INSTANCE: {
      SQObjectPtr mm;
      // An instance takes new slots only through its class's _newslot.
      if (!getMetaMethod(self, MT_NEWSLOT, mm)) {
        raiseError("class instances do not support the new slot operator");
        return false;
      }
      SQObject args[2] = {key, val};
      SQObjectPtr ret;
      return callMeta(mm, self, 2, args, ret);
    }
    default:
      raiseError("indexing %s with %s", sq_type_name(sq_type(self)), sq_type_name(sq_type(key)));
      return false;
  }
}

bool SQVM::classNewMember(SQClass* c, const SQObject& key, const SQObject& val, const SQObject& attrs, bool bstatic, bool raw) {
  if (sq_type(key) == OT_NULL) { raiseError("null cannot be used as index"); return false; }
  // A _newmember gets key, value, attributes and the static flag as a bool, and replaces the
  // default path: the member is added only if the metamethod adds it.
  if (!raw && sq_type(c->_metamethods[MT_NEWMEMBER]) != OT_NULL) {
    SQObjectPtr fn = c->_metamethods[MT_NEWMEMBER], ret, self(c);
    SQObject args[4] = {key, val, attrs, SQObjectPtr(bstatic)};
    return callMeta(fn, self, 4, args, ret);
  }
  // once instantiated, a class takes only methods and statics (the instances' layout is fixed)
  bool isFunc = sq_type(val) == OT_CLOSURE || sq_type(val) == OT_NATIVECLOSURE;
  // After instantiation, adding a plain field such as x = 1 fails, while a function or a static
  // value is still accepted.
  if (c->_locked && !isFunc && !bstatic) {
    raiseError("trying to modify a class that has already been instantiated");
    return false;
  }
  c->newSlot(_sharedState, key, val, bstatic);
  // Attributes are set after the slot exists so they have a member to attach to.
  if (sq_type(attrs) != OT_NULL) c->setAttributes(key, attrs);
  return true;
}

bool SQVM::createClass(SQClass* base, const SQObject& attrs, SQObjectPtr& out) {
  SQClass* c = SQClass::create(_sharedState, base);
  // out holds the class's reference before _inherited runs, so it stays alive while the script
  // runs and remains set even if the call fails.
  out = SQObjectPtr(c);
  c->_attributes = attrs;
  // _inherited is read from the base class and called with the new class as 'this' and the
  // attributes as its argument.
  if (base && sq_type(base->_metamethods[MT_INHERITED]) != OT_NULL) {
    SQObjectPtr fn = base->_metamethods[MT_INHERITED], ret;
    SQObject args[1] = {attrs};
    if (!callMeta(fn, out, 1, args, ret)) return false;
  }
  return true;
}

bool SQVM::deleteSlot(const SQObject& self, const SQObject& key, SQObjectPtr& out, bool raw) {
  SQObjectType type = sq_type(self);
  if (type != OT_TABLE && type != OT_INSTANCE && type != OT_USERDATA && type != OT_CLASS) {
    raiseError("attempt to delete a slot from a %s", sq_type_name(type));
    return false;
  }
  if (!raw) {
    // a table's delegate, or an instance's class, may handle it
    SQObjectPtr mm;
    // For a class getMetaMethod always fails, so classes always reach the error below.
    if (getMetaMethod(self, MT_DELSLOT, mm)) {
      SQObject args[1] = {key};
      return callMeta(mm, self, 1, args, out);
    }
  }
  if (type == OT_INSTANCE || type == OT_CLASS) { raiseError("cannot delete a slot from %s", sq_type_name(type)); return false; }
  // A userdata without _delslot has nothing to delete from.
  if (type != OT_TABLE) { raiseIdxError(key); return false; }
  SQTable* t = _table(self);
  // Reading first returns the removed value through out (as stored, weak references not resolved)
  // and turns a missing key into an index error.
  if (!t->get(key, out)) { raiseIdxError(key); return false; }
  t->remove(key);
  return true;
}

bool SQVM::exists(const SQObject& self, const SQObject& key, bool& res) {
  SQObjectPtr tmp;
  switch (sq_type(self)) {
    case OT_TABLE: case OT_INSTANCE: case OT_CLASS: case OT_ARRAY: case OT_STRING: case OT_USERDATA:
      // the object's own slots: no delegate, no _get
      res = get(self, key, tmp, true, false);
      return true;
    default:
      // Values that cannot hold keys report false rather than raising; the function itself never
      // fails.
      res = false;
      return true;
  }
}

static SQInteger int_shift(int op, SQInteger a, SQInteger b) {
  // The count is masked to 0..63: shifting by 64 acts like 0 and by -1 like 63. 'L' shifts the
  // unsigned bits, so bits past the top are dropped; 'U' shifts unsigned, so zeros come in from
  // the top.
  SQUnsignedInteger s = (SQUnsignedInteger)b & 63;
  switch (op) {
    case 'L': return (SQInteger)((SQUnsignedInteger)a << s);
    case 'R': return a >> s;
    default: return (SQInteger)((SQUnsignedInteger)a >> s);
  }
}

// Operators are coded as single characters ('L', 'R', 'U' for the shifts). Order: integer pair,
// any numeric pair as floats, string concatenation for '+', the left operand's metamethod, then an
// error.
bool SQVM::arith(int op, const SQObject& a, const SQObject& b, SQObjectPtr& out) {
  SQObjectType ta = sq_type(a), tb = sq_type(b);
  if (ta == OT_INTEGER && tb == OT_INTEGER) {
    SQInteger x = _integer(a), y = _integer(b);
    switch (op) {
      // Done on unsigned values so results wrap around instead of overflowing.
      case '+': out.setInt((SQInteger)((SQUnsignedInteger)x + (SQUnsignedInteger)y)); return true;
      case '-': out.setInt((SQInteger)((SQUnsignedInteger)x - (SQUnsignedInteger)y)); return true;
      case '*': out.setInt((SQInteger)((SQUnsignedInteger)x * (SQUnsignedInteger)y)); return true;
      case '/':
        if (y == 0) { raiseError("division by zero"); return false; }
        // x / -1 is computed as an unsigned negation, so the minimum integer divided by -1 gives
        // itself; x % -1 is always 0.
        if (y == -1) { out.setInt((SQInteger)(0 - (SQUnsignedInteger)x)); return true; }
        out.setInt(x / y); return true;
      case '%':
        if (y == 0) { raiseError("modulo by zero"); return false; }
        if (y == -1) { out.setInt(0); return true; }
        // Truncating C++ division: -7 / 2 is -3 and -7 % 2 is -1, the remainder taking the
        // dividend's sign.
        out.setInt(x % y); return true;
      case '&': out.setInt(x & y); return true;
      case '|': out.setInt(x | y); return true;
      case '^': out.setInt(x ^ y); return true;
      case 'L': case 'R': case 'U': out.setInt(int_shift(op, x, y)); return true;
    }
  }
  if ((ta & SQOBJECT_NUMERIC) && (tb & SQOBJECT_NUMERIC)) {
    // Once either operand is a float, bitwise operators are errors.
    if (op == '&' || op == '|' || op == '^' || op == 'L' || op == 'R' || op == 'U') {
      raiseError("bitwise op between '%s' and '%s'", sq_type_name(ta), sq_type_name(tb));
      return false;
    }
    SQFloat x = tofloat(a), y = tofloat(b);
    switch (op) {
      case '+': out.setFloat(x + y); return true;
      case '-': out.setFloat(x - y); return true;
      case '*': out.setFloat(x * y); return true;
      // A float divisor of zero is not checked: the result is infinity or NaN.
      case '/': out.setFloat(x / y); return true;
      // fmodf keeps the dividend's sign: fmodf(-7, 2) is -1.
      case '%': out.setFloat(fmodf(x, y)); return true;
    }
  }
  // Checked before metamethods, so 1 + "a" gives "1a" and a table's _add is not used when the
  // other operand is a string.
  if (op == '+' && (ta == OT_STRING || tb == OT_STRING)) return concat(a, b, out);
  SQMetaMethod mm;
  switch (op) {
    case '+': mm = MT_ADD; break;
    case '-': mm = MT_SUB; break;
    case '*': mm = MT_MUL; break;
    case '/': mm = MT_DIV; break;
    case '%': mm = MT_MODULO; break;
    default: mm = MT_LAST;
  }
  if (mm != MT_LAST) {
    SQObjectPtr fn;
    // Only the left operand's metamethod is tried: 1 + inst fails even when inst's class defines
    // _add; bitwise operators never reach a metamethod.
    if (getMetaMethod(a, mm, fn)) {
      SQObject args[1] = {b};
      return callMeta(fn, a, 1, args, out);
    }
  }
  if (op == '&' || op == '|' || op == '^' || op == 'L' || op == 'R' || op == 'U')
    raiseError("bitwise op between '%s' and '%s'", sq_type_name(ta), sq_type_name(tb));
  else
    raiseError("arith op %c on between '%s' and '%s'", op, sq_type_name(ta), sq_type_name(tb));
  return false;
}

bool SQVM::unaryMinus(const SQObject& a, SQObjectPtr& out) {
  switch (sq_type(a)) {
    // Negated unsigned, so the minimum integer negates to itself.
    case OT_INTEGER: out.setInt((SQInteger)(0 - (SQUnsignedInteger)_integer(a))); return true;
    case OT_FLOAT: out.setFloat(-_float(a)); return true;
    default: {
      SQObjectPtr fn;
      if (getMetaMethod(a, MT_UNM, fn)) return callMeta(fn, a, 0, nullptr, out);
      raiseError("attempt to negate a %s", sq_type_name(sq_type(a)));
      return false;
    }
  }
}

bool SQVM::isEqual(const SQObject& a, const SQObject& b) {
  // Same type: floats by value (NaN never equal, 0.0 equals -0.0), bools by truth, nulls always
  // equal, everything else by its raw word, which for objects is identity.
  if (sq_type(a) == sq_type(b)) {
    if (sq_type(a) == OT_FLOAT) return _float(a) == _float(b);
    if (sq_type(a) == OT_BOOL) return (_integer(a) != 0) == (_integer(b) != 0);
    if (sq_type(a) == OT_NULL) return true;
    return _rawval(a) == _rawval(b);
  }
  // Mixed integer and float compare as floats: 1 == 1.0 is true.
  if (sq_isnumeric(a) && sq_isnumeric(b)) return tofloat(a) == tofloat(b);
  return false;
}
bool sq_is_equal(const SQObject& a, const SQObject& b) {
  // Like isEqual except that bools compare by raw word rather than by truth.
  if (sq_type(a) == sq_type(b)) return sq_type(a) == OT_FLOAT ? _float(a) == _float(b) : sq_type(a) == OT_NULL || _rawval(a) == _rawval(b);
  if (sq_isnumeric(a) && sq_isnumeric(b)) return tofloat(a) == tofloat(b);
  return false;
}

// How a value appears in a comparison error: strings and numbers by value, the rest by type.
static SQObjectPtr compare_operand_text(SQSharedState* ss, const SQObject& o) {
  // Strings appear as they are, numbers as text, any other value only by its type name.
  if (sq_type(o) == OT_STRING) return o;
  if (sq_isnumeric(o)) return SQObjectPtr(sq_format_number(ss, o));
  return SQObjectPtr(SQString::create(ss, sq_type_name(sq_type(o))));
}

// res is -1, 0 or 1 for built-in orders; strings compare bytewise with strcmp, false sorts before
// true, and a NaN operand yields 0 against anything.
bool SQVM::compare(const SQObject& a, const SQObject& b, SQInteger& res) {
  SQObjectType ta = sq_type(a), tb = sq_type(b);
  if (ta == tb) {
    switch (ta) {
      case OT_INTEGER: res = _integer(a) < _integer(b) ? -1 : _integer(a) > _integer(b) ? 1 : 0; return true;
      case OT_FLOAT: res = _float(a) < _float(b) ? -1 : _float(a) > _float(b) ? 1 : 0; return true;
      case OT_STRING: { int c = strcmp(_string(a)->_val, _string(b)->_val); res = c < 0 ? -1 : c > 0 ? 1 : 0; return true; }
      case OT_BOOL: res = (_integer(a) != 0) - (_integer(b) != 0); return true;
      case OT_NULL: res = 0; return true;
      default: break;
    }
  } else if (sq_isnumeric(a) && sq_isnumeric(b)) {
    SQFloat x = tofloat(a), y = tofloat(b);
    res = x < y ? -1 : x > y ? 1 : 0;
    return true;
  }
  // _cmp orders two values of its own type only
  if (ta == tb && (ta == OT_TABLE || ta == OT_INSTANCE || ta == OT_USERDATA)) {
    SQObjectPtr fn;
    if (getMetaMethod(a, MT_CMP, fn)) {
      SQObjectPtr r;
      SQObject args[1] = {b};
      if (!callMeta(fn, a, 1, args, r)) return false;
      // The _cmp result is truncated, not clamped: 0.5 gives 0 and 7 stays 7.
      if (!sq_isnumeric(r)) { raiseError("_cmp must return an integer"); return false; }
      res = tointeger(r);
      return true;
    }
  }
  // objects of one type without an order of their own compare by identity; null comes
  // before any other value
  if (ta == tb) { res = _rawval(a) == _rawval(b) ? 0 : _rawval(a) < _rawval(b) ? -1 : 1; return true; }
  if (ta == OT_NULL) { res = -1; return true; }
  if (tb == OT_NULL) { res = 1; return true; }
  // Both texts are held in SQObjectPtr so their characters stay valid while the message is
  // formatted.
  SQObjectPtr sa = compare_operand_text(_sharedState, a), sb = compare_operand_text(_sharedState, b);
  raiseError("comparison between '%.50s' and '%.50s'", _string(sa)->_val, _string(sb)->_val);
  return false;
}

// Writes a number as text (at most SQ_NUMBER_TEXT_MAX characters, no terminator) and
// returns its length. Integers are written by hand: they are turned to text often.
SQInteger sq_format_number_to(SQChar* out, const SQObject& o) {
  if (sq_type(o) == OT_INTEGER) {
    SQInteger v = _integer(o);
    // The magnitude is computed unsigned, so the minimum integer, whose signed negation overflows,
    // still gets its digits.
    SQUnsignedInteger u = v < 0 ? 0 - (SQUnsignedInteger)v : (SQUnsignedInteger)v;
    SQChar digits[24];
    SQInteger n = 0;
    // Digits come out least significant first and are copied back reversed: -205 stores "502" and
    // writes "-205", length 4.
    do { digits[n++] = (SQChar)('0' + u % 10); u /= 10; } while (u);
    SQInteger len = 0;
    if (v < 0) out[len++] = '-';
    while (n) out[len++] = digits[--n];
    return len;
  }
  SQChar buf[SQ_NUMBER_TEXT_MAX + 1];
  // "%g" gives at most 6 significant digits: 0.1 gives "0.1", 1e20 gives "1e+20", and 3.0 gives
  // "3", the same text as the integer.
  int n = snprintf(buf, sizeof(buf), "%g", (double)_float(o));
  memcpy(out, buf, (size_t)n);
  return n;
}

SQString* sq_format_number(SQSharedState* ss, const SQObject& o) {
  // No room for a terminator is needed: the length is passed explicitly.
  SQChar buf[SQ_NUMBER_TEXT_MAX];
  return SQString::create(ss, buf, sq_format_number_to(buf, o));
}

bool SQVM::toString(const SQObject& o, SQObjectPtr& out) {
  switch (sq_type(o)) {
    case OT_STRING: out = o; return true;
    case OT_INTEGER: case OT_FLOAT: out = sq_format_number(_sharedState, o); return true;
    case OT_BOOL: out = SQString::create(_sharedState, _integer(o) ? "true" : "false"); return true;
    case OT_NULL: out = SQString::create(_sharedState, "null"); return true;
    default: break;
  }
  // the default text is made first: o may be a stack slot that a _tostring call moves
  char buf[64];
  snprintf(buf, sizeof(buf), "(%s : %p)", sq_type_name(sq_type(o)), (void*)_refcounted(o));
  SQObjectPtr fn;
  // Only tables, instances and userdata can supply _tostring; other objects always get the "(type
  // : address)" text.
  if ((sq_type(o) == OT_TABLE || sq_type(o) == OT_INSTANCE || sq_type(o) == OT_USERDATA) && getMetaMethod(o, MT_TOSTRING, fn)) {
    // An error from _tostring is returned as is, with out possibly already changed.
    if (!callMeta(fn, o, 0, nullptr, out)) return false;
    // anything but a string from _tostring is ignored: the default text stands
    if (sq_type(out) == OT_STRING) return true;
  }
  out = SQString::create(_sharedState, buf);
  return true;
}

SQObjectPtr SQVM::printable(const SQObject& o, bool useMeta) {
  SQObjectPtr out;
  // Saved and restored on the fallback path, so building a message while an error is pending keeps
  // that error.
  SQObjectPtr err = _lasterror;
  bool meta = sq_type(o) == OT_TABLE || sq_type(o) == OT_INSTANCE || sq_type(o) == OT_USERDATA;
  // With useMeta false, tables, instances and userdata skip _tostring and get the address text;
  // this path never fails.
  if ((meta && !useMeta) || !toString(o, out) || sq_type(out) != OT_STRING) {
    _lasterror = err;
    char buf[64];
    snprintf(buf, sizeof(buf), "(%s : %p)", sq_type_name(sq_type(o)), (void*)_refcounted(o));
    return SQObjectPtr(SQString::create(_sharedState, buf));
  }
  return out;
}

void sq_setopslimit(HSQUIRRELVM v, SQInteger ops) {
  // A negative count turns limiting off; zero turns it on with no operations left; any budget hook
  // is removed.
  v->_sharedState->_limitOps = ops >= 0;
  v->_sharedState->_opsLeft = ops;
  v->_sharedState->_budgetHook = nullptr;
}

void sq_setbudgethook(HSQUIRRELVM v, SQInteger ops, SQBUDGETHOOK hook) {
  SQSharedState* ss = v->_sharedState;
  // Limiting is on only with both a hook and a positive count; ops is kept both as the remaining
  // count and in _budgetOps, and a disabled limit clears the hook.
  ss->_limitOps = hook && ops > 0;
  ss->_opsLeft = ops;
  ss->_budgetOps = ops;
  ss->_budgetHook = ss->_limitOps ? hook : nullptr;
}

static const SQInteger MAX_STRING_LEN = 64 * 1024 * 1024;

bool SQVM::copyText(SQChar* to, const SQChar* from, SQInteger n) {
  const SQInteger piece = 64 * 1024;
  // The budget is charged per 64 KiB piece before it is copied: 150 KiB costs 64K, 64K, then 22K;
  // running out mid-way returns false with a partial copy.
  for (SQInteger at = 0; at < n; at += piece) {
    SQInteger size = n - at < piece ? n - at : piece;
    if (!spendBudget(size)) return false;
    memcpy(to + at, from + at, (size_t)size);
  }
  return true;
}

bool SQVM::joinTexts(const SQObject* values, SQInteger n, SQObjectPtr& out) {
  SQChar number[SQ_NUMBER_TEXT_MAX];
  SQInteger len = 0;
  // First pass only measures: numbers are formatted into scratch to learn their length, and the
  // cap is checked after each value so the running sum stays bounded.
  for (SQInteger i = 0; i < n; i++) {
    len += sq_type(values[i]) == OT_STRING ? _string(values[i])->_len : sq_format_number_to(number, values[i]);
    if (len > MAX_STRING_LEN) { raiseError("string too long"); return false; }
  }
  // The exact-length string is reserved once and filled in the second pass; anything that is not a
  // string is formatted as a number.
  SQString* s = SQString::reserve(_sharedState, len);
  SQChar* at = s->_val;
  for (SQInteger i = 0; i < n; i++) {
    if (sq_type(values[i]) != OT_STRING) {
      SQInteger size = sq_format_number_to(number, values[i]);
      memcpy(at, number, (size_t)size);
      at += size;
    } else if (copyText(at, _string(values[i])->_val, _string(values[i])->_len)) {
      at += _string(values[i])->_len;
    } else {
      // The reserved block was never interned, so it is discarded; out is left unchanged.
      s->discard();
      return false;
    }
  }
  // intern may return an existing string with the same text and free s, so out takes its return
  // value, never s.
  out = s->intern();
  return true;
}

bool SQVM::concatValues(SQInteger first, SQInteger n, SQObjectPtr& out) {
  // what is neither a string nor a number becomes a string first (_tostring may run a
  // script, so the stack is indexed afresh each time)
  for (SQInteger i = 0; i < n; i++) {
    // A counted copy keeps the value alive while toString may run a script.
    SQObjectPtr v = _stack[first + i];
    if (sq_isnumeric(v) || sq_type(v) == OT_STRING) continue;
    SQObjectPtr text;
    if (!toString(v, text)) return false;
    // The text replaces the value in its stack slot, so joinTexts then reads all n values straight
    // from the stack.
    _stack[first + i] = text;
  }
  return joinTexts(&_stack[first], n, out);
}

bool SQVM::concat(const SQObject& a, const SQObject& b, SQObjectPtr& out) {
  SQObjectPtr sa, sb;
  // Both operands become strings first (numbers as text, objects through _tostring); sa and sb
  // keep the texts alive while the uncounted array points at them.
  if (!toString(a, sa) || !toString(b, sb)) return false;
  SQObject texts[2] = {sa, sb};
  return joinTexts(texts, 2, out);
}

bool SQVM::typeOf(const SQObject& o, SQObjectPtr& out) {
  SQObjectPtr fn;
  if ((sq_type(o) == OT_TABLE || sq_type(o) == OT_INSTANCE || sq_type(o) == OT_USERDATA) && getMetaMethod(o, MT_TYPEOF, fn))
    return callMeta(fn, o, 0, nullptr, out);
  out = SQString::create(_sharedState, sq_type_name(sq_type(o)));
  return true;
}

// Lets a fresh copy finish itself: its _cloned metamethod, when it has one, runs on the copy
// with the original as its argument.
static bool callCloned(SQVM* v, const SQObjectPtr& copy, const SQObject& original) {
  SQObjectPtr fn;
  if (!v->getMetaMethod(copy, MT_CLONED, fn)) return true;
  SQObject args[1] = {original};
  SQObjectPtr r;
  return v->callMeta(fn, copy, 1, args, r);
}

bool SQVM::clone(const SQObject& o, SQObjectPtr& out) {
  switch (sq_type(o)) {
    case OT_TABLE: {
      // Charged by node count before any copy, so an exhausted budget fails with nothing
      // allocated.
      if (!spendBudget(_table(o)->_numNodes)) return false;
      out = SQObjectPtr(_table(o)->clone());
      return callCloned(this, out, o);
    }
    case OT_INSTANCE: {
      SQInstance* src = _instance(o);
      // The new instance starts with its class's defaults, then takes each of the source's field
      // values; referenced objects are shared, not copied.
      SQInstance* inst = src->_class->createInstance();
      // out holds the copy before _cloned runs, keeping it alive during the script.
      out = SQObjectPtr(inst);
      for (SQInteger i = 0; i < src->_nvalues; i++) inst->_values[i] = src->_values[i];
      return callCloned(this, out, o);
    }
    case OT_ARRAY: {
      SQArray* src = _array(o);
      if (!spendBudget(src->size())) return false;
      SQArray* a = SQArray::create(_sharedState, 0);
      out = SQObjectPtr(a);
      a->_values.reserve(src->_values.size());
      // Elements are copied as references, with no budget per element beyond the charge above and
      // no _cloned call.
      for (SQUnsignedInteger i = 0; i < src->_values.size(); i++) a->_values.push_back(src->_values[i]);
      return true;
    }
    default:
      // Strings, numbers, closures and every other type cannot be cloned.
      raiseError("cloning a %s", sq_type_name(sq_type(o)));
      return false;
  }
}

bool SQVM::iterate(const SQObject& o, SQObjectPtr& iter, SQObjectPtr& key, SQObjectPtr& val, bool& done) {
  // iter starts as null (read as position 0 where a position is used); each call sets key, val and
  // the next iter, or sets done; false means an error was raised.
  done = false;
  switch (sq_type(o)) {
    case OT_STRING: {
      SQInteger i = sq_type(iter) == OT_INTEGER ? _integer(iter) : 0;
      if (i >= _string(o)->_len) { done = true; return true; }
      key.setInt(i);
      val.setInt(sq_char_value(_string(o)->_val[i]));
      iter.setInt(i + 1);
      return true;
    }
    case OT_CLASS: {
      SQInteger i = sq_type(iter) == OT_INTEGER ? _integer(iter) : 0;
      SQObjectPtr k, m;
      // next() gives the following position, or a negative one at the end; the members table holds
      // encoded index-and-kind integers, so val is read through SQClass::get rather than taken
      // from m.
      SQInteger n = _class(o)->_members->next(i, k, m);
      if (n < 0) { done = true; return true; }
      key = k;
      _class(o)->get(k, val);
      iter.setInt(n);
      return true;
    }
    case OT_INSTANCE: case OT_USERDATA: case OT_TABLE: {
      SQObjectPtr fn;
      // _nexti receives the current iter and returns the next key, or null to stop; the value is
      // then read with delegates and _get, and key and iter both become the returned key.
      if (getMetaMethod(o, MT_NEXTI, fn)) {
        SQObject args[1] = {iter};
        SQObjectPtr next;
        if (!callMeta(fn, o, 1, args, next)) return false;
        if (sq_type(next) == OT_NULL) { done = true; return true; }
        // Cleared so only an error from this read's _get counts.
        _metaFailed = false;
        if (!get(o, next, val, false, false)) {
          // an error of a _get stands; a key nothing can read is the _nexti's fault
          if (!_metaFailed) raiseError("_nexti returned an invalid idx");
          return false;
        }
        key = next;
        iter = next;
        return true;
      }
      // an instance is walked only by its class's _nexti, never by its fields
      if (sq_type(o) == OT_INSTANCE) { raiseError("_nexti failed"); return false; }
      // A table or userdata without _nexti falls through to the error below.
      break;
    }
    default: break;
  }
  raiseError("cannot iterate %s", sq_type_name(sq_type(o)));
  return false;
}
