// Redirection of file descriptor 2 to an unlinked temporary file around the code under test.
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace sectab::test {

// Points descriptor 2 at a temporary file and later reads that file into text_. The constructor
// starts the capture; lines(), text() or the destructor ends it through stop(). saved_fd_ stays
// negative unless a capture is running, so repeated stops do nothing.
StderrCapture::StderrCapture() {
  char name[] = "/tmp/sectab-stderr-XXXXXX";
  file_fd_ = ::mkstemp(name);
  if (file_fd_ < 0) {
    ADD_FAILURE() << "StderrCapture: cannot create a temporary file";
    return;
  }
  ::unlink(name);
  // Text buffered earlier must go to the real standard error, not into the capture.
  std::fflush(stderr);
  saved_fd_ = ::dup(STDERR_FILENO);
  if (saved_fd_ < 0 || ::dup2(file_fd_, STDERR_FILENO) < 0) {
    ADD_FAILURE() << "StderrCapture: cannot redirect standard error";
    if (saved_fd_ >= 0) ::close(saved_fd_);
    saved_fd_ = -1;
  }
}

StderrCapture::~StderrCapture() {
  stop();
  if (file_fd_ >= 0) ::close(file_fd_);
}

void StderrCapture::stop() {
  if (saved_fd_ < 0) return;
  // Buffered text has to reach the file before descriptor 2 is restored.
  std::fflush(stderr);
  ::dup2(saved_fd_, STDERR_FILENO);
  ::close(saved_fd_);
  saved_fd_ = -1;
  // Writes through descriptor 2 moved the shared file offset to the end.
  if (::lseek(file_fd_, 0, SEEK_SET) < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(file_fd_, buf, sizeof buf);
    if (n <= 0) break;
    text_.append(buf, static_cast<size_t>(n));
  }
}

std::string StderrCapture::text() {
  stop();
  return text_;
}

std::vector<std::string> StderrCapture::lines() {
  stop();
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text_.size()) {
    size_t nl = text_.find('\n', start);
    if (nl == std::string::npos) {
      ADD_FAILURE() << "standard error ends without a newline: \"" << text_.substr(start) << "\"";
      out.push_back(text_.substr(start));
      break;
    }
    // Empty lines are kept as empty strings.
    out.push_back(text_.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace sectab::test
