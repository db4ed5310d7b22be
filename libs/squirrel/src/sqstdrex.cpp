// Regular expressions: a pattern is parsed to a tree, compiled to a small program and run
// by a backtracking matcher with bounded depth and step count, so that no pattern or text
// can exhaust the stack or hang the program.
#include "sqstdrex.h"
#include "sqobject.h"
#include <ctype.h>
#include <string.h>

namespace {

// Opcodes of the compiled program that run() executes. R_SPLIT first tries target a and falls back
// to b at the same text position. R_SAVE stores the current position in capture slot a. R_MATCH
// ends a successful attempt.
enum RexOp { R_CHAR, R_ANY, R_CLASS, R_BOL, R_EOL, R_WORDB, R_NWORDB, R_BALANCED, R_SPLIT, R_JMP, R_SAVE, R_MATCH };
// a: char, class index, target, save slot or opening char; b: second target or closing char
struct RexInst { RexOp op; SQInteger a, b; };
// A set of 256 byte values, one bit each: byte ch is in the set when bit ch&7 of bits[ch>>3] is
// set.
struct RexClass { unsigned char bits[32]; };

enum NodeType { N_CHAR, N_ANY, N_CLASS, N_BOL, N_EOL, N_WORDB, N_NWORDB, N_BALANCED, N_CONCAT, N_ALT, N_GROUP, N_REPEAT, N_EMPTY };
// For N_REPEAT, a is the minimum and b the maximum, with -1 meaning unbounded. For N_GROUP, a is
// the capture index, or -1 for a non-capturing group. For N_ALT and N_CONCAT, left and right index
// into SQRex::nodes.
struct RexNode { NodeType type; SQInteger a = 0, b = 0; SQInteger left = -1, right = -1; };  // children by index

}  // namespace

// Holds the compiled pattern together with the state of the match in progress. Because caps, steps
// and stopped live here, one SQRex can run only one match at a time.
struct SQRex {
  sqvec<RexNode> nodes;
  sqvec<RexInst> prog;
  sqvec<RexClass> classes;
  // caps holds two slots per group: slot 2n is where group n begins and slot 2n+1 is where it
  // ends.
  SQInteger ngroups = 1;  // group 0 is the whole match
  const SQChar* pat = nullptr;
  const SQChar* error = nullptr;
  // match state
  const SQChar* bol = nullptr;
  const SQChar* eol = nullptr;
  sqvec<const SQChar*> caps;
  SQInteger steps = 0;
  SQInteger checkAt = 0;  // the step count at which the limit or the budget is looked at next
  HSQUIRRELVM vm = nullptr;
  // Set once the budget hook fails. It stays set until sqstd_rex_watch clears it, and while it is
  // set each rex_at call fails at once.
  bool stopped = false;
};

