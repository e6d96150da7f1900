// The platform layer on Windows: UTF-8 paths as UTF-16 for the wide calls, streams in binary mode
// over handles that CreateFileW opens, one-step replacement by MoveFileExW, keys from
// BCryptGenRandom, and '\' and drive letters in paths. Win32 errors become the errno values the
// C runtime gives them, so a message names them with strerror's text as everywhere else.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include <bcrypt.h>

#include <memory>

namespace vak::platform {

namespace {

// The errno of the calling thread's last Win32 error.
int lastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_INVALID_NAME:
    case ERROR_NO_UNICODE_TRANSLATION:
        return EINVAL;
    default:
        return EIO;
    }
}

// A UTF-8 path as the UTF-16 one the wide calls take; empty (with the Win32 error set) when it is
// no valid UTF-8 or memory runs out.
class WidePath {
  public:
    explicit WidePath(const char* path) {
        int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
        if (length <= 0)
            return;
        wide_ = (wchar_t*)malloc((size_t)length * sizeof(wchar_t));
        if (!wide_) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return;
        }
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_, length);
    }
    ~WidePath() {
        free(wide_);
    }
    WidePath(const WidePath&) = delete;
    WidePath& operator=(const WidePath&) = delete;

    // The path, or NULL when it could not be converted.
    const wchar_t* get() const {
        return wide_;
    }

  private:
    wchar_t* wide_ = nullptr;
};

// Every other process may read, write, rename or remove a file the library holds open, as on
// POSIX; a file removed while open goes once it is closed.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A C stream over handle, which it then owns; NULL (the handle closed) on failure.
FILE* streamOver(HANDLE handle, int flags, const char* mode) {
    int fd = _open_osfhandle((intptr_t)handle, flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return NULL;
    }
    FILE* file = _fdopen(fd, mode);
    if (!file)
        _close(fd);
    return file;
}

HANDLE handleOf(FILE* file) {
    return (HANDLE)_get_osfhandle(_fileno(file));
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isDriveLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

FILE* openRegular(const char* path) {
    WidePath wide(path);
    if (!wide.get())
        return NULL;
    HANDLE handle = CreateFileW(wide.get(), GENERIC_READ, kShareAll, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return NULL;
    // A directory cannot be opened without backup semantics; a console, a pipe or a device
    // (NUL, COM1) is no disk file.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return NULL;
    }
    return streamOver(handle, _O_RDONLY, "rb");
}

bool regularSize(FILE* file, uint64_t* size) {
    HANDLE handle = handleOf(file);
    LARGE_INTEGER bytes;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileSizeEx(handle, &bytes))
        return false;
    *size = (uint64_t)bytes.QuadPart;
    return true;
}

int64_t position(FILE* file) {
    return _ftelli64(file);
}

// ReadFile at an offset of its own, given in the OVERLAPPED record, on a handle opened for
// plain reading: the read waits, and no stream position matters.
size_t readAt(FILE* file, uint64_t offset, char* out, size_t size) {
    HANDLE handle = handleOf(file);
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at = {};
        at.Offset = (DWORD)(offset + done);
        at.OffsetHigh = (DWORD)((offset + done) >> 32);
        DWORD want = size - done > (1u << 30) ? (1u << 30) : (DWORD)(size - done), got = 0;
        if (!ReadFile(handle, out + done, want, &got, &at) || got == 0)
            break;
        done += got;
    }
    return done;
}

unsigned processors() {
    DWORD_PTR process, system;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process; process &= process - 1)
            count++;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (unsigned)info.dwNumberOfProcessors : 1;
}

bool randomBytes(void* bytes, size_t size, bool) {
    return size <= ULONG_MAX && BCRYPT_SUCCESS(BCryptGenRandom(NULL, (PUCHAR)bytes, (ULONG)size,
                                                               BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void preferHugePages(void*, size_t) {}

void preferHugePagesForGrownBlock(void*, size_t) {}

const char* lastSeparator(const char* path) {
    const char* last = NULL;
    for (const char* c = path; *c; ++c)
        if (isSeparator(*c) || (c == path + 1 && *c == ':' && isDriveLetter(path[0])))
            last = c;
    return last;
}

bool isAbsolute(const char* path) {
    return isSeparator(path[0]) ||
           (isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2]));
}

std::vector<std::string> entries(const char* dir) {
    std::vector<std::string> names;
    std::string pattern = std::string(dir[0] ? dir : ".\\") + "*";
    WidePath wide(pattern.c_str());
    WIN32_FIND_DATAW found;
    HANDLE first = wide.get() ? FindFirstFileW(wide.get(), &found) : INVALID_HANDLE_VALUE;
    if (first == INVALID_HANDLE_VALUE)
        return names;
    // Closed however the function ends: a name that cannot be kept throws.
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> listing(first, FindClose);
    do {
        int length = WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, NULL, 0, NULL, NULL);
        if (length > 1) {
            std::string name((size_t)length - 1, '\0');
            WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, &name[0], length, NULL, NULL);
            names.push_back(name);
        }
    } while (FindNextFileW(listing.get(), &found));
    return names;
}

