// FileLock: the lock by which a job holds a file (an image it writes, the
// files its session keeps beside it) and by which other jobs, of this
// process or another, tell that it holds it. Never a wait.
//
// A holder takes two locks of the whole file on its open file description:
// an open-file-description lock (fcntl F_OFD_SETLK), which only the last
// close of that description releases, never the close of another descriptor
// of the file in the process (on NFS, where flock(2) is carried as a POSIX
// lock, any such close would release a flock); and a flock(2) lock, which
// builds that take and test only flock locks see (on a local file system
// the two kinds do not see each other). On NFS both are POSIX locks of the
// same owner, the open file description, on the server: they never conflict
// with each other, and a flock lock of an earlier build conflicts with the
// open-file-description lock. Where the system or the file system has no
// open-file-description locks (before Linux 3.15), the flock lock alone.
//
// A test (IsHeld) places no lock where a holder of this kind holds the file
// (F_OFD_GETLK sees its lock), so that no holder ever waits on a test; where
// none is seen, it tries a flock lock (LOCK_SH | LOCK_NB) and lets it go at
// once, which is how a holder of an earlier build is seen on a local file
// system.
#pragma once

namespace FileLock {

// Locks the file open at descriptor for its open file description, both
// kinds or neither: 0, or the errno (EWOULDBLOCK: another holder has it;
// ENOLCK: the file system has no locks).
int Take(int descriptor);

// Locks a file the caller has just created exclusively, which no holder
// has: with both kinds where it can, never waiting. A test that tries its
// flock lock at that instant keeps the holder from the flock lock (builds
// that test only flock locks then take the file for no holder's, as that
// test itself does); the open-file-description lock is held all the same.
void Hold(int descriptor);

// Whether a holder (of this process or another) holds the file open at
// descriptor, a descriptor opened for the test that holds no lock.
bool IsHeld(int descriptor);

}  // namespace FileLock
