// Preloaded into the program by the tests (LD_PRELOAD): replaces a file by renaming another over
// it, as a sync tool does, at a step that a ScanArchive run reaches at a known point, once each
// (each variable may name several renames, done in order: "FROM|TO;FROM|TO").
//   VO_SWAP_AT_LOCK="FROM|TO"            when the run locks its directory (".epi-recon.lock"):
//                                        after it opened the archive, before it looks at it again
//   VO_SWAP_AT_RECORD="FROM|TO"          when the run opens the export folder's record
//                                        ("cfls/input.txt") to read it
//   VO_SWAP_AT_EXPORT_FOLDER="FROM|TO"   when a first pass makes its temporary export folder
//                                        ("cfls.tmp..."): after it digested the archive, before
//                                        it restores the archive's side files
//   VO_SWAP_AT_MAPS="FROM|TO"            when a first pass creates the first file in that folder:
//                                        its maps are computed, not yet written
//   VO_SWAP_AT_IMAGES="FROM|TO"          when an image pass creates its first file in
//                                        "dicomImages": it compared the record and the results
// and cuts a file short, as `cp` over it does (it truncates, then writes):
//   VO_CUT_AT_RESTORE="FILE|SIZE"        when the run first renames a file into place (a first
//                                        pass: the first side file that it restores), FILE is cut
//                                        to SIZE bytes before the rename
// and records what the program opens and renames:
//   VO_CALL_LOG="FILE"                   a line for each: "open PATH", "rename FROM TO",
//                                        appended to FILE
// Without them the program runs as it would. A rename that fails is reported on standard error.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Renames FROM over TO for each pair that the variable names, in order, the first time only.
void SwapOnce(char const* variable, bool& done)
{
  char const* value = ::getenv(variable);
  if (done || value == nullptr)
  {
    return;
  }
  done = true;
  while (*value != '\0')
  {
    char const* const bar = ::strchr(value, '|');
    char const* end = bar != nullptr ? ::strchr(bar, ';') : nullptr;
    if (end == nullptr)
    {
      end = value + ::strlen(value);
    }
    char from[4096];
    char to[4096];
    size_t const fromLength = bar != nullptr ? static_cast<size_t>(bar - value) : 0;
    size_t const toLength = bar != nullptr ? static_cast<size_t>(end - bar - 1) : 0;
    if (bar == nullptr || fromLength >= sizeof(from) || toLength >= sizeof(to))
    {
      ::dprintf(2, "SwapAtRunSteps: %s is not FROM|TO;FROM|TO...\n", variable);
      return;
    }
    ::memcpy(from, value, fromLength);
    from[fromLength] = '\0';
    ::memcpy(to, bar + 1, toLength);
    to[toLength] = '\0';
    if (::rename(from, to) != 0)
    {
      ::dprintf(2, "SwapAtRunSteps: cannot rename %s to %s: %s\n", from, to, ::strerror(errno));
    }
    value = *end == ';' ? end + 1 : end;
  }
}

