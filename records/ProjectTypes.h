/* The project type codes: what a host passes to CreateProject and what
 * GetProjectType answers.
 *
 * Plain C (C99 and later) and C++.
 */
#ifndef QLN_RECORD_PROJECT_TYPES_H
#define QLN_RECORD_PROJECT_TYPES_H

#define QLN_PROJECT_AUDIO 0          /* audio CD */
#define QLN_PROJECT_CUE 1            /* the CD a cue sheet file describes */
#define QLN_PROJECT_ISO 2            /* ISO 9660 with Joliet, Rock Ridge, El Torito */
#define QLN_PROJECT_VIDEO_CD 3       /* Video CD */
#define QLN_PROJECT_SUPER_VIDEO_CD 4 /* Super Video CD */
#define QLN_PROJECT_DVD_VIDEO 5      /* DVD-Video, a bridge of ISO 9660 and UDF */
#define QLN_PROJECT_UDF 6            /* UDF */
#define QLN_PROJECT_ISO_UDF 7        /* a bridge of ISO 9660 and UDF */
#define QLN_PROJECT_BLURAY 8         /* Blu-ray, UDF 2.50 or 2.60 */
#define QLN_PROJECT_MIXED_MODE 9     /* a data track, then audio tracks */
#define QLN_PROJECT_RAW 10           /* a CD described entry by entry */
#define QLN_PROJECT_TYPE_COUNT 11    /* the codes above are 0 to this less 1 */
/* GetProjectType without a project of the types above: none, or the
 * session's own image burn or disc copy. */
#define QLN_PROJECT_NONE (-1)

#endif /* QLN_RECORD_PROJECT_TYPES_H */
