// String standard library: format, strip, split, escape, startswith/endswith, regexp.
#include "sqstdrex.h"
#include "sqvm.h"
#include <ctype.h>
#include <stdio.h>
#include <string.h>

// A conversion ("%-08.3f") is at most this long; its width and its precision take at most
// two digits each.
#define MAX_FORMAT_LEN 20
// The most digits format_digits lets a width or a precision have, so "%12d" passes and "%123d" is
// refused with "width format too long".
#define MAX_WFORMAT_LEN 2

// Reads the digits of a width or a precision; false when there are too many.
static bool format_digits(const SQChar* format, SQInteger fmtlen, SQInteger& i) {
  // i moves past every digit even when there are too many. With no digits the count is 0 and the
  // check holds, so an absent width or precision is accepted.
  SQInteger start = i;
  while (i < fmtlen && isdigit((unsigned char)format[i])) i++;
  return i - start <= MAX_WFORMAT_LEN;
}

// Walks the format string once. Plain characters and "%%" go straight into out. Each conversion
// takes the next parameter, is rebuilt in spec with the C length modifier it needs, and is
// formatted by snprintf. The finished text is copied into the VM's scratchpad, so *output is
// usable only until that scratchpad is asked for again; both callers here push it at once.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output) {
  const SQChar* format;
  SQInteger fmtlen;
  if (SQ_FAILED(sq_getstringandsize(v, nformatstringidx, &format, &fmtlen))) return sq_throwerror(v, "format must be a string");
  // Parameters are taken in order, starting just after the format string: one for each conversion
  // and none for "%%".
  SQInteger nparam = nformatstringidx + 1;
  sqvec<SQChar> out;
  SQInteger i = 0;
  while (i < fmtlen) {
    if (format[i] != '%') { out.push_back(format[i++]); continue; }
    // Handled before the parameter check, so "100%%" needs no parameter. A lone '%' at the very
    // end falls through and is refused below as "invalid format".
    if (i + 1 < fmtlen && format[i + 1] == '%') { out.push_back('%'); i += 2; continue; }
    // The count is checked before the spec is parsed, so a missing parameter is reported even for
    // a malformed spec.
    if (nparam > sq_gettop(v)) return sq_throwerror(v, "not enough parameters for the given format string");
    // the conversion spec: flags, width, precision
    SQInteger start = i++;
    while (i < fmtlen && strchr("-+ #0", format[i])) i++;
    if (!format_digits(format, fmtlen, i)) return sq_throwerror(v, "width format too long");
    if (i < fmtlen && format[i] == '.') {
      i++;
      if (!format_digits(format, fmtlen, i)) return sq_throwerror(v, "precision format too long");
    }
    // Flags may repeat without limit, so this check is what bounds the whole spec. For "%-08.3f",
    // i stops on 'f' with i - start = 6 ("%-08.3"); the +1 counts the 'f', giving 7, well under
    // 20.
    if (i - start + 1 > MAX_FORMAT_LEN) return sq_throwerror(v, "format too long");
    // The string ended inside a spec, as in "abc%5".
    if (i >= fmtlen) return sq_throwerror(v, "invalid format");
    SQChar conv = format[i++];
    // The prefix is at most 19 characters (checked above). At most "ll", the conversion and the
    // terminator are added to it, so 23 of the 24 places are used.
    SQChar spec[MAX_FORMAT_LEN + 4];
    // i is already past the conversion character, so n is the prefix length: 6 for "%-08.3f".
    SQInteger n = i - 1 - start;
    memcpy(spec, format + start, (size_t)n);
    SQObjectType type = sq_gettype(v, nparam);
    SQChar buf[512];
    int written = 0;
    switch (conv) {
      case 'd': case 'i': case 'x': case 'X': case 'o': case 'u': case 'c': {
        // A float passes this test too and is read through sq_getinteger.
        if (type != OT_INTEGER && type != OT_FLOAT) return sq_throwerror(v, "integer expected for the specified format");
        SQInteger iv;
        sq_getinteger(v, nparam, &iv);
        // %c takes an int. Every other integer conversion gets "ll" and a long long, so "%5x" runs
        // as "%5llx" and prints all 64 bits of the value.
        if (conv == 'c') { spec[n++] = 'c'; spec[n] = 0; written = snprintf(buf, sizeof(buf), spec, (int)iv); }
        else { spec[n++] = 'l'; spec[n++] = 'l'; spec[n++] = conv; spec[n] = 0; written = snprintf(buf, sizeof(buf), spec, (long long)iv); }
        break;
      }
      case 'f': case 'g': case 'G': case 'e': case 'E': {
        if (type != OT_INTEGER && type != OT_FLOAT) return sq_throwerror(v, "float expected for the specified format");
        SQFloat fv;
        sq_getfloat(v, nparam, &fv);
        // Every floating conversion hands snprintf a double, whatever SQFloat is.
        spec[n++] = conv; spec[n] = 0;
        written = snprintf(buf, sizeof(buf), spec, (double)fv);
        break;
      }
      case 's': {
        const SQChar* s;
        SQInteger slen;
        if (SQ_FAILED(sq_getstringandsize(v, nparam, &s, &slen))) return sq_throwerror(v, "string expected for the specified format");
        spec[n++] = 's'; spec[n] = 0;
        // n is 2 only for a bare "%s" with no flag, width or precision. The bytes are copied by
        // length, so this path keeps zero bytes and has no size limit. The continue skips the
        // buffer copy at the end of the loop, which is why nparam is advanced here.
        if (n == 2) {  // plain %s: copy directly, any length
          for (SQInteger k = 0; k < slen; k++) out.push_back(s[k]);
          nparam++;
          continue;
        }
        // A width has at most two digits, so padding adds at most 99 characters, and a precision
        // only shortens: slen + 128 holds the output and its terminator. This path goes through
        // C's %s, which stops at the first zero byte of s.
        SQInteger need = slen + 128;
        sqvec<SQChar> big;
        big.resize((SQUnsignedInteger)need);
        written = snprintf(&big[0], (size_t)need, spec, s);
        for (int k = 0; k < written && k < need; k++) out.push_back(big[k]);
        nparam++;
        continue;
      }
      default: return sq_throwerror(v, "invalid format");
    }
    // A negative snprintf result is an encoding failure.
    if (written < 0) return sq_throwerror(v, "invalid format");
    // snprintf stored at most 511 characters plus a terminator in buf, so the copy stops there
    // even when written reports more.
    for (int k = 0; k < written && k < (int)sizeof(buf) - 1; k++) out.push_back(buf[k]);
    nparam++;
  }
  *outlen = (SQInteger)out.size();
  *output = sq_getscratchpad(v, *outlen + 1);
  // Skipped for an empty result, where out has no first element; the terminator below is written
  // either way.
  if (*outlen) memcpy(*output, &out[0], *outlen);
  (*output)[*outlen] = 0;
  return SQ_OK;
}