namespace {

struct RexError {};

// A recursive descent parser: alt calls concat, concat calls repeat, and repeat calls atom. Errors
// store their message in r->error and throw RexError, which unwinds to sqstd_rex_compile.
struct Parser {
  SQRex* r;
  const SQChar* p;
  int depth = 0;
  [[noreturn]] void fail(const SQChar* msg) { r->error = msg; throw RexError(); }
  SQInteger node(NodeType t, SQInteger a = 0, SQInteger b = 0, SQInteger l = -1, SQInteger rr = -1) {
    if (r->nodes.size() > 20000) fail("expression too big");
    RexNode& n = r->nodes.push_back();
    n.type = t; n.a = a; n.b = b; n.left = l; n.right = rr;
    return (SQInteger)r->nodes.size() - 1;
  }
  SQInteger alt() {
    // Each '(' re-enters alt, so this limit bounds parser recursion through nested groups. depth
    // is left undecremented on failure, but a failure always throws.
    if (++depth > 200) fail("expression nested too deeply");
    SQInteger left = concat();
    while (*p == '|') {
      p++;
      // Rejects an empty alternative, for example "a|", "a||b" or "(a|)".
      if (!*p || *p == '|' || *p == ')') fail("letter expected");  // an empty alternative
      SQInteger right = concat();
      left = node(N_ALT, 0, 0, left, right);
    }
    depth--;
    return left;
  }
  SQInteger concat() {
    // The sequence starts from an empty node, so "()" yields N_EMPTY. The chain is left-deep: "ab"
    // becomes CONCAT(CONCAT(EMPTY,a),b).
    SQInteger cur = node(N_EMPTY);
    while (*p && *p != '|' && *p != ')') {
      SQInteger n = repeat();
      cur = node(N_CONCAT, 0, 0, cur, n);
    }
    return cur;
  }
  SQInteger number() {
    if (!isdigit((unsigned char)*p)) fail("number expected");
    SQInteger n = 0;
    // The value is checked after every digit, so it never passes 655359 before the failure.
    while (isdigit((unsigned char)*p)) { n = n * 10 + (*p - '0'); if (n > 0xFFFF) fail("overflow in numeric constant"); p++; }
    return n;
  }
  SQInteger repeat() {
    SQInteger a = atom();
    for (;;) {
      SQInteger mn, mx;
      // The loop lets quantifiers stack. "a*?" wraps the star in an optional repeat; the '?' does
      // not make it lazy.
      if (*p == '*') { mn = 0; mx = -1; p++; }
      else if (*p == '+') { mn = 1; mx = -1; p++; }
      else if (*p == '?') { mn = 0; mx = 1; p++; }
      else if (*p == '{') {
        p++;
        mn = number();
        mx = mn;
        // "{n}" sets max equal to min, "{n,}" leaves it unbounded, and "{n,m}" reads both numbers.
        if (*p == ',') { p++; mx = *p == '}' ? -1 : number(); }
        if (*p != '}') fail(", or } expected");
        p++;
        if (mx >= 0 && mx < mn) fail("invalid range");
      } else return a;
      a = node(N_REPEAT, mn, mx, a);
    }
  }
  void classSet(RexClass& c, int ch) { c.bits[(unsigned char)ch >> 3] |= (unsigned char)(1 << (ch & 7)); }
  bool predefined(SQChar e, RexClass& c) {
    // An uppercase letter selects the complement, as in \D or \S. \w is built from isalnum plus
    // '_'.
    bool neg = isupper((unsigned char)e);
    int (*fn)(int) = nullptr;
    switch (tolower((unsigned char)e)) {
      case 'a': fn = isalpha; break;
      case 'w': fn = nullptr; break;
      case 's': fn = isspace; break;
      case 'd': fn = isdigit; break;
      case 'x': fn = isxdigit; break;
      case 'c': fn = iscntrl; break;
      case 'p': fn = ispunct; break;
      case 'l': fn = islower; break;
      case 'u': fn = isupper; break;
      // An unknown letter returns false, and the caller then treats it as an escaped literal.
      default: return false;
    }
    if (e == 'l' || e == 'u' || e == 'L' || e == 'U') neg = false;
    // The loop starts at 1, so byte 0 is never added here.
    for (int ch = 1; ch < 256; ch++) {
      bool in = fn ? fn(ch) != 0 : (isalnum(ch) || ch == '_');
      if (in != neg) classSet(c, ch);
    }
    return true;
  }
  // One bound of a range in a class, escapes read; false for a predefined class (\d).
  bool classChar(RexClass& cls, int& ch) {
    if (!*p) fail("letter expected");
    if (*p != '\\') { ch = (unsigned char)*p++; return true; }
    p++;
    if (!*p) fail("letter expected");
    // The predefined set is merged straight into cls, so "[\d_]" holds the digits and '_'.
    if (predefined(*p, cls)) { p++; return false; }
    ch = (unsigned char)escapeChar(*p++);
    return true;
  }
  // The class after '[', up to and past its ']'.
  RexClass charClass() {
    RexClass cls;
    memset(&cls, 0, sizeof(cls));
    bool neg = false;
    if (*p == '^') { neg = true; p++; }
    // An empty class is rejected, so a literal ']' can appear only when escaped.
    if (*p == ']') fail("empty class");
    // An unterminated class reaches classChar on the terminating NUL and fails with "letter
    // expected".
    while (*p != ']') {
      int lo, hi;
      bool single = classChar(cls, lo);
      if (*p != '-' || p[1] == ']') {  // a '-' before the ']' is itself
        if (single) classSet(cls, lo);
        continue;
      }
      p++;
      if (!*p) fail("unfinished range");
      // Rejects a predefined class at either end of a range, as in "[a-\d]".
      if (!single || !classChar(cls, hi)) fail("cannot use character classes in ranges");
      if (hi < lo) fail("invalid range");
      // "[a-c]" sets 'a', 'b' and 'c'.
      for (int ch = lo; ch <= hi; ch++) classSet(cls, ch);
    }
    p++;
    // Negation flips all 256 bits after the whole set has been built, so "[^a-c]" contains every
    // byte except 'a' to 'c'.
    if (neg) for (int i = 0; i < 32; i++) cls.bits[i] = (unsigned char)~cls.bits[i];
    return cls;
  }
  SQChar escapeChar(SQChar e) {
    switch (e) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case 'f': return '\f';
      case 'v': return '\v';
      // Any other escaped character stands for itself, so "\." and "\(" match literally.
      default: return e;
    }
  }
  SQInteger newClass(const RexClass& c) {
    r->classes.push_back(c);
    return (SQInteger)r->classes.size() - 1;
  }
  SQInteger atom() {
    SQChar c = *p;
    switch (c) {
      case '(': {
        p++;
        SQInteger group = -1;
        // "(?:" gives a group with no capture slot. Group numbers are taken before the inner
        // pattern is parsed, so in "((a)b)" the outer group is 1 and the inner one is 2.
        if (p[0] == '?' && p[1] == ':') p += 2;
        else group = r->ngroups++;
        SQInteger inner = alt();
        if (*p != ')') fail("expected paren");
        p++;
        return node(N_GROUP, group, 0, inner);
      }
      case '[': p++; return node(N_CLASS, newClass(charClass()));
      case '.': p++; return node(N_ANY);
      case '^': p++; return node(N_BOL);
      case '$': p++; return node(N_EOL);
      case '\\': {
        p++;
        SQChar e = *p;
        if (!e) fail("letter expected");
        p++;
        if (e == 'b') return node(N_WORDB);
        if (e == 'B') return node(N_NWORDB);
        if (e == 'm') {
          // \mXY: a run from X to its matching Y
          if (!p[0] || !p[1]) fail("balanced chars expected");
          if (p[0] == p[1]) fail("open/close char can't be the same");
          p += 2;
          // p has already moved past both characters, so they are read back at p[-2] and p[-1].
          return node(N_BALANCED, (unsigned char)p[-2], (unsigned char)p[-1]);
        }
        RexClass cls;
        memset(&cls, 0, sizeof(cls));
        if (predefined(e, cls)) return node(N_CLASS, newClass(cls));
        return node(N_CHAR, (unsigned char)escapeChar(e));
      }
      // Rejects a quantifier with nothing before it, as in "*a" or "a|+b".
      case '*': case '+': case '?': case '{': case ')': fail("unexpected character");
      default: p++; return node(N_CHAR, (unsigned char)c);
    }
  }
};

