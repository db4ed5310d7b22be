// Built-in functions
print(array(2).len() + " " + (array(2)[0] == null) + "\n");
print(typeof getroottable() + " " + typeof getconsttable() + "\n");
assert(true);
try { assert(false); } catch (e) { print(e + "\n"); }
try { assert(1 == 2, "custom message"); } catch (e) { print(e + "\n"); }
local fn = compilestring("return 40 + 2;");
print(fn() + "\n");
local fn2 = compilestring("return vargv.len();", "buf");
print(fn2.call(this, 1, 2) + "\n");
try { compilestring("local = ;"); } catch (e) { print("compile error caught\n"); }
local info = getstackinfos(1);
print(info.func + " " + info.line + "\n");
local self = getstackinfos(0);
print(self.func + " " + self.src + " " + self.line + "\n");
function cycles() { local a = {}; local b = { a = a }; a.b <- b; }
cycles();
print((collectgarbage() >= 2) + "\n");
print(typeof _version_ + " " + _intsize_ + " " + _floatsize_ + "\n");
local ok = false;
seterrorhandler(function(e) { ::handled <- e; });
print(typeof callee() + "\n");
print(getroottable().rawin("print") + "\n");
// strings to numbers
foreach (s in ["42", "1e2", "12abc", " 7", "0x1F", "-3.5", "", "abc"]) {
  try { print(s.tointeger() + " " + s.tofloat() + "\n"); } catch (e) { print("'" + s + "': " + e + "\n"); }
}
print("ff".tointeger(16) + "\n");
// clone takes tables, arrays and instances only
foreach (v in [1, 1.5, "s", null, true, print, class {}]) {
  try { clone v; print("cloned\n"); } catch (e) { print(e + "\n"); }
}
// error texts
foreach (f in [@() [].top(), @() [1].remove(3), @() [1, 2].slice(0, 5), @() [1, 2].slice(2, 1), @() "ab".slice(-5),
               @() [].pop(), @() [1].insert(5, 0), @() "x".slice(0, 1).tointeger(), @() array("n")]) {
  try { f(); print("no error\n"); } catch (e) { print(e + "\n"); }
}
// natives' infos: the count of parameters includes 'this' (a negative one is a minimum), and
// one registered without a type mask has no typecheck
function showTypecheck(tc) {
  if (tc == null) return "null";
  local s = "[";
  foreach (i, m in tc) s += (i ? " " : "") + m;
  return s + "]";
}
foreach (name in ["print", "error", "array", "seterrorhandler", "callee", "setdebughook", "enabledebuginfo",
                  "getroottable", "setroottable", "getconsttable", "setconsttable", "assert", "compilestring",
                  "collectgarbage", "resurrectunreachable", "type", "getstackinfos", "newthread", "suspend"]) {
  local infos = getroottable()[name].getinfos();
  print(name + " " + infos.native + " " + infos.name + " " + infos.paramscheck + " " + showTypecheck(infos.typecheck) + "\n");
}
foreach (f in ["abc".slice, [].weakref, {}.rawget, @() 0]) {
  local infos = f.getinfos();
  print(infos.name + " " + ("typecheck" in infos ? showTypecheck(infos.typecheck) : "script") + "\n");
}
// a wrong number of arguments is refused before the function runs
foreach (f in [@() getroottable(1), @() getconsttable(1), @() type(),
               @() print(1, 2), @() assert(true, "m", 3), @() assert(), @() array()]) {
  try { f(); print("no error\n"); } catch (e) { print(e + "\n"); }
}
assert(true, "not raised");
try { assert(false, "raised message"); } catch (e) print(e + "\n");
print((getroottable() == getroottable.call(this)) + " " + (typeof getconsttable()) + "\n");
// callee, collectgarbage and resurrectunreachable check no count of arguments
print(typeof callee(1) + " " + typeof collectgarbage(1) + " " + typeof resurrectunreachable(1, 2) + "\n");
