#pragma once

namespace frontend {
// A program whose output goes to a pipe, a FIFO or a socket lives on when
// the reader goes away (`tarvelinctl ... | head -3`, a log read by a
// program that exits): the write fails with EPIPE instead of SIGPIPE ending
// the program without a word, and the writer says so. Both fronts call this
// first thing.

void ignoreBrokenPipes();

}  // namespace frontend