// Parameter 1 is the environment, so the format string is parameter 2. The result is pushed with
// its length, which keeps any zero bytes a bare %s copied.
static SQInteger str_format(HSQUIRRELVM v) {
  SQChar* dest;
  SQInteger len;
  if (SQ_FAILED(sqstd_format(v, 2, &len, &dest))) return SQ_ERROR;
  sq_pushstring(v, dest, len);
  return 1;
}
// The text goes through "%s" so that percent signs in it print as they are. Without a print
// function nothing is printed; either way the call returns no value.
static SQInteger str_printf(HSQUIRRELVM v) {
  SQChar* dest;
  SQInteger len;
  if (SQ_FAILED(sqstd_format(v, 2, &len, &dest))) return SQ_ERROR;
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (pf) pf(v, "%s", dest);
  return 0;
}

// Yields the half-open range [a, b) of s that remains after stripping. b never drops below a, so
// an all-space string gives a == b. For "  ab " stripped on both sides, a = 2 and b = 4, the text
// "ab".
static void strip_range(const SQChar* s, SQInteger len, bool left, bool right, SQInteger& a, SQInteger& b) {
  a = 0; b = len;
  if (left) while (a < b && isspace((unsigned char)s[a])) a++;
  if (right) while (b > a && isspace((unsigned char)s[b - 1])) b--;
}
// The ".s" mask registered below makes parameter 2 a string before this runs, so the result of
// sq_getstringandsize is not checked.
static SQInteger strip_impl(HSQUIRRELVM v, bool left, bool right) {
  const SQChar* s;
  SQInteger len, a, b;
  sq_getstringandsize(v, 2, &s, &len);
  strip_range(s, len, left, right, a, b);
  sq_pushstring(v, s + a, b - a);
  return 1;
}
static SQInteger str_strip(HSQUIRRELVM v) { return strip_impl(v, true, true); }
static SQInteger str_lstrip(HSQUIRRELVM v) { return strip_impl(v, true, false); }
static SQInteger str_rstrip(HSQUIRRELVM v) { return strip_impl(v, false, true); }