// Walks the node tree depth-first and appends instructions to r->prog, then patches jump targets
// once the following code has been laid out.
struct Codegen {
  SQRex* r;
  SQInteger emit(RexOp op, SQInteger a = 0, SQInteger b = 0) {
    if (r->prog.size() > 100000) { r->error = "expression too big"; throw RexError(); }
    RexInst& i = r->prog.push_back();
    i.op = op; i.a = a; i.b = b;
    return (SQInteger)r->prog.size() - 1;
  }
  void gen(SQInteger ni, int depth) {
    // Sequences are left-deep, so a single run of more than 400 atoms also reaches this limit.
    if (depth > 400) { r->error = "expression nested too deeply"; throw RexError(); }
    RexNode n = r->nodes[ni];
    switch (n.type) {
      case N_EMPTY: break;
      case N_CHAR: emit(R_CHAR, n.a); break;
      case N_ANY: emit(R_ANY); break;
      case N_CLASS: emit(R_CLASS, n.a); break;
      case N_BOL: emit(R_BOL); break;
      case N_EOL: emit(R_EOL); break;
      case N_WORDB: emit(R_WORDB); break;
      case N_NWORDB: emit(R_NWORDB); break;
      case N_BALANCED: emit(R_BALANCED, n.a, n.b); break;
      case N_CONCAT: gen(n.left, depth + 1); gen(n.right, depth + 1); break;
      case N_ALT: {
        // Lays out SPLIT L1,L2; L1: left; JMP end; L2: right; end. The left alternative is always
        // tried first.
        SQInteger split = emit(R_SPLIT);
        r->prog[split].a = split + 1;
        gen(n.left, depth + 1);
        SQInteger jmp = emit(R_JMP);
        r->prog[split].b = (SQInteger)r->prog.size();
        gen(n.right, depth + 1);
        r->prog[jmp].a = (SQInteger)r->prog.size();
        break;
      }
      case N_GROUP:
        if (n.a >= 0) emit(R_SAVE, n.a * 2);
        gen(n.left, depth + 1);
        if (n.a >= 0) emit(R_SAVE, n.a * 2 + 1);
        break;
      case N_REPEAT: {
        SQInteger mn = n.a, mx = n.b;
        // The required copies are emitted inline. "a{3}" becomes three R_CHAR instructions.
        for (SQInteger i = 0; i < mn; i++) gen(n.left, depth + 1);
        if (mx < 0) {
          // An unbounded repeat becomes SPLIT body, JMP back to the SPLIT. The body is tried
          // first, which makes the repeat greedy.
          SQInteger split = emit(R_SPLIT);
          r->prog[split].a = split + 1;
          gen(n.left, depth + 1);
          emit(R_JMP, split);
          r->prog[split].b = (SQInteger)r->prog.size();
        } else {
          sqvec<SQInteger> splits;
          // Each optional copy is guarded by its own SPLIT. "a{2,4}" emits CHAR CHAR SPLIT CHAR
          // SPLIT CHAR, and both SPLITs get b = 6, the end of the sequence.
          for (SQInteger i = mn; i < mx; i++) {
            SQInteger split = emit(R_SPLIT);
            r->prog[split].a = split + 1;
            splits.push_back(split);
            gen(n.left, depth + 1);
          }
          for (SQUnsignedInteger i = 0; i < splits.size(); i++) r->prog[splits[i]].b = (SQInteger)r->prog.size();
        }
        break;
      }
    }
  }
};

