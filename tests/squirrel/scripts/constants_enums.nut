// Constants and enumerations
const PI2 = 6.28;
const NAME = "torvane";
const FLAG = true;
const NEG = -5;
enum Color { Red, Green = 5, Blue }
enum Str { A = "a", B = "b" }
print(PI2 + " " + NAME + " " + FLAG + " " + NEG + "\n");
print(Color.Red + " " + Color.Green + " " + Color.Blue + " " + Str.B + "\n");
function usesConst() { return NAME + Color.Blue; }
print(usesConst() + "\n");
print(getconsttable().NAME + "\n");
// members without a value count up from 0 on their own
enum Mixed { A = 5, B, C, D = 10, F }
enum Neg { X = -2, Y }
print(Mixed.A + " " + Mixed.B + " " + Mixed.C + " " + Mixed.D + " " + Mixed.F + " " + Neg.Y + "\n");
// constants and the members of an enum are fixed: no assignment to them compiles
enum Fixed { A = 1 }
foreach (src in ["Fixed.A = 2", "Fixed.A <- 2", "Fixed.A += 1", "Fixed[\"A\"] = 2", "Fixed.A++", "++Fixed.A", "Fixed.A--",
                 "--Fixed[\"A\"]", "PI2 = 3", "NEG++"]) {
  try { compilestring(src); print(src + " -> compiles\n"); } catch (e) print(src + " -> " + e + "\n");
}
print(Fixed.A + "\n");
// an enum is read at compile time: its name is usable only as Name.member, so no script can
// hold the enum and change a member for every later reader
foreach (src in ["local t = Fixed;", "local t = Fixed; t.A = 2;", "print(Fixed)", "Fixed[\"A\"]", "typeof Fixed",
                 "Fixed.Missing", "return Fixed.A.tostring() + \"!\"", "local Fixed = {A = 3}; return Fixed.A"]) {
  try { local r = compilestring(src)(); print(src + " -> " + r + "\n"); } catch (e) print(src + " -> " + e + "\n");
}
print(Fixed.A + " " + Color.Green.tofloat() + "\n");