// Each byte of seps is a separator on its own. split("a,,b", ",") gives ["a", "", "b"], or ["a",
// "b"] with skipempty true. An empty string gives [""], or [] with skipempty.
static SQInteger str_split(HSQUIRRELVM v) {
  const SQChar *s, *seps;
  SQInteger len, nseps;
  sq_getstringandsize(v, 2, &s, &len);
  sq_getstringandsize(v, 3, &seps, &nseps);
  SQBool skipempty = SQFalse;
  // The optional fourth parameter; the mask ".ssb" makes it a bool when present.
  if (sq_gettop(v) > 3) sq_getbool(v, 4, &skipempty);
  if (nseps == 0) return sq_throwerror(v, "empty separators string");
  sq_newarray(v, 0);
  SQInteger start = 0;
  // i runs one past the end so that the text after the last separator is appended when i == len.
  for (SQInteger i = 0; i <= len; i++) {
    // memchr over the length of seps compares single bytes, so the separator string is a set of
    // characters, not a substring.
    bool isSep = i < len && memchr(seps, s[i], (size_t)nseps) != nullptr;
    if (i == len || isSep) {
      if (!(skipempty && i == start)) {
        sq_pushstring(v, s + start, i - start);
        sq_arrayappend(v, -2);
      }
      // The next piece starts just after the separator.
      start = i + 1;
    }
  }
  return 1;
}

// Produces the body of a string literal. The usual control characters, the backslash and both
// quotes get their named escapes. Any other byte below 32, or from 127 up, becomes \x with two
// lowercase hex digits. Every remaining byte stays as it is. A zero byte becomes \0 and byte 0xE9
// becomes \xe9.
static SQInteger str_escape(HSQUIRRELVM v) {
  const SQChar* s;
  SQInteger len;
  sq_getstringandsize(v, 2, &s, &len);
  sqvec<SQChar> out;
  for (SQInteger i = 0; i < len; i++) {
    unsigned char c = (unsigned char)s[i];
    const char* esc = nullptr;
    switch (c) {
      case '\a': esc = "\\a"; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\v': esc = "\\v"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      case '\\': esc = "\\\\"; break;
      case '"': esc = "\\\""; break;
      case '\'': esc = "\\'"; break;
      case 0: esc = "\\0"; break;
    }
    if (esc) { for (const char* p = esc; *p; p++) out.push_back(*p); continue; }
    if (c < 32 || c >= 127) {
      char buf[8];
      // buf holds "\x", two digits and the terminator: 5 of its 8 places. c is an unsigned char,
      // so two digits always suffice.
      snprintf(buf, sizeof(buf), "\\x%02x", c);
      for (char* p = buf; *p; p++) out.push_back(*p);
      continue;
    }
    out.push_back((SQChar)c);
  }
  // An empty result pushes "" with length 0 instead of taking the first element of an empty
  // vector.
  sq_pushstring(v, out.size() ? &out[0] : "", (SQInteger)out.size());
  return 1;
}

