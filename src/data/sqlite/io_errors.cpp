#include "io_errors.h"

#include <sqlite3.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace caselore::sqliteio {

namespace {

thread_local int t_failedErrno = 0;

// A copy of one of the underlying file's method tables with the calls that can fail
// for want of space wrapped; `base` is the table it copies. `methods` comes first, so a
// file's method pointer leads back to its copy.
struct Wrapped {
    sqlite3_io_methods methods;
    const sqlite3_io_methods *base;
};

const sqlite3_io_methods *baseOf(sqlite3_file *file)
{
    return reinterpret_cast<const Wrapped *>(file->pMethods)->base;
}

int keepErrno(int rc)
{
    if ((rc & 0xff) == SQLITE_IOERR || rc == SQLITE_FULL)
        t_failedErrno = errno;
    return rc;
}

int write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    return keepErrno(baseOf(file)->xWrite(file, data, amount, offset));
}

int truncate(sqlite3_file *file, sqlite3_int64 size)
{
    return keepErrno(baseOf(file)->xTruncate(file, size));
}

int sync(sqlite3_file *file, int flags)
{
    return keepErrno(baseOf(file)->xSync(file, flags));
}

std::mutex g_mutex;
std::map<const sqlite3_io_methods *, std::unique_ptr<Wrapped>> g_wrapped; // never freed: open files use them
sqlite3_vfs g_vfs{};

const sqlite3_io_methods *wrap(const sqlite3_io_methods *base)
{
    const std::lock_guard lock(g_mutex);
    std::unique_ptr<Wrapped> &w = g_wrapped[base];
    if (!w) {
        w = std::make_unique<Wrapped>(Wrapped{*base, base});
        w->methods.xWrite = &write;
        w->methods.xTruncate = &truncate;
        w->methods.xSync = &sync;
    }
    return &w->methods;
}

int open(sqlite3_vfs *self, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    // The default at the time of opening, so a layer registered later (a test's
    // injected faults) is the one underneath.
    sqlite3_vfs *under = sqlite3_vfs_find(nullptr);
    if (!under || under == self || under->szOsFile > self->szOsFile)
        under = static_cast<sqlite3_vfs *>(self->pAppData);
    const int rc = under->xOpen(under, name, file, flags, outFlags);
    if (rc == SQLITE_OK && file->pMethods)
        file->pMethods = wrap(file->pMethods);
    return rc;
}

} // namespace

const char *vfsName()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *base = sqlite3_vfs_find(nullptr);
        g_vfs = *base;
        g_vfs.zName = "caselore-io";
        g_vfs.pAppData = base;
        g_vfs.szOsFile = base->szOsFile + 256; // room for a larger layer underneath
        g_vfs.xOpen = &open;
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return g_vfs.zName;
}

int failedErrno()
{
    return t_failedErrno;
}

void resetFailedErrno()
{
    t_failedErrno = 0;
}

} // namespace caselore::sqliteio
