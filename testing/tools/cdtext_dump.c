/* cdtext_dump: decodes CD-Text packs with libcdio, an outside reader, for
 * the tests. The file holds the 18-byte packs as READ TOC format 5 returns
 * them after its 4-byte header (one full cycle of the lead-in's packs).
 * Prints one line per text, "<track> <FIELD>=<text>", the disc as track 0.
 *
 *   cdtext_dump PACKFILE
 */
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: cdtext_dump PACKFILE\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL)
        return 2;
    static uint8_t packs[256 * 18];
    const size_t length = fread(packs, 1, sizeof packs, in);
    fclose(in);
    cdtext_t* text = cdtext_init();
    if (text == NULL || cdtext_data_init(text, packs, length) != 0) {
        fprintf(stderr, "cdtext_data_init refused the packs\n");
        return 1;
    }
    const cdtext_field_t fields[] = {CDTEXT_FIELD_TITLE,    CDTEXT_FIELD_PERFORMER, CDTEXT_FIELD_SONGWRITER,
                                     CDTEXT_FIELD_COMPOSER, CDTEXT_FIELD_ARRANGER,  CDTEXT_FIELD_MESSAGE};
    const track_t last = cdtext_get_last_track(text);
    for (track_t track = 0; track <= last; ++track) {
        for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
            const char* value = cdtext_get_const(text, fields[i], track);
            if (value != NULL && value[0] != '\0')
                printf("%u %s=%s\n", (unsigned)track, cdtext_field2str(fields[i]), value);
        }
    }
    cdtext_destroy(text);
    return 0;
}