static SQInteger str_startswith(HSQUIRRELVM v) {
  const SQChar *s, *c;
  SQInteger ls, lc;
  sq_getstringandsize(v, 2, &s, &ls);
  sq_getstringandsize(v, 3, &c, &lc);
  // lc <= ls is tested first, so memcmp never reads past s. An empty prefix matches any string.
  sq_pushbool(v, lc <= ls && memcmp(s, c, (size_t)lc) == 0);
  return 1;
}
static SQInteger str_endswith(HSQUIRRELVM v) {
  const SQChar *s, *c;
  SQInteger ls, lc;
  sq_getstringandsize(v, 2, &s, &ls);
  sq_getstringandsize(v, 3, &c, &lc);
  // Compares the last lc bytes, starting at s + ls - lc; the length test keeps that pointer inside
  // s.
  sq_pushbool(v, lc <= ls && memcmp(s + ls - lc, c, (size_t)lc) == 0);
  return 1;
}

// ---- regexp class -------------------------------------------------------------------------
static SQInteger rex_release(SQUserPointer p, SQInteger) {
  sqstd_rex_free((SQRex*)p);
  return 1;
}
// Null when parameter 1 is not an instance or carries no pointer, as when the constructor failed
// before setting one.
static SQRex* self_rex(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, nullptr)) || !p) return nullptr;
  return (SQRex*)p;
}
// The pointer and the release hook are set only after a successful compile. On failure, the
// compiler's message (or a generic one) is raised, and the instance's methods later report
// "invalid regexp instance".
static SQInteger rex_constructor(HSQUIRRELVM v) {
  const SQChar* pattern;
  sq_getstring(v, 2, &pattern);
  const SQChar* err = nullptr;
  SQRex* r = sqstd_rex_compile(pattern, &err);
  if (!r) return sq_throwerror(v, err ? err : "invalid regular expression");
  sq_setinstanceup(v, 1, r);
  sq_setreleasehook(v, 1, rex_release);
  return 0;
}
static SQInteger rex_match(HSQUIRRELVM v) {
  SQRex* r = self_rex(v);
  if (!r) return sq_throwerror(v, "invalid regexp instance");
  const SQChar* s;
  sq_getstring(v, 2, &s);
  // Between watch and unwatch the budget hook may end the match. In that case unwatch returns
  // true, the error is already raised, and SQ_ERROR is returned without a result.
  sqstd_rex_watch(r, v);
  SQBool matched = sqstd_rex_match(r, s);
  if (sqstd_rex_unwatch(r)) return SQ_ERROR;
  sq_pushbool(v, matched);
  return 1;
}
// Pushes a table {begin, end} of offsets counted from the start of the subject string.
static void push_range(HSQUIRRELVM v, SQInteger b, SQInteger e) {
  sq_newtable(v);
  sq_pushstring(v, "begin", -1); sq_pushinteger(v, b); sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "end", -1); sq_pushinteger(v, e); sq_newslot(v, -3, SQFalse);
}
// 1 when found, 0 when not, SQ_ERROR when the scripts were stopped meanwhile.
static SQInteger rex_search_from(HSQUIRRELVM v, SQRex* r, const SQChar*& s, SQInteger& len, const SQChar*& b, const SQChar*& e) {
  sq_getstringandsize(v, 2, &s, &len);
  SQInteger start = 0;
  if (sq_gettop(v) > 2) sq_getinteger(v, 3, &start);
  if (start < 0 || start > len) return 0;
  sqstd_rex_watch(r, v);
  SQBool found = sqstd_rex_searchrange(r, s + start, s + len, &b, &e);
  if (sqstd_rex_unwatch(r)) return SQ_ERROR;
  return found ? 1 : 0;
}
static SQInteger rex_search(HSQUIRRELVM v) {
  SQRex* r = self_rex(v);
  if (!r) return sq_throwerror(v, "invalid regexp instance");
  const SQChar *s, *b, *e;
  SQInteger len;
  SQInteger found = rex_search_from(v, r, s, len, b, e);
  // 0 returns no value, which callNative turns into null. SQ_ERROR passes on the error of a
  // stopped match.
  if (found <= 0) return found;
  push_range(v, b - s, e - s);
  return 1;
}
static SQInteger rex_capture(HSQUIRRELVM v) {
  SQRex* r = self_rex(v);
  if (!r) return sq_throwerror(v, "invalid regexp instance");
  const SQChar *s, *b, *e;
  SQInteger len;
  SQInteger found = rex_search_from(v, r, s, len, b, e);
  if (found <= 0) return found;
  // One entry per subexpression. A subexpression with no match (negative length or no begin) gets
  // {begin = 0, end = 0}.
  SQInteger n = sqstd_rex_getsubexpcount(r);
  sq_newarray(v, 0);
  for (SQInteger i = 0; i < n; i++) {
    SQRexMatch m;
    sqstd_rex_getsubexp(r, i, &m);
    // end is begin plus the length, one past the last character.
    if (m.len >= 0 && m.begin) push_range(v, m.begin - s, m.begin - s + m.len);
    else push_range(v, 0, 0);
    sq_arrayappend(v, -2);
  }
  return 1;
}
static SQInteger rex_subexpcount(HSQUIRRELVM v) {
  SQRex* r = self_rex(v);
  if (!r) return sq_throwerror(v, "invalid regexp instance");
  sq_pushinteger(v, sqstd_rex_getsubexpcount(r));
  return 1;
}
// Registered as the _typeof metamethod, so typeof on an instance of this class gives "regexp".
static SQInteger rex_typeof(HSQUIRRELVM v) { sq_pushstring(v, "regexp", -1); return 1; }

