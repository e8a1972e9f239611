/*
 * Maps Windows error codes onto errno values, so that callers test one set of names on both
 * platforms; SetErrnoFromLastError applies the map to GetLastError and stores the result in errno.
 */
#include "common/win32/SystemError.h"

#include <windows.h>

#include <cerrno>

namespace zv::win32 {

int ErrnoOf(unsigned long error) {
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_LOCK_VIOLATION:
        // The value File::Lock callers test for a lock held elsewhere.
        return EWOULDBLOCK;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_INVALID_FUNCTION:  // a call the device does not take, as ENOTTY says
    case ERROR_NOT_SUPPORTED:
    case ERROR_BAD_COMMAND:
        return ENOTTY;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_TIMEOUT:
    // WAIT_TIMEOUT is a wait function's result rather than an error code, listed so that either
    // form of a timeout reads as ETIMEDOUT.
    case WAIT_TIMEOUT:
        return ETIMEDOUT;
    case ERROR_OPERATION_ABORTED:
        // Aborted I/O, such as a cancelled request, reads as an interrupted call.
        return EINTR;
    default:  // ERROR_NOT_READY, ERROR_BROKEN_PIPE, ERROR_DEVICE_NOT_CONNECTED, ...
        return EIO;
    }
}

int SetErrnoFromLastError() {
    errno = ErrnoOf(GetLastError());
    return errno;
}

}  // namespace zv::win32
