#pragma once

namespace frontend {
// A program started with standard input, output or error closed (`>&-`, a
// service manager that gives it none) would hand that number to the next
// file it opens, a log or an internal descriptor of Qt's, and what it
// prints would land there. Both fronts call this first thing: a closed one
// is opened on /dev/null in its place, and kept in mind, so that output
// meant for it is known to be lost.

void guardStandardStreams();
// Whether standard output was closed when the program started.
bool standardOutputWasClosed();

}  // namespace frontend
