/* A host without a display: it loads libQlnSDK32c.so with dlopen, starts a
 * session and opens every dialog. Each dialog export must answer an error
 * code and the process must go on to the end (the toolkit never ends it).
 * Run with DISPLAY unset. Exit status 0 when every answer was as expected. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/include/QlnSDK.h"

static void* library;
static int failures;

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
    printf("%s\n", failures == 0 ? "the host went on without a display" : "failed");
    return failures == 0 ? 0 : 1;
}
