// Control flow statements
for (local i = 0; i < 3; i++) print(i);
print("\n");
local n = 0;
while (true) { n++; if (n > 4) break; if (n % 2) continue; print(n); }
print("\n");
local d = 0;
do { d++; } while (d < 10);
print(d + "\n");
foreach (i, v in ["a", "b"]) print(i + v + " ");
print("\n");
local sum = 0;
foreach (k, v in { a = 1, b = 2, c = 3 }) sum += v;
print(sum + "\n");
foreach (c in "hi") print(c + " ");
print("\n");
function sw(x) {
  switch (x) {
    case 1: return "one";
    case 2:
    case 3: return "two-three";
    case "s": return "string";
    default: return "other";
  }
}
print(sw(1) + " " + sw(2) + " " + sw(3) + " " + sw("s") + " " + sw(9) + "\n");
local fall = "";
switch (1) { case 1: fall += "a"; case 2: fall += "b"; break; case 3: fall += "c"; }
print(fall + "\n");
try { throw { code = 7 }; } catch (e) { print("caught " + e.code + "\n"); }
try { local z = 1 / 0; } catch (e) { print(e + "\n"); }
function thrower() { throw "from function"; }
try { thrower(); } catch (e) { print(e + "\n"); }
local nested = "";
for (local i = 0; i < 3; i++) {
  try { if (i == 1) throw "x"; nested += i; } catch (e) { nested += "c"; continue; }
  nested += ";";
}
print(nested + "\n");
local outer = 0;
for (local i = 0; i < 3; i++) for (local j = 0; j < 3; j++) { if (j == 2) break; outer++; }
print(outer + "\n");
if (0) print("no\n"); else if (1) print("else-if\n"); else print("no\n");
{ local scoped = 1; print(scoped + "\n"); }
// a statement whose last token is '}' is ended: the next may follow on the same line
local lit = { a = 4 } print(lit.a + "\n");
local fexpr = function() { return "fexpr" } print(fexpr() + "\n");
local function fdecl() { return "fdecl" } print(fdecl() + "\n");
lit = { a = 5 } print(lit.a + "\n");
::Gtab <- { b = 6 } print(Gtab.b + "\n");
class Kls { v = 7 } print(Kls().v + "\n");
local kexpr = class { w = 8 } print(kexpr().w + "\n");
{ local inner = 9 } print("block\n");
if (lit.a) { print("then ") } print("after\n");
// anything else still needs a ';' or a new line
foreach (src in ["local t = { a = 1 }.a local b = 2", "local t = [1] local b = 2", "local f = (function() {}) local b = 2",
                 "x <- {} y <- 1", "return {} print(1)"]) {
  try { compilestring(src); print(src + " -> compiles\n"); } catch (e) print(src + " -> " + e + "\n");
}
