/* A host without a display: it loads libQlnSDK32c.so with dlopen, starts a
 * session and opens every dialog. Each dialog export must answer an error
 * code and the process must go on to the end (the toolkit never ends it).
 * Run with DISPLAY unset. Exit status 0 when every answer was as expected.
 *
 * The host's own connect() stands in front of the C library's (the program
 * exports it): every attempt to reach an X server (a socket under
 * /tmp/.X11-unix, abstract or not, or TCP ports 6000-6063) is counted and
 * refused, so no real display is ever reached - not even ":0", where Xlib
 * would look when nothing names a display. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "api/include/QlnSDK.h"

static void* library;
static int failures;
static int displayAttempts;

static int IsXServerAddress(const struct sockaddr* address, socklen_t length)
{
    if (address == NULL)
        return 0;
    if (address->sa_family == AF_UNIX) {
        const struct sockaddr_un* local = (const struct sockaddr_un*)address;
        const size_t pathBytes =
                length > offsetof(struct sockaddr_un, sun_path) ? length - offsetof(struct sockaddr_un, sun_path) : 0;
        size_t i;
        /* An abstract name starts with a zero byte: look at every byte. */
        for (i = 0; i + 9 <= pathBytes && i + 9 <= sizeof local->sun_path; ++i) {
            if (memcmp(local->sun_path + i, ".X11-unix", 9) == 0)
                return 1;
        }
        return 0;
    }
    if (address->sa_family == AF_INET && length >= (socklen_t)sizeof(struct sockaddr_in)) {
        const unsigned port = ntohs(((const struct sockaddr_in*)address)->sin_port);
        return port >= 6000 && port < 6064;
    }
    if (address->sa_family == AF_INET6 && length >= (socklen_t)sizeof(struct sockaddr_in6)) {
        const unsigned port = ntohs(((const struct sockaddr_in6*)address)->sin6_port);
        return port >= 6000 && port < 6064;
    }
    return 0;
}

int connect(int socket, const struct sockaddr* address, socklen_t length)
{
    int (*next)(int, const struct sockaddr*, socklen_t);
    if (IsXServerAddress(address, length)) {
        ++displayAttempts;
        errno = ECONNREFUSED;
        return -1;
    }
    *(void**)&next = dlsym(RTLD_NEXT, "connect");
    if (next == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return next(socket, address, length);
}

static void* Symbol(const char* name)
{
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        printf("missing export %s\n", name);
        exit(2);
    }
    return symbol;
}

static void Expect(const char* what, int expected, int actual)
{
    if (expected != actual) {
        printf("%s: expected %d, got %d\n", what, expected, actual);
        ++failures;
    }
}

int main(int argc, char** argv)
{
    int (*initialize)(const char*, int, int);
    int (*deInitialize)(void);
    int (*burnDialog)(int, int, int, const char*, const char*);
    int (*eraseDialog)(const char*);
    int (*multiDeviceDialog)(void);
    int (*tagsFromNetworkDialog)(int, int*);
    int (*deInitAll)(void);
    int handle = -1;

    if (argc != 2) {
        printf("usage: %s path/to/libQlnSDK32c.so\n", argv[0]);
        return 2;
    }
    if (getenv("DISPLAY") != NULL && strlen(getenv("DISPLAY")) > 0) {
        printf("DISPLAY must be unset\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        printf("%s\n", dlerror());
        return 2;
    }
    *(void**)&initialize = Symbol("Initialize");
    *(void**)&deInitialize = Symbol("DeInitialize");
    *(void**)&burnDialog = Symbol("BurnDialog");
    *(void**)&eraseDialog = Symbol("EraseDialog");
    *(void**)&multiDeviceDialog = Symbol("MultiDeviceDialog");
    *(void**)&tagsFromNetworkDialog = Symbol("TagsFromNetworkDialog");
    *(void**)&deInitAll = Symbol("DeInitALL");

    Expect("BurnDialog before Initialize", 1, burnDialog(0, 1, 1, NULL, NULL));
    Expect("Initialize", 0, initialize("no display host", 0, 1));
    Expect("BurnDialog", 143, burnDialog(0, 1, 1, NULL, NULL));
    Expect("EraseDialog", 143, eraseDialog(NULL));
    Expect("MultiDeviceDialog", 143, multiDeviceDialog());
    Expect("TagsFromNetworkDialog", 143, tagsFromNetworkDialog(-1, &handle));
    Expect("TagsFromNetworkDialog handle untouched", -1, handle);
    Expect("TagsFromNetworkDialog without handle", 1, tagsFromNetworkDialog(-1, NULL));
    Expect("DeInitALL", 0, deInitAll());
    Expect("DeInitialize", 0, deInitialize());
    /* A second session in the same process sets nothing up again. */
    Expect("Initialize again", 0, initialize("no display host", 0, 1));
    Expect("EraseDialog again", 143, eraseDialog("Eraser"));
    Expect("DeInitialize again", 0, deInitialize());
    Expect("attempts to reach an X server", 0, displayAttempts);

    /* The check above sees the library's connections: with a display named,
     * the attempt comes here (and is refused), and the dialog answers 143. */
    setenv("DISPLAY", ":0", 1);
    Expect("Initialize with a display named", 0, initialize("no display host", 0, 1));
    Expect("EraseDialog on a refused display", 143, eraseDialog(NULL));
    Expect("DeInitialize with a display named", 0, deInitialize());
    if (displayAttempts == 0) {
        printf("the library's connections did not pass this host's connect()\n");
        ++failures;
    }
    printf("%s\n", failures == 0 ? "the host went on without a display" : "failed");
    return failures == 0 ? 0 : 1;
}
