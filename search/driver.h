// The search driver: one run of vn from its arguments to its return code. It reads the switches,
// lists the input files (or takes standard input), reads each input whole, settles its line
// terminator, searches it, prints the counts and turns every failure into one line on standard error.
#pragma once

namespace vn {

// Returns 0 when something was found or the usage text was printed, 1 when nothing was found and
// -1 on every error.
int RunSearch(int argc, char** argv);

} // namespace vn
