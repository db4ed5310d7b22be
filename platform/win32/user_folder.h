#pragma once
// Where the desktop keeps each user's application data.

// The per-user data root with a trailing '/': $XDG_DATA_HOME when it is an absolute
// path, else .local/share/ in the home folder ($HOME, or the user database's entry when
// HOME is unset, empty or a relative path). Written to `out` whole; false, with errno
// ENOENT when there is no home folder or ENAMETOOLONG when the root does not fit in
// `size`.
bool get_user_data_root(char* out, int size);

// The folder for temporary files with a trailing '/': $TMPDIR when it is an absolute
// path, else /tmp/. Written to `out` whole; false, with errno ENAMETOOLONG, when it
// does not fit in `size`.
bool get_temp_root(char* out, int size);
