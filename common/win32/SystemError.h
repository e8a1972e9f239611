#pragma once
// Windows's error numbers as the errno values the rest of the program reads, so that a
// failure is told the same way on both platforms.
namespace zv::win32 {

// The errno value nearest to a GetLastError() value; EIO where none is near.
int ErrnoOf(unsigned long error);

// errno set from GetLastError(); gives the value set.
int SetErrnoFromLastError();

}  // namespace zv::win32
