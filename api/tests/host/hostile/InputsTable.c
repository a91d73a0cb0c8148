/* The hostile host's table "inputs": files the library reads: unbounded,
 * blocking, not regular; MPEG files of a Video CD that never end. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* One library instance, from Start to Stop, runs all the cases, so the order counts: later cases
   reuse the files, path and project that earlier ones set. */
void InputsTable(void)
{
    char fifo[PATH_MAX];
    char big[PATH_MAX];
    char mounted[PATH_MAX];
    char path[PATH_MAX];
    double began;
    Watchdog(60);
    currentCase = "set-up";
    PathOf(fifo, "pipe");
    /* Nothing here opens the pipe for writing, so a plain blocking open of it for reading would
       wait forever. */
    mkfifo(fifo, 0644);
    PathOf(big, "big.lng");
    {
        FILE* file = fopen(big, "w");
        int line;
        fprintf(file, "[English]\n");
        /* Each line is 43 bytes, so the file grows to about 17.2 million bytes; the ids wrap at
           9000, so each comes some 44 times. */
        for (line = 0; line < 400000; ++line)
            fprintf(file, "ID_%04d=a text of some length that repeats\n", line % 9000);
        fclose(file);
    }
    if (!MountTmpfs("tiny", 64 << 10, 0, mounted) || !Start())
        return;

    currentCase = "SetLanguage of /dev/zero";
    began = Now();
    /* /dev/zero never reports an end of file nor holds a line break: only a bound on the bytes
       read, or a refusal by file type, ends this call. */
    Expect("SetLanguage", SetLanguage("English", "/dev/zero"), 16);
    if (Now() - began > 2)
        Fail("took %.1f s", Now() - began);
    currentCase = "SetLanguage of a named pipe";
    Expect("SetLanguage", SetLanguage("English", fifo), 16);
    currentCase = "SetLanguage of a folder";
    /* On Linux a folder can be opened for reading; it is the read that fails. */
    Expect("SetLanguage", SetLanguage("English", scratch), 16);
    currentCase = "SetLanguage of a file over the limit";
    Expect("SetLanguage", SetLanguage("English", big), 16);
    currentCase = "SetOptionsFromFile of a named pipe";
    Expect("SetOptionsFromFile", SetOptionsFromFile(fifo), 16);
    currentCase = "SetOptionsFromFile of /dev/zero";
    Expect("SetOptionsFromFile", SetOptionsFromFile("/dev/zero"), 16);
    currentCase = "SetOptionsFromFile of /dev/urandom";
    /* Unlike the zeros, random bytes do contain line breaks, so lines end but the file does not. */
    Expect("SetOptionsFromFile", SetOptionsFromFile("/dev/urandom"), 16);
    currentCase = "SaveLogToFile to a full disk";
    {
        int i;
        /* The length is a fresh int in each round, so a size stored by one call does not reach the
           next. */
        for (i = 0; i < 2000; ++i)
            GetText(i, path, &(int){sizeof path}); /* a log of some size */
        snprintf(path, sizeof path, "%s/filler", mounted);
        {
            /* 256 KiB of zeros, as far as they fit. */
            static const char zeros[4096];
            FILE* filler = fopen(path, "wb");
            int block;
            /* 64 blocks of 4096 bytes are 262144, four times the 65536 of the mount, so the space
               runs out before the loop does. */
            for (block = 0; filler != NULL && block < 64; ++block) {
                if (fwrite(zeros, 1, sizeof zeros, filler) != sizeof zeros)
                    break;
            }
            if (filler != NULL)
                fclose(filler);
        }
        snprintf(path, sizeof path, "%s/session.log", mounted);
        Expect("SaveLogToFile", SaveLogToFile(path), 142);
    }
    currentCase = "Video CD AddFile of a named pipe";
    Expect("CreateProject", CreateProject(QLN_PROJECT_VIDEO_CD, -1), 0);
    /* The 2 s cover both projects, up to the StopMpegAction below. */
    began = Now();
    Expect("AddFile", AddLocalFile(fifo, ""), 16);
    currentCase = "Super Video CD AddFile of /dev/zero";
    Expect("CreateProject", CreateProject(QLN_PROJECT_SUPER_VIDEO_CD, -1), 0);
    Expect("AddFile", AddLocalFile("/dev/zero", ""), 16);
    Expect("StopMpegAction with nothing analysed", StopMpegAction(), 1);
    if (Now() - began > 2)
        Fail("took %.1f s", Now() - began);
    currentCase = "StopMpegAction on a large file of zeros";
    {
        /* No start code anywhere. */
        WriteZeros("zeros.mpg", 1L << 30);
        PathOf(path, "zeros.mpg");
        Expect("AddFile", AddLocalFile(path, ""), 0);
        /* AddFile has answered 0 while the analysis goes on; the pause lets it get into the file
           before it is stopped. */
        usleep(100000);
        began = Now();
        Expect("StopMpegAction", StopMpegAction(), 0);
        if (Now() - began > 1)
            Fail("StopMpegAction took %.1f s", Now() - began);
        Expect("GetMpegCount", GetMpegCount(), 0);
    }
    currentCase = "ImportFile of the project's tree while an analysis may add to it";
    {
        int session = -1;
        /* path still names zeros.mpg, so a new analysis is running when ImportFile is refused with
           1. */
        Expect("AddFile", AddLocalFile(path, ""), 0);
        Expect("OpenDiskSession", OpenDiskSession(-2, 0, &session, 0), 0);
        Expect("ImportFile", ImportFile(session, "\\", scratch), 1);
        Expect("StopMpegAction", StopMpegAction(), 0);
        Expect("CloseDiskSession", CloseDiskSession(session), 0);
    }
    Expect("CreateProject", CreateProject(QLN_PROJECT_ISO, -1), 0);
    Stop();
}
