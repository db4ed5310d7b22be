#pragma once
// Start-up's check of the per-user folder. When <data root>TORVANE/ can't be made or
// written (or there is no home folder to hold it), a stand-in in the temporary folder,
// TORVANE-<uid>/, takes its place for the rest of the run: get_appdata_folder_path
// answers with it, so the log, the settings and the shader cache go there and never
// beside the executable. The player hears of it once, on standard error and at the
// top of the log. The stand-in is used only when it is a folder of this user's that
// no one else may enter; otherwise nothing is kept.

// Makes the per-user folder when missing and chooses the stand-in when it can't be
// written; false when neither can be written.
bool check_user_folder();
// The folder chosen in place of the per-user folder, with its trailing '/': the
// stand-in, or "" when there is no per-user folder and the stand-in was refused
// (nothing is written then); null while the per-user folder is in use.
const char* chosen_user_folder();
// The announcement of the stand-in (or of no writable folder at all); null when none.
const char* user_folder_note();
