// "settings.cfg": loading, the typed accessors and the safe write-back.
#include "engine/core/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/error_message.h"
#include "engine/core/file_replace.h"
#include "engine/core/log.h"
#include "engine/core/strings.h"
#include "engine/core/utils.h"

static const char SETTINGS_FILE[] = "settings.cfg";
static const char VERSION_KEY[] = "_CONFIG_VERSION_";

// State of the records; the list itself is one of the core globals.
static bool settings_loaded;      // the first access has tried to read the file
static bool settings_saved;       // the file on disk holds the list
static bool settings_unreadable;  // the file exists but could not be read: never overwrite it
static bool settings_write_failing;  // the last save failed (said once per failing streak)
static bool settings_retry_waits;    // a save failed and nothing changed since: wait for a change or the quit

// The settings' part of the on-screen errors: it stands until a save succeeds.
static const char* const SETTINGS_ERRORS = "settings";

static char* copy_text(const char* text, int len) {
  char* p = (char*)dlmalloc((size_t)len + 1);
  ASSERT(p);
  if (len > 0)
    memcpy(p, text, (size_t)len);
  p[len] = 0;
  return p;
}

SettingRecord::SettingRecord(const SettingRecord& other) {
  setKey(other.key, other.keyLen);
  setValue(other.value, other.valueLen);
}

SettingRecord& SettingRecord::operator=(const SettingRecord& other) {
  if (this != &other) {
    setKey(other.key, other.keyLen);
    setValue(other.value, other.valueLen);
  }
  return *this;
}

SettingRecord::~SettingRecord() {
  dlfree(key);
  dlfree(value);
}

void SettingRecord::setKey(const char* text, int len) {
  char* copy = copy_text(text, len);
  dlfree(key);
  key = copy;
  keyLen = len;
}

void SettingRecord::setValue(const char* text, int len) {
  char* copy = copy_text(text, len);
  dlfree(value);
  value = copy;
  valueLen = len;
}

static void append_record(const char* key, int keyLen, const char* value, int valueLen) {
  SettingRecord& r = setting_records.push();
  r.setKey(key, keyLen);
  r.setValue(value, valueLen);
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The file's text, NUL-terminated: key=value lines, "//" comments.
static void parse_settings(const char* p) {
  while (*p) {
    while (is_blank(*p))
      p++;
    if (p[0] == '/' && p[1] == '/') {
      while (*p && !is_line_end(*p))
        p++;
    } else if (*p && !is_line_end(*p)) {
      const char* key = p;
      while (*p && !is_blank(*p) && *p != '=' && !is_line_end(*p))
        p++;
      int keyLen = (int)(p - key);
      while (is_blank(*p))
        p++;
      if (*p == '=') {
        p++;
        while (is_blank(*p))
          p++;
        const char* value = p;
        while (*p && !is_line_end(*p))
          p++;
        const char* valueEnd = p;
        while (valueEnd > value && is_blank(valueEnd[-1]))
          valueEnd--;
        if (!(keyLen == (int)sizeof(VERSION_KEY) - 1 && memcmp(key, VERSION_KEY, (size_t)keyLen) == 0))
          append_record(key, keyLen, value, (int)(valueEnd - value));
      } else if (p[0] == '/' && p[1] == '/') {
        while (*p && !is_line_end(*p))
          p++;
      }
      // Anything else after a dropped key is read as a new item.
    }
    while (is_line_end(*p))
      p++;
  }
}

// The whole file into a NUL-terminated heap block. It is opened without waiting (a
// FIFO in its place would wait for a writer) and read only when it is a regular file.
// Null on failure with *why the reason, which is null when there is no file at all.
static char* read_settings_file(const char* path, const char** why) {
  *why = nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT)
      *why = strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0)
    *why = strerror(errno);
  else if (S_ISDIR(st.st_mode))
    *why = strerror(EISDIR);
  else if (!S_ISREG(st.st_mode))
    *why = "not a regular file";
  else if (st.st_size > INT_MAX - 1)
    *why = strerror(EFBIG);
  if (*why) {
    close(fd);
    return nullptr;
  }
  size_t length = (size_t)st.st_size;
  char* text = (char*)dlmalloc(length + 1);
  ASSERT(text);
  size_t got = 0;
  while (got < length) {
    ssize_t n = read(fd, text + got, length - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      *why = n < 0 ? strerror(errno) : strerror(EIO);  // EIO: the file shrank while it was read
      break;
    }
    got += (size_t)n;
  }
  close(fd);
  if (*why) {
    dlfree(text);
    return nullptr;
  }
  text[length] = 0;
  return text;
}

static void load_app_config() {
  settings_loaded = true;
  settings_saved = false;
  PathString path = get_appdata_folder_path(SETTINGS_FILE);
  if (path.isEmpty())
    return;  // no per-user folder: the defaults, never saved
  const char* why = nullptr;
  char* text = read_settings_file(path, &why);
  if (!text) {
    if (why) {
      settings_unreadable = true;
      debug("settings: can't read '%s' (%s); it will not be overwritten", path.c_str(), why);
    }
    return;  // no file yet: the first flush creates it
  }
  setting_records.clear();
  parse_settings(text);
  dlfree(text);
  settings_saved = true;
}

static void ensure_loaded() {
  if (!settings_loaded)
    load_app_config();
}

static SettingRecord* find_record(const char* key) {
  if (!key)
    return nullptr;
  int keyLen = (int)strlen(key);
  for (SettingRecord& r : setting_records)
    if (r.keyLen == keyLen && memcmp(r.key, key, (size_t)keyLen) == 0)
      return &r;
  return nullptr;
}

