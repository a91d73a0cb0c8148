/* A host of the installed library that needs both helper libraries: it
 * writes a WAVE file, makes an audio CD image of it through the image
 * recorder (the player library times and decodes the file), then reads
 * that image through the image drive ">" and grabs its track into an MP3
 * file (the encoder library encodes it).
 *   grab_track FOLDER
 * FOLDER is an empty, writable folder. Exit status 0 once the MP3 file is
 * written; the steps are printed. */
#define _XOPEN_SOURCE 700

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <QlnSDK.h>

static struct {
    pthread_mutex_t lock;
    pthread_cond_t done;
    int jobs;
    int failed;
} job = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};

static void OnBurnDone(const char* error, void* user)
{
    (void)user;
    pthread_mutex_lock(&job.lock);
    if (error != NULL && error[0] != 0) {
        job.failed = 1;
        fprintf(stderr, "grab_track: the job failed: %s\n", error);
    }
    pthread_mutex_unlock(&job.lock);
}

static void OnJobDone(void* user)
{
    (void)user;
    pthread_mutex_lock(&job.lock);
    ++job.jobs;
    pthread_cond_signal(&job.done);
    pthread_mutex_unlock(&job.lock);
}

/* Waits for the JobDone of the job a call started: whether it succeeded. */
static int Waited(const char* what, int result, int jobsBefore)
{
    int failed;
    if (result != 0) {
        fprintf(stderr, "grab_track: %s answered %d\n", what, result);
        return 0;
    }
    pthread_mutex_lock(&job.lock);
    while (job.jobs == jobsBefore)
        pthread_cond_wait(&job.done, &job.lock);
    failed = job.failed;
    pthread_mutex_unlock(&job.lock);
    return !failed;
}

static int Check(const char* what, int result)
{
    if (result != 0)
        fprintf(stderr, "grab_track: %s answered %d\n", what, result);
    return result == 0;
}

static void Put16(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)(v >> 8 & 0xFF);
}

static void Put32(unsigned char* p, uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

/* Five seconds of a 441 Hz triangle wave, CD-DA stereo. */
static int WriteWave(const char* path)
{
    enum { kFrames = 44100 * 5 };
    unsigned char header[44];
    unsigned char frame[4];
    long i;
    FILE* file = fopen(path, "wb");
    if (file == NULL)
        return 0;
    memcpy(header, "RIFF", 4);
    Put32(header + 4, 36 + kFrames * 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1);
    Put16(header + 22, 2);
    Put32(header + 24, 44100);
    Put32(header + 28, 44100 * 4);
    Put16(header + 32, 4);
    Put16(header + 34, 16);
    memcpy(header + 36, "data", 4);
    Put32(header + 40, kFrames * 4);
    fwrite(header, 1, sizeof header, file);
    for (i = 0; i < kFrames; ++i) {
        const long phase = i % 100;
        const long value = (phase < 50 ? phase : 100 - phase) * 400 - 10000;
        Put16(frame, (unsigned)(value & 0xFFFF));
        Put16(frame + 2, (unsigned)(value & 0xFFFF));
        fwrite(frame, 1, sizeof frame, file);
    }
    return fclose(file) == 0;
}

int main(int argc, char** argv)
{
    char wave[1024], cue[1024], mp3[1024];
    AddFileParams add;
    AudioFileProperty property;
    AudioGrabRecord grab;
    FileInfo entry;
    struct stat status;
    int ok;

    if (argc != 2) {
        fprintf(stderr, "usage: grab_track FOLDER\n");
        return 2;
    }
    snprintf(wave, sizeof wave, "%s/tone.wav", argv[1]);
    snprintf(cue, sizeof cue, "%s/audio.cue", argv[1]);
    snprintf(mp3, sizeof mp3, "%s/track01.mp3", argv[1]);
    if (!WriteWave(wave)) {
        fprintf(stderr, "grab_track: cannot write %s\n", wave);
        return 1;
    }
    if (!Check("Initialize", Initialize("grab_track", 0, 1)))
        return 1;
    SetBurnDoneEventCallback(OnBurnDone, NULL);
    SetJobDoneEventCallback(OnJobDone, NULL);

    /* An audio project names its tracks "01", "02" ... */
    memset(&add, 0, sizeof add);
    add.SourcePath = wave;
    add.Destination = "\\";
    memset(&property, 0, sizeof property);
    property.FileName = "01";
    property.Title = "Tone";
    property.Pause = 2;
    ok = Check("SetBurnDevice", SetBurnDevice('#')) && Check("SetImageFilePath", SetImageFilePath(cue)) &&
         Check("CreateProject", CreateProject(QLN_PROJECT_AUDIO, -1)) && Check("AddFile", AddFile(add)) &&
         Check("SetAudioFileProperty", SetAudioFileProperty(property)) &&
         Check("GetFileEntry", GetFileEntry("\\01", &entry)) && Check("Prepare", Prepare()) &&
         Waited("Burn", Burn(), 0);
    if (ok)
        printf("audio image %s written (the player library decoded %s)\n", cue, wave);

    memset(&grab, 0, sizeof grab);
    grab.EncoderSetting1 = 128;
    grab.EncoderFormat = 0;
    ok = ok && Check("SetReadDevice", SetReadDevice('>')) && Waited("GrabAudioTrack", GrabAudioTrack(grab, 1, mp3), 1);
    DeInitialize();
    if (!ok)
        return 1;
    if (stat(mp3, &status) != 0 || status.st_size == 0) {
        fprintf(stderr, "grab_track: no MP3 file %s\n", mp3);
        return 1;
    }
    printf("track 1 grabbed into %s (%ld bytes) by the encoder library\n", mp3, (long)status.st_size);
    return 0;
}
