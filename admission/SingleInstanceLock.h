// SingleInstanceLock: keeps a second instance of the program run by the same
// user from starting; it keeps the name "ACL_OwnEvent" of the program's
// single-instance event.
//
// The lock is an exclusive flock on the file "ACL_OwnEvent.lock" in a folder
// that only the effective user can write, held for the life of the object and
// released by the kernel when the process ends, however it ends. A folder
// that others could write (such as /tmp) would let any local user take the
// lock first and keep the program from starting, so it is never used.
#pragma once

#include <string>

class SingleInstanceLock {
public:
    enum State { Acquired, HeldByAnother, Failed };

    // The first of $XDG_RUNTIME_DIR, /run/user/<euid> and /run that is a
    // folder owned by the effective user and writable by nobody else; empty
    // when there is none.
    static std::string DefaultDirectory();

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock in the folder. Failed (with the reason in
    // GetErrorText) when the lock file cannot be opened.
    State Acquire(const std::string& directory);
    const std::string& GetErrorText() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};
