// Preloaded into the program by the tests (LD_PRELOAD): replaces a file by renaming another over
// it, as a sync tool does, at a step that a ScanArchive run reaches at a known point, once each
// (each variable may name several renames, done in order: "FROM|TO;FROM|TO").
//   VO_SWAP_AT_LOCK="FROM|TO"            when the run locks its directory (".epi-recon.lock"):
//                                        after it opened the archive, before it looks at it again
//   VO_SWAP_AT_RECORD="FROM|TO"          when the run opens the export folder's record
//                                        ("cfls/input.txt") to read it
//   VO_SWAP_AT_EXPORT_FOLDER="FROM|TO"   when a first pass makes its temporary export folder
//                                        ("cfls.tmp..."): after it digested the archive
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

// The swap at the record's read, then the open itself by the library's function of that name.
int OpenAfterSwap(char const* name, char const* path, int flags, mode_t mode)
{
  static bool done = false;
  if ((flags & O_ACCMODE) == O_RDONLY && EndsWith(path, "/cfls/input.txt"))
  {
    SwapOnce("VO_SWAP_AT_RECORD", done);
  }
  return Next<int (*)(char const*, int, ...)>(name)(path, flags, mode);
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
