// The texts of parameter type, instanceof and compile errors
function attempt(f) { try { f(); print("no error\n"); } catch (e) print(e + "\n"); }
attempt(@() [2, 1].sort(5));
attempt(@() newthread("f"));
attempt(@() "abc".slice("x"));
attempt(@() { a = 1 }.filter(null));
attempt(@() (@() 0).bindenv(1));
class Plain {}
attempt(@() Plain() instanceof {});
attempt(@() 5 instanceof {});
foreach (src in ["local = 1", "class C { function }", "foreach (1 in []) {}", "function f() {", "local x = ",
                 "local x = 1; delete x", "local x = 1; function f() { delete x; }", "delete 5", "print(1,)",
                 "class { }", "class 5 { }", "local 1abc = 2;", "return 'ab';",
                 "switch (1) { default: break; default: break; }", "switch (1) { default: break; case 1: break; }",
                 "const X = [1];"]) {
  try { compilestring(src); print(src + " -> compiles\n"); } catch (e) print(src + " -> " + e + "\n");
}
