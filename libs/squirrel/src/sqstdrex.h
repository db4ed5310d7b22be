// What the regexp natives tell the matcher beyond the public sqstd_rex_* calls.
#pragma once
#include "sqstdstring.h"

// Until the unwatch, matches ask v's budget hook (sq_checkbudget) as they go, so that a
// stop of the scripts ends them.
void sqstd_rex_watch(SQRex* exp, HSQUIRRELVM v);
// Ends the watch. True when a match ended because the hook stopped the scripts (its error
// is raised in the VM).
bool sqstd_rex_unwatch(SQRex* exp);