// Only R_SPLIT and R_SAVE recurse, adding one level each, so this limit bounds the number of open
// backtracking points.
const SQInteger REX_MAX_DEPTH = 4000;
const SQInteger REX_MAX_STEPS = 2000000;
// A match asks the budget hook every so many steps: a search tries each start with the
// full step limit, which over a long text takes minutes.
const SQInteger REX_CHECK_STEPS = 1 << 16;

void start_steps(SQRex* r) {
  r->steps = 0;
  // Each attempt starts with the full step limit.
  r->checkAt = REX_CHECK_STEPS;
}

// The steps passed a check point: false when the limit is reached or the scripts were
// stopped. A stop spends every step, so that each branch still open fails at once.
__attribute__((noinline)) bool steps_left(SQRex* r) {
  if (r->steps > REX_MAX_STEPS) return false;
  if (r->vm && SQ_FAILED(sq_checkbudget(r->vm))) {
    r->stopped = true;
    r->steps = REX_MAX_STEPS + 1;
    return false;
  }
  // checkAt is capped at the limit so the limit is noticed exactly. At steps = 1,990,000, checkAt
  // becomes 2,000,000 instead of 2,055,536.
  r->checkAt = r->steps + REX_CHECK_STEPS < REX_MAX_STEPS ? r->steps + REX_CHECK_STEPS : REX_MAX_STEPS;
  return true;
}