Status status(const char* path, bool follow) {
    WidePath wide(path);
    if (!wide.get())
        return {Kind::missing, 0};
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(wide.get(), 0, kShareAll, NULL, OPEN_EXISTING, flags, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        // What cannot be opened even to look at (held by another process) is known by its
        // attributes.
        DWORD attributes = GetFileAttributesW(wide.get());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return {Kind::missing, 0};
        return {attributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::directory : Kind::regular, 0};
    }
    Kind kind = Kind::other;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information)) {
        DWORD attributes = information.dwFileAttributes;
        kind = !follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::other
               : attributes & FILE_ATTRIBUTE_DIRECTORY                ? Kind::directory
                                                                      : Kind::regular;
    }
    CloseHandle(handle);
    return {kind, 0};
}

// NTFS, FAT and ReFS all allow 255 UTF-16 units in a name.
bool nameTooLong(const char*, const char* name) {
    int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, NULL, 0);
    return units > 256;
}

FILE* openInPlace(const char* path) {
    WidePath wide(path);
    return wide.get() ? _wfopen(wide.get(), L"wb") : NULL;
}

FILE* createNew(const char* path, int* error) {
    WidePath wide(path);
    HANDLE handle = wide.get() ? CreateFileW(wide.get(), GENERIC_WRITE, kShareAll, NULL, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, NULL)
                               : INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) {
        *error = lastError();
        return NULL;
    }
    FILE* file = streamOver(handle, _O_WRONLY, "wb");
    if (!file) {
        *error = EMFILE;
        DeleteFileW(wide.get());
    }
    return file;
}

// A file replaced by MoveFileExW takes the new file's attributes; Windows keeps no POSIX
// permission bits to carry over.
void setMode(FILE*, unsigned) {}

size_t writeSome(FILE* file, const char* data, size_t length, int* error) {
    DWORD written = 0;
    DWORD piece = length > (1u << 30) ? (1u << 30) : (DWORD)length;
    if (!WriteFile(handleOf(file), data, piece, &written, NULL) || written == 0) {
        *error = written == 0 && GetLastError() == ERROR_SUCCESS ? EIO : lastError();
        return 0;
    }
    return written;
}

// MoveFileExW renames in one step on one volume. ReplaceFileW would keep more of the replaced
// file (its ACL and creation time), but some of its failures leave the target renamed away,
// which breaks the promise that a failure changes no file.
int replace(const char* from, const char* to) {
    WidePath wideFrom(from), wideTo(to);
    if (!wideFrom.get() || !wideTo.get())
        return lastError();
    if (MoveFileExW(wideFrom.get(), wideTo.get(), MOVEFILE_REPLACE_EXISTING))
        return 0;
    // Windows denies access where POSIX names the reason, a directory in the way.
    int error = lastError();
    return error == EACCES && status(to, false).kind == Kind::directory ? EISDIR : error;
}

int moveTo(const char* from, const char* to) {
    WidePath wideFrom(from), wideTo(to);
    if (!wideFrom.get() || !wideTo.get())
        return lastError();
    return MoveFileExW(wideFrom.get(), wideTo.get(), 0) ? 0 : lastError();
}

int link(const char* existing, const char* name) {
    WidePath wideExisting(existing), wideName(name);
    if (!wideExisting.get() || !wideName.get())
        return lastError();
    return CreateHardLinkW(wideName.get(), wideExisting.get(), NULL) ? 0 : lastError();
}

void remove(const char* path) {
    WidePath wide(path);
    if (wide.get())
        DeleteFileW(wide.get());
}

} // namespace vak::platform
