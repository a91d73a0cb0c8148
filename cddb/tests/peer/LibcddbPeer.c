/* A libcddb client, the peer our CD database client is checked against.
 *
 * Usage: cddb_libcddb_peer PORT LENGTH OFFSET...
 * Connects to the CDDB server on 127.0.0.1:PORT without HTTP and without a
 * cache, introduces itself as our client does (QlnUser@localhost, QlnFreeDB
 * 1.0), queries the disc of the frame offsets and the length in seconds,
 * reads the first match and prints what libcddb made of the entry, one
 * "name=value" line per field (tracks as "trackN.field"). Exit status 0 when
 * the query and the read succeeded. */
#include <cddb/cddb.h>
#include <stdio.h>
#include <stdlib.h>

static const char* Text(const char* text) { return text != NULL ? text : ""; }

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s PORT LENGTH OFFSET...\n", argv[0]);
        return 2;
    }
    cddb_conn_t* connection = cddb_new();
    cddb_disc_t* disc = cddb_disc_new();
    if (connection == NULL || disc == NULL)
        return 1;
    cddb_set_server_name(connection, "127.0.0.1");
    cddb_set_server_port(connection, atoi(argv[1]));
    cddb_http_disable(connection);
    cddb_cache_disable(connection);
    cddb_set_timeout(connection, 10);
    cddb_set_charset(connection, "UTF-8");
    cddb_set_email_address(connection, "QlnUser@localhost");
    cddb_set_client(connection, "QlnFreeDB", "1.0");
    for (int i = 3; i < argc; ++i) {
        cddb_track_t* track = cddb_track_new();
        cddb_track_set_frame_offset(track, atoi(argv[i]));
        cddb_disc_add_track(disc, track);
    }
    cddb_disc_set_length(disc, atoi(argv[2]));

    int status = 0;
    if (cddb_query(connection, disc) < 1 || cddb_read(connection, disc) != 1) {
        fprintf(stderr, "libcddb: %s\n", cddb_error_str(cddb_errno(connection)));
        status = 1;
    } else {
        printf("category=%s\n", Text(cddb_disc_get_category_str(disc)));
        printf("discid=%08x\n", cddb_disc_get_discid(disc));
        printf("artist=%s\n", Text(cddb_disc_get_artist(disc)));
        printf("title=%s\n", Text(cddb_disc_get_title(disc)));
        printf("genre=%s\n", Text(cddb_disc_get_genre(disc)));
        printf("year=%u\n", cddb_disc_get_year(disc));
        printf("ext=%s\n", Text(cddb_disc_get_ext_data(disc)));
        printf("length=%u\n", cddb_disc_get_length(disc));
        printf("revision=%u\n", cddb_disc_get_revision(disc));
        int n = 0;
        for (cddb_track_t* t = cddb_disc_get_track_first(disc); t != NULL; t = cddb_disc_get_track_next(disc), ++n) {
            printf("track%d.offset=%d\n", n, cddb_track_get_frame_offset(t));
            printf("track%d.artist=%s\n", n, Text(cddb_track_get_artist(t)));
            printf("track%d.title=%s\n", n, Text(cddb_track_get_title(t)));
            printf("track%d.ext=%s\n", n, Text(cddb_track_get_ext_data(t)));
        }
    }
    cddb_disc_destroy(disc);
    cddb_destroy(connection);
    libcddb_shutdown();
    return status;
}