// Expects the target table or class on top of the stack. It adds f.name as a new slot holding a
// native closure, whose parameter count and type mask callNative checks on every call.
static void reg_fn(HSQUIRRELVM v, const SQRegFunction& f) {
  sq_pushstring(v, f.name, -1);
  sq_newclosure(v, f.f, 0);
  sq_setparamscheck(v, f.nparamscheck, f.typemask);
  sq_setnativeclosurename(v, -1, f.name);
  sq_newslot(v, -3, SQFalse);
}

// A positive parameter count is exact and a negative one is a minimum, 'this' included. search and
// capture take 2 or more (the instance, the subject and an optional start); match takes exactly 2.
// Each list ends with the null entry that the registration loop stops at.
static const SQRegFunction g_rexMembers[] = {
  {"constructor", rex_constructor, 2, ".s"}, {"search", rex_search, -2, "xsn"}, {"match", rex_match, 2, "xs"},
  {"capture", rex_capture, -2, "xsn"}, {"subexpcount", rex_subexpcount, 1, "x"}, {"_typeof", rex_typeof, 1, "x"},
  {nullptr, nullptr, 0, nullptr}};

// split takes 3 or 4 parameters; the fourth is the skipempty bool.
static const SQRegFunction g_stringlib[] = {
  {"format", str_format, -2, ".s"}, {"printf", str_printf, -2, ".s"}, {"strip", str_strip, 2, ".s"},
  {"lstrip", str_lstrip, 2, ".s"}, {"rstrip", str_rstrip, 2, ".s"}, {"split", str_split, -3, ".ssb"},
  {"escape", str_escape, 2, ".s"}, {"startswith", str_startswith, 3, ".ss"}, {"endswith", str_endswith, 3, ".ss"},
  {nullptr, nullptr, 0, nullptr}};

// Adds to the table on top of the stack, which stays there: first a "regexp" class built from
// g_rexMembers, then the string functions.
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v) {
  sq_pushstring(v, "regexp", -1);
  sq_newclass(v, SQFalse);
  for (const SQRegFunction* f = g_rexMembers; f->name; f++) reg_fn(v, *f);
  // Stores the finished class under "regexp" in the table below it on the stack.
  sq_newslot(v, -3, SQFalse);
  for (const SQRegFunction* f = g_stringlib; f->name; f++) reg_fn(v, *f);
  return SQ_OK;
}