// The last element of the path.
char const* FileName(char const* path)
{
  char const* const slash = ::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool EndsWith(char const* text, char const* end)
{
  size_t const a = ::strlen(text);
  size_t const b = ::strlen(end);
  return a >= b && ::strcmp(text + a - b, end) == 0;
}

// Whether the descriptor is open on a directory's run lock.
bool IsRunLock(int descriptor)
{
  char link[64];
  ::snprintf(link, sizeof(link), "/proc/self/fd/%d", descriptor);
  char target[4096];
  ssize_t const length = ::readlink(link, target, sizeof(target) - 1);
  if (length < 0)
  {
    return false;
  }
  target[length] = '\0';
  return ::strcmp(FileName(target), ".epi-recon.lock") == 0;
}

template <class Function>
Function Next(char const* name)
{
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether the name of the path's folder begins with the prefix.
bool FolderNameBeginsWith(char const* path, char const* prefix)
{
  char const* const slash = ::strrchr(path, '/');
  if (slash == nullptr)
  {
    return false;
  }
  char const* folder = slash;
  while (folder > path && folder[-1] != '/')
  {
    --folder;
  }
  size_t const length = ::strlen(prefix);
  return static_cast<size_t>(slash - folder) >= length && ::strncmp(folder, prefix, length) == 0;
}

// Appends "CALL FIRST[ SECOND]" to the log that VO_CALL_LOG names.
void LogCall(char const* call, char const* first, char const* second)
{
  char const* const log = ::getenv("VO_CALL_LOG");
  if (log == nullptr)
  {
    return;
  }
  static auto const open = Next<int (*)(char const*, int, ...)>("open");
  int const descriptor = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (descriptor >= 0)
  {
    ::dprintf(descriptor, "%s %s%s%s\n", call, first, second != nullptr ? " " : "",
              second != nullptr ? second : "");
    ::close(descriptor);
  }
}

// The swaps at the record's read and at the first file of a pass's output folder, then the
// open itself by the library's function of that name.
int OpenAfterSwap(char const* name, char const* path, int flags, mode_t mode)
{
  LogCall("open", path, nullptr);
  if ((flags & O_ACCMODE) == O_RDONLY && EndsWith(path, "/cfls/input.txt"))
  {
    static bool done = false;
    SwapOnce("VO_SWAP_AT_RECORD", done);
  }
  if ((flags & O_CREAT) != 0 && FolderNameBeginsWith(path, "cfls.tmp"))
  {
    static bool done = false;
    SwapOnce("VO_SWAP_AT_MAPS", done);
  }
  if ((flags & O_CREAT) != 0 && FolderNameBeginsWith(path, "dicomImages"))
  {
    static bool done = false;
    SwapOnce("VO_SWAP_AT_IMAGES", done);
  }
  return Next<int (*)(char const*, int, ...)>(name)(path, flags, mode);
}

// Cuts the file that VO_CUT_AT_RESTORE names ("FILE|SIZE"), the first time only.
void CutOnce()
{
  static bool done = false;
  char const* const value = ::getenv("VO_CUT_AT_RESTORE");
  if (done || value == nullptr)
  {
    return;
  }
  done = true;
  char const* const bar = ::strrchr(value, '|');
  char file[4096];
  size_t const length = bar != nullptr ? static_cast<size_t>(bar - value) : 0;
  if (bar == nullptr || length >= sizeof(file))
  {
    ::dprintf(2, "SwapAtRunSteps: VO_CUT_AT_RESTORE is not FILE|SIZE\n");
    return;
  }
  ::memcpy(file, value, length);
  file[length] = '\0';
  if (::truncate(file, static_cast<off_t>(::strtoll(bar + 1, nullptr, 10))) != 0)
  {
    ::dprintf(2, "SwapAtRunSteps: cannot cut %s: %s\n", file, ::strerror(errno));
  }
}

// The mode argument of an open that creates.
mode_t ModeOf(int flags, va_list arguments)
{
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int flock(int descriptor, int operation)
{
  static bool done = false;
  if (IsRunLock(descriptor))
  {
    SwapOnce("VO_SWAP_AT_LOCK", done);
  }
  static auto const next = Next<int (*)(int, int)>("flock");
  return next(descriptor, operation);
}

extern "C" int rename(char const* from, char const* to)
{
  CutOnce();
  LogCall("rename", from, to);
  static auto const next = Next<int (*)(char const*, char const*)>("rename");
  return next(from, to);
}

extern "C" int mkdir(char const* path, mode_t mode)
{
  static bool done = false;
  if (::strncmp(FileName(path), "cfls.tmp", 8) == 0)
  {
    SwapOnce("VO_SWAP_AT_EXPORT_FOLDER", done);
  }
  static auto const next = Next<int (*)(char const*, mode_t)>("mkdir");
  return next(path, mode);
}

extern "C" int open(char const* path, int flags, ...)
{
  va_list arguments;
  va_start(arguments, flags);
  mode_t const mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAfterSwap("open", path, flags, mode);
}

extern "C" int open64(char const* path, int flags, ...)
{
  va_list arguments;
  va_start(arguments, flags);
  mode_t const mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAfterSwap("open64", path, flags, mode);
}
