// Standard error (file descriptor 2) redirected into an unnamed temporary file while the
// object lives: what any thread or library of the process writes there is kept for Text()
// instead of reaching the terminal.
#pragma once

#include <string>

namespace VoTest
{

class StandardErrorCapture
{
public:
  // Throws std::runtime_error when the redirection cannot be made.
  StandardErrorCapture();
  // Puts the original standard error back.
  ~StandardErrorCapture();
  StandardErrorCapture(StandardErrorCapture const&) = delete;
  StandardErrorCapture& operator=(StandardErrorCapture const&) = delete;

  // Everything written to standard error since the capture began.
  std::string Text() const;

private:
  int mySaved;  // the original descriptor 2
  int myFile;   // the temporary file
};

}  // namespace VoTest