bool is_word(SQChar c) { return isalnum((unsigned char)c) || c == '_'; }

// Executes the program from pc at sp. It stores the end position in *end when R_MATCH is reached.
// Backtracking happens only by returning from the recursive calls made in R_SPLIT and R_SAVE. It
// returns false on a mismatch, at the depth limit, or when steps run out.
bool run(SQRex* r, SQInteger pc, const SQChar* sp, SQInteger depth, const SQChar** end) {
  if (depth > REX_MAX_DEPTH) return false;
  for (;;) {
    if (++r->steps > r->checkAt && !steps_left(r)) return false;
    const RexInst& in = r->prog[pc];
    switch (in.op) {
      case R_CHAR: if (sp < r->eol && (unsigned char)*sp == in.a) { sp++; pc++; continue; } return false;
      case R_ANY: if (sp < r->eol) { sp++; pc++; continue; } return false;
      case R_CLASS: {
        if (sp >= r->eol) return false;
        unsigned char ch = (unsigned char)*sp;
        if (!(r->classes[in.a].bits[ch >> 3] & (1 << (ch & 7)))) return false;
        sp++; pc++;
        continue;
      }
      // bol is the start of the whole text, not the start of a line. In a search, '^' fails at
      // every start after text_begin.
      case R_BOL: if (sp == r->bol) { pc++; continue; } return false;
      case R_EOL: if (sp == r->eol) { pc++; continue; } return false;
      case R_WORDB: case R_NWORDB: {
        // At either edge of the text, the outside counts as a non-word character. So \b holds at
        // the start of "ab" and \B does not.
        bool a = sp > r->bol && is_word(sp[-1]);
        bool b = sp < r->eol && is_word(*sp);
        if ((a != b) == (in.op == R_WORDB)) { pc++; continue; }
        return false;
      }
      case R_BALANCED: {
        if (sp >= r->eol || (unsigned char)*sp != in.a) return false;
        // each character scanned counts as a step, as the other instructions do
        SQInteger open = 1;
        // For \m() on "(a(b))c", open goes 1, 2, 1, 0, and sp stops just past the last ')'.
        for (sp++; sp < r->eol && open > 0; sp++) {
          if (++r->steps > r->checkAt && !steps_left(r)) return false;
          if ((unsigned char)*sp == in.b) open--;
          else if ((unsigned char)*sp == in.a) open++;
        }
        if (open > 0) return false;
        pc++;
        continue;
      }
      case R_JMP: pc = in.a; continue;
      case R_SPLIT:
        // If the first branch fails, execution continues at b from the same sp. Captures are
        // already restored by each R_SAVE as it unwinds.
        if (run(r, in.a, sp, depth + 1, end)) return true;
        pc = in.b;
        continue;
      case R_SAVE: {
        // a repeated group keeps the span of its first round: once its end is set, the
        // later rounds leave it
        if (r->caps[in.a | 1]) { pc++; continue; }
        const SQChar* old = r->caps[in.a];
        r->caps[in.a] = sp;
        if (run(r, pc + 1, sp, depth + 1, end)) return true;
        // Restoring the old value on failure leaves caps as they were before this branch was
        // tried.
        r->caps[in.a] = old;
        return false;
      }
      case R_MATCH: *end = sp; return true;
    }
  }
}

}  // namespace

SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error) {
  // The object is allocated with the VM allocator and built with placement new. pattern is stored
  // as a pointer, and error receives a static message string.
  SQRex* r = (SQRex*)sq_vm_malloc(sizeof(SQRex));
  new (r) SQRex();
  r->pat = pattern;
  try {
    Parser ps{r, pattern};
    SQInteger root = ps.alt();
    if (*ps.p) ps.fail("unexpected character");
    Codegen cg{r};
    cg.gen(root, 0);
    cg.emit(R_MATCH);
  } catch (const RexError&) {
    if (error) *error = r->error;
    sqstd_rex_free(r);
    return nullptr;
  }
  // The capture slots are sized only after parsing, once ngroups is known.
  r->caps.resize((SQUnsignedInteger)r->ngroups * 2, nullptr);
  return r;
}

