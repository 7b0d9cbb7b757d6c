#pragma once
// The three standard descriptors, made safe before the program opens any file of its own.

namespace varunda {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Started with one of them
// closed, the program's first file (the lock, the output) would take its number and receive
// whatever is written to standard output or error. Standard output is opened for reading
// only: lines meant for it then fail to be written, as they should, instead of vanishing.
// False when /dev/null cannot be opened.
bool OpenClosedStandardDescriptors();

}  // namespace varunda
