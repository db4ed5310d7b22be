// Metamethods of a class: kept apart from its members, inherited, and called only where
// they apply
function attempt(f) { try { print(f() + "\n"); } catch (e) print(e + "\n"); }
local metas = ["_add", "_sub", "_mul", "_div", "_modulo", "_unm", "_typeof", "_get", "_set", "_newslot",
               "_delslot", "_cmp", "_call", "_cloned", "_nexti", "_tostring", "_inherited", "_newmember"];

// every metamethod, added after the declaration, and none of them is a member
class Every { plain = 1; }
foreach (name in metas) Every[name] <- function(...) { return null; };
local every = Every();
foreach (name in metas) {
  if ((name in Every) || Every.rawin(name) || (name in every)) print(name + " is a member\n");
}
print("plain: " + ("plain" in Every) + " " + Every.rawin("plain") + " " + ("plain" in every) + "\n");

// declared in a class body: not members either, yet they work and a derived class has them
class Vec {
  x = 0;
  constructor(v) { x = v; }
  function _add(o) { return Vec(x + o); }
  function _tostring() { return "Vec(" + x + ")"; }
  function _call(self, a) { return "called with " + a; }
  function _typeof() { return "Vec"; }
  function size() { return x; }
}
Vec._sub <- function(o) { return Vec(x - o); };
class Vec3 extends Vec {
  function baseText() { return base._tostring(); }
  function baseSize() { return base.size(); }
}
local names = [];
foreach (k, v in Vec) names.append(k);
names.sort();
print(names.reduce(@(a, b) a + " " + b) + "\n");
print(("_add" in Vec) + " " + ("_sub" in Vec) + " " + ("_call" in Vec(1)) + " " + ("_tostring" in Vec3) + "\n");
foreach (cls in [Vec, Vec3])
  print((cls(1) + 2) + " " + (cls(5) - 1) + " " + cls(1)(3) + " " + typeof cls(1) + "\n");
attempt(@() Vec._tostring);
attempt(@() Vec(1)._call);
attempt(@() Vec._sub);
attempt(@() Vec3(1).baseText());
print(Vec3(4).baseSize() + "\n");

// a _tostring that gives no string leaves the default text
class Shown {
  shown = null;
  constructor(s) { shown = s; }
  function _tostring() { return shown; }
}
foreach (s in [5, null, 1.5, true, [1]]) {
  local text = "" + Shown(s);
  print(typeof s + ": " + (text.find("(instance : 0x") == 0) + " " + (Shown(s).tostring().find("(instance : 0x") == 0) + "\n");
}
print(Shown("shown") + "\n");

// _newmember hears only the members of a class body, a derived class's body too
::heard <- [];
class Listener {
  function _newmember(key, value, attrs, isStatic) { ::heard.append(key); this.rawnewmember(key, value, attrs, isStatic); }
}
class Derived extends Listener {
  field = 1;
  static shared = 2;
  function method() { return 3; }
}
Derived.later <- 4;
Listener.other <- 5;
Derived.laterMethod <- function() { return 6; };
print(::heard.reduce(@(a, b) a + " " + b) + "\n");
print(Derived().field + " " + Derived.shared + " " + Derived().method() + " " + Derived.later + " " + Listener.other + " " + Derived().laterMethod() + "\n");

// _cmp orders two values of its own type; with any other type it is not called
class Ranked {
  rank = 0;
  constructor(r) { rank = r; }
  function _cmp(o) { print("_cmp "); return rank <=> o.rank; }
}
local ranked = {}.setdelegate({ _cmp = function(o) { print("_cmp "); return 0; } });
foreach (f in [@() Ranked(1) < Ranked(2), @() Ranked(2) <=> Ranked(1), @() ranked <= {}.setdelegate(ranked.getdelegate()),
               @() Ranked(1) < 5, @() 5 < Ranked(1), @() Ranked(1) >= 2.5, @() Ranked(1) <=> "text",
               @() ranked < 3, @() 3 > ranked, @() ranked < Ranked(1),
               @() [Ranked(1), 3].sort(), @() [3, Ranked(1)].sort()])
  attempt(f);
local sorted = [Ranked(2), Ranked(1)];
sorted.sort();
print("\n" + sorted[0].rank + " " + sorted[1].rank + "\n");
// an instance's '<-' goes to its class's _newslot; without one it is refused
class SlotLogger { function _newslot(k, v) { print("_newslot " + k + " " + v + "\n"); } }
local slotted = SlotLogger();
slotted.fresh <- 7;
try { (class {})().fresh <- 1; } catch (e) print(e + "\n");
// a _nexti that names a key the instance cannot read
class BadNexti { function _nexti(prev) { return prev == null ? "nowhere" : null; } }
try { foreach (k, v in BadNexti()) print(k + "\n"); } catch (e) print(e + "\n");
