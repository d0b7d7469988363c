// Captures what a call writes to standard error (file descriptor 2), so a test can assert the exact
// diagnostic lines an operation wrote and that it wrote no others.
//
//   StderrCapture cap;                 // from here on fd 2 goes to a private temporary file
//   sectab_PushPacket(h, packet);
//   EXPECT_EQ(cap.lines(), (std::vector<std::string>{"libsectab error (PSI decoder): not a TS packet"}));
//
// lines() ends the capture (fd 2 is restored) and returns every line written, each WITHOUT its
// trailing "\n". Every line the library writes ends with "\n"; when the captured text does not, the
// unterminated rest is still returned as a last line and the test fails with a message saying so.
// text() returns the raw bytes instead. Both may be called more than once; the capture also ends in
// the destructor. Captures do not nest.
#pragma once

#include <string>
#include <vector>

namespace sectab::test {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture (if still running) and returns the lines written, without their "\n".
  std::vector<std::string> lines();
  // Ends the capture (if still running) and returns everything written, byte for byte.
  std::string text();

 private:
  void stop();

  int saved_fd_ = -1;
  int file_fd_ = -1;
  std::string text_;
};

}  // namespace sectab::test
