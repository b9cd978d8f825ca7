/*
 * Redirects descriptor 2 into an unlinked temporary file. The constructor saves the original
 * descriptor with dup and points descriptor 2 at the file, Text reads the file back, and the
 * destructor restores the saved descriptor. Each of these first flushes the C and C++ streams, so
 * that buffered output lands on the side it was written for.
 */
#include "support/StandardErrorCapture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include <unistd.h>

namespace VoTest
{

namespace
{

std::runtime_error Failure(char const* what)
{
  return std::runtime_error(std::string("Cannot capture standard error: ") + what + ": " +
                            std::strerror(errno));
}

// Output still held by the C and C++ streams goes out before the descriptor changes.
void FlushStreams()
{
  std::cerr.flush();
  std::clog.flush();
  std::fflush(stderr);
}

}  // namespace

StandardErrorCapture::StandardErrorCapture() : mySaved(-1), myFile(-1)
{
  char const* const folder = std::getenv("TMPDIR");
  std::string name =
      std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/vo-stderr-XXXXXX";
  myFile = mkstemp(&name[0]);
  if (myFile < 0)
  {
    throw Failure("mkstemp");
  }
  // Unlinked at once: the file then lives only through the open descriptors and leaves nothing on
  // disk once they close, even if the process dies.
  unlink(name.c_str());
  FlushStreams();
  mySaved = dup(STDERR_FILENO);
  if (mySaved < 0 || dup2(myFile, STDERR_FILENO) < 0)
  {
    // errno is read into the error here, before the close calls below can change it.
    std::runtime_error const error = Failure("dup");
    if (mySaved >= 0)
    {
      close(mySaved);
    }
    close(myFile);
    throw error;
  }
}

StandardErrorCapture::~StandardErrorCapture()
{
  FlushStreams();
  dup2(mySaved, STDERR_FILENO);
  close(mySaved);
  close(myFile);
}

std::string StandardErrorCapture::Text() const
{
  FlushStreams();
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  // pread leaves alone the file offset that descriptor 2 shares with myFile, so later writes still
  // go to the end and never over text already read.
  for (ssize_t got; (got = pread(myFile, buffer, sizeof buffer, offset)) > 0; offset += got)
  {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace VoTest