bool get_config_str(const char* key, char* buffer, int size) {
  ensure_loaded();
  SettingRecord* r = find_record(key);
  if (!r || r->valueLen + 1 > size)
    return false;
  memcpy(buffer, r->value, (size_t)r->valueLen + 1);
  return true;
}

bool get_config_int(const char* key, int* out) {
  char text[64];
  if (!get_config_str(key, text, sizeof(text)))
    return false;
  return parse_int(text, out);
}

bool get_config_bool(const char* key, bool* out) {
  int value;
  if (!get_config_int(key, &value))
    return false;
  *out = value != 0;
  return true;
}

bool get_config_float(const char* key, float* out) {
  char text[64];
  if (!get_config_str(key, text, sizeof(text)))
    return false;
  double value;
  if (!parse_double(text, &value))
    return false;
  *out = (float)value;
  return true;
}

// Why the file could not carry this key, or null when it can.
static const char* key_problem(const char* key) {
  if (strpbrk(key, " \t=\r\n"))
    return "it holds a space, tab, '=' or line break";
  if (key[0] == '/' && key[1] == '/')
    return "it begins with '//'";
  if (strcmp(key, VERSION_KEY) == 0)
    return "it is reserved";
  return nullptr;
}

static const char* value_problem(const char* value, int len) {
  for (int i = 0; i < len; i++)
    if (value[i] == 0 || is_line_end(value[i]))
      return "it holds a NUL or line break";
  if (len > 0 && (is_blank(value[0]) || is_blank(value[len - 1])))
    return "it begins or ends with a space or tab";
  return nullptr;
}

bool set_config_str(const char* key, const char* value, int len) {
  if (!key)
    return false;
  if (!value)
    value = "";
  if (len < 0)
    len = (int)strlen(value);
  if (const char* problem = key_problem(key)) {
    debug("settings: refused key '%s': %s", key, problem);
    return false;
  }
  if (const char* problem = value_problem(value, len)) {
    debug("settings: refused value of '%s': %s", key, problem);
    return false;
  }
  ensure_loaded();
  if (SettingRecord* r = find_record(key))
    r->setValue(value, len);
  else
    append_record(key, (int)strlen(key), value, len);
  settings_saved = false;
  settings_retry_waits = false;
  return true;
}

bool set_config_int(const char* key, int value) {
  TempString<32> text;
  return set_config_str(key, text.format("%d", value));
}

bool set_config_bool(const char* key, bool value) { return set_config_int(key, value ? 1 : 0); }

bool set_config_float(const char* key, float value) {
  TempString<64> text;
  return set_config_str(key, text.format("%g", (double)value));
}

// The file's text: the header, then one "key=value" line per record.
static void format_settings(DynArray<char>& text) {
  static const char header[] = "// Game settings\n_CONFIG_VERSION_=1\n\n";
  text.append((int)sizeof(header) - 1, header);
  for (const SettingRecord& r : setting_records) {
    text.append(r.keyLen, r.key);
    text.push() = '=';
    text.append(r.valueLen, r.value);
    text.push() = '\n';
  }
}

// In the log and on the screen, once per failing streak: a player who changed a setting
// learns that it is not kept yet. The screen has the reason alone, which fits a small
// window; the log names the file.
static void report_failed_save(const char* path, const char* why) {
  if (settings_write_failing)
    return;
  settings_write_failing = true;
  debug("settings: can't save '%s' (%s); will try again after the next change and at the quit", path, why);
  TempString<256> text;
  text.format("the settings could not be saved:\n%s", why);
  set_source_error(SETTINGS_ERRORS, text.c_str());
}

// Writes the settings when a change is pending; `retry` also tries again after a
// failed save that no change has followed.
static bool save_settings(bool retry) {
  // A flush before anything was read must not replace the file with an empty list.
  ensure_loaded();
  if (settings_saved)
    return true;
  if (settings_unreadable)
    return false;  // logged when the load failed
  // A failed save is not tried again every second, only after a change or at the quit.
  if (settings_retry_waits && !retry)
    return false;
  // The real file is replaced (a link to the settings is kept as a link), through a
  // temporary beside it, so the old settings survive any failure.
  PathString path = get_appdata_folder_path(SETTINGS_FILE);
  if (path.isEmpty())
    return false;  // no per-user folder: nothing is saved
  char resolved[PATH_MAX];
  PathString target(realpath(path, resolved) ? resolved : path.c_str());
  DynArray<char> text;
  format_settings(text);
  bool ok = replace_file(target, text.data, (size_t)text.size());
  int err = errno;
  if (!ok) {
    settings_retry_waits = true;
    report_failed_save(target.c_str(), strerror(err));
    return false;
  }
  settings_saved = true;
  settings_retry_waits = false;
  if (settings_write_failing)
    set_source_error(SETTINGS_ERRORS, nullptr);  // saved after all
  settings_write_failing = false;
  debug("app config saved");
  return true;
}

bool flush_app_config() { return save_settings(false); }

bool flush_app_config_at_quit() {
  bool ok = save_settings(true);
  if (!ok && settings_retry_waits)
    debug("settings: the changes since the last save are lost");
  return ok;
}

void close_app_config() {
  setting_records.clearAndFree();
  settings_loaded = false;
  settings_saved = false;
  settings_unreadable = false;
  settings_write_failing = false;
  settings_retry_waits = false;
  set_source_error(SETTINGS_ERRORS, nullptr);
}
