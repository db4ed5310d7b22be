#pragma once
// The last word on a quit request. SIGTERM, SIGINT and SIGHUP ask the game to quit in
// order, which the main loop carries out; the guard makes sure the game ends even where
// no orderly quit can happen. A message box up at the request, or shown after it, is
// closed at once (its process is ended), so that the code waiting on it goes on. The
// request arms the watchdog (platform/debug/watchdog.h): a game still running 1.8 s
// after the first request while its main thread waits (for a second it has used no CPU
// time: a lock held for good, a read that never returns) is ended with exit code 100,
// as a fatal error ends it; one that works on its way to the orderly quit has 10 s of
// CPU time, and 30 s on the clock (a busy machine gives it a share of a processor, and
// its shut-down takes longer than its work). Every file the game replaces is written beside
// it and renamed into place, so none is left half written.

// Readies the guard and starts the watchdog (the game calls it once at start-up, on the
// main thread; tests of the quit signals alone leave it off).
void start_quit_guard();
// A quit signal arrived: starts the countdown the first time. Async-signal-safe.
void quit_guard_notify();
// True once a quit signal arrived (it stays true): long work checks it to stop early.
bool quit_signal_received();
// Brackets a message box shown by this thread: its process is closed on a quit request,
// and never outlives the game.
void quit_guard_box_begin();
void quit_guard_box_end();
// Ends the process of a message box up now (the watchdog calls it, on its own thread).
void quit_guard_close_boxes();
