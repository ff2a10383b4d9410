"""A clock pinned by libfaketime for the programs a test runs, whatever
earlier runs left in /dev/shm.

libfaketime shares its state between a process and its children through a
semaphore and a shared memory object named by a process id,
/dev/shm/sem.faketime_sem_PID and /dev/shm/faketime_shm_PID. The faketime
wrapper makes the pair for its own pid and removes it when its program
ends; the library, preloaded without the wrapper, makes one for the
program's pid where FAKETIME_SHARED names none, and removes it at exit(),
not at _exit(), which this project's program ends with. So pairs are left
behind, and a later process of that pid fails: the wrapper with
"sem_open: File exists", the library where the shared memory is there
alone.

PinnedClock makes a pair of its own, under names that no pid gives, and
hands it to the library in FAKETIME_SHARED: the library then opens that
pair and makes none, whatever /dev/shm holds. The programs run with the
library preloaded directly, as the wrapper preloads it, not by the
wrapper. Closing the clock removes its pair.

    with pinned_clock.PinnedClock() as clock:
        subprocess.run([exe, "/PRINT"], env=clock.environment(
            "1710491405.4125", {"TZ": "Asia/Kathmandu"}))

The moment is seconds since 1970 in text, with the fraction libfaketime
reads as a binary float: 1710491405.4125 reads as .412 of its second,
where 1710491405.412 could read as .411999.
"""
import ctypes
import errno
import os
import secrets

# As the faketime wrapper preloads it: ld.so puts the system's library
# folder (lib/x86_64-linux-gnu on Debian) in place of $LIB.
LIBRARY = "/usr/$LIB/faketime/libfaketime.so.1"

# sem_open and shm_open are in the C library from glibc 2.34 on (Debian 12
# has 2.36). glibc's SEM_FAILED is a null pointer.
_libc = ctypes.CDLL(None, use_errno=True)
_libc.sem_open.restype = ctypes.c_void_p
_libc.sem_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint]
_libc.sem_close.argtypes = [ctypes.c_void_p]
_libc.sem_unlink.argtypes = [ctypes.c_char_p]
_libc.shm_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint]
_libc.shm_unlink.argtypes = [ctypes.c_char_p]


def _raise_errno(what, name):
    number = ctypes.get_errno()
    raise OSError(number, f"{what}: {os.strerror(number)}", name)


class PinnedClock:
    """A semaphore and a shared memory object of its own for libfaketime,
    from start() (or entering a with block) to close(); environment()
    gives what a program needs to run on the clock pinned at a moment."""

    def __init__(self):
        token = f"{os.getpid()}_{secrets.token_hex(8)}"
        self.semaphore = f"/quorvanta_clock_sem_{token}"
        self.memory = f"/quorvanta_clock_shm_{token}"
        self.started = False

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exception):
        self.close()

    def start(self):
        """Makes the pair; raises OSError where it cannot."""
        semaphore = _libc.sem_open(self.semaphore.encode(),
                                   os.O_CREAT | os.O_EXCL, 0o600, 1)
        if not semaphore:
            _raise_errno("sem_open", self.semaphore)
        _libc.sem_close(semaphore)
        self.started = True
        descriptor = _libc.shm_open(self.memory.encode(),
                                    os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o600)
        if descriptor < 0:
            number = ctypes.get_errno()
            self.close()
            raise OSError(number, f"shm_open: {os.strerror(number)}",
                          self.memory)
        # Zeros, as the wrapper's: its count of calls at 0. A whole page,
        # so that the library's mapping lies within the object.
        try:
            os.ftruncate(descriptor, os.sysconf("SC_PAGE_SIZE"))
        finally:
            os.close(descriptor)

    def close(self):
        """Removes the pair (what of it is there)."""
        if not self.started:
            return
        self.started = False
        for unlink, name in ((_libc.sem_unlink, self.semaphore),
                             (_libc.shm_unlink, self.memory)):
            if unlink(name.encode()) != 0 and ctypes.get_errno() != \
                    errno.ENOENT:
                _raise_errno("unlink", name)

    def environment(self, moment, env=None):
        """env (a mapping, or none) with the clock pinned at moment, seconds
        since 1970 in text: libfaketime preloaded (after what env preloads
        already) and given the pair."""
        if not self.started:
            raise RuntimeError("the pinned clock is not started")
        env = dict(env or {})
        env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"),
                                                   LIBRARY]))
        env.update(FAKETIME_FMT="%s", FAKETIME=str(moment),
                   FAKETIME_SHARED=f"{self.semaphore} {self.memory}")
        return env