void sqstd_rex_free(SQRex* exp) {
  if (!exp) return;
  // The destructor runs explicitly, matching the placement new in sqstd_rex_compile.
  exp->~SQRex();
  sq_vm_free(exp, sizeof(SQRex));
}

// Makes one anchored attempt at position at. It clears captures and steps first, and on success
// records group 0 as the span from at to *end.
static bool rex_at(SQRex* r, const SQChar* at, const SQChar** end) {
  if (r->stopped) return false;
  for (SQUnsignedInteger i = 0; i < r->caps.size(); i++) r->caps[i] = nullptr;
  start_steps(r);
  if (!run(r, 0, at, 0, end)) return false;
  r->caps[0] = at;
  r->caps[1] = *end;
  return true;
}

SQBool sqstd_rex_match(SQRex* exp, const SQChar* text) {
  exp->bol = text;
  exp->eol = text + strlen(text);
  const SQChar* end;
  // the whole text must match: try the longest alternatives by requiring the end
  for (SQUnsignedInteger i = 0; i < exp->caps.size(); i++) exp->caps[i] = nullptr;
  start_steps(exp);
  if (!run(exp, 0, text, 0, &end)) return SQFalse;
  if (end == exp->eol) { exp->caps[0] = text; exp->caps[1] = end; return SQTrue; }
  // an earlier alternative matched less: retry anchored at the end
  RexInst saved = exp->prog.back();
  // Turns the final R_MATCH into R_EOL and appends a new R_MATCH, so only paths that reach the end
  // of the text succeed. For "a|ab" on "ab", the first run stops after "a", and this rerun takes
  // the second alternative.
  exp->prog.back().op = R_EOL;
  exp->prog.push_back(saved);
  bool ok = rex_at(exp, text, &end);
  exp->prog.pop_back();
  // The program is restored whether or not the rerun succeeded.
  exp->prog.back() = saved;
  return ok ? SQTrue : SQFalse;
}

void sqstd_rex_watch(SQRex* exp, HSQUIRRELVM v) {
  // Later matches consult this VM's budget every REX_CHECK_STEPS steps. Clearing stopped
  // re-enables matching.
  exp->vm = v;
  exp->stopped = false;
}

bool sqstd_rex_unwatch(SQRex* exp) {
  exp->vm = nullptr;
  // Reports whether the budget hook stopped a match during the watch.
  return exp->stopped;
}

SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end, const SQChar** out_begin, const SQChar** out_end) {
  exp->bol = text_begin;
  exp->eol = text_end;
  // Tries each start from left to right, and the first success wins. text_end itself is tried too,
  // so a pattern that matches empty succeeds at the end. Each start gets its own step limit.
  for (const SQChar* p = text_begin; p <= text_end && !exp->stopped; p++) {
    const SQChar* end;
    if (rex_at(exp, p, &end)) {
      if (out_begin) *out_begin = p;
      if (out_end) *out_end = end;
      return SQTrue;
    }
  }
  return SQFalse;
}

SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end) {
  return sqstd_rex_searchrange(exp, text, text + strlen(text), out_begin, out_end);
}

// The count includes group 0, the whole match.
SQInteger sqstd_rex_getsubexpcount(SQRex* exp) { return exp->ngroups; }

SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp) {
  if (n < 0 || n >= exp->ngroups) return SQFalse;
  const SQChar* b = exp->caps[n * 2];
  const SQChar* e = exp->caps[n * 2 + 1];
  subexp->begin = b;
  // len is -1 for a group that took no part in the match, and begin may then be null.
  subexp->len = (b && e && e >= b) ? e - b : -1;
  return SQTrue;
}
