// The device vector: one row of routines per kind of library. Row 0 is the
// disk back end; the tape, pipe and WebDAV rows are filled by their back
// ends, and row 4 by the data-library module at run time.
#include "libio_host.h"
#include "libio_webdav.h"

extern "C" {

HcDeviceRow hc_vector[kHcDevices] = {
    {
        hc_disk_open, hc_disk_change_omode, hc_disk_change_owner, hc_disk_close, hc_disk_read_page, hc_disk_write,
        hc_disk_flush, hc_disk_truncate, hc_disk_delete, hc_disk_rename, hc_disk_write_uhb, hc_disk_read_uhb,
        hc_disk_is_library, hc_disk_openlib, hc_disk_readlib, hc_disk_closelib,
        nullptr,  // assign_library
        nullptr,  // deassign_library
        hc_member_titles, hc_member_data,
        nullptr,  // vfparms: the defaults of the member layer
        hc_disk_validate_member, hc_disk_preopen,
    },
    {},
    {},
    {
        // The local copy of a WebDAV member is a disk member file.
        hc_webdav_open, hc_webdav_change_omode, hc_disk_change_owner, hc_webdav_close, hc_disk_read_page,
        hc_disk_write, hc_disk_flush, hc_disk_truncate, hc_disk_delete, hc_webdav_rename_local, hc_disk_write_uhb,
        hc_disk_read_uhb,
        nullptr,  // is_library
        hc_webdav_open_library, hc_webdav_read_library, hc_webdav_close_library, hc_webdav_assign_library,
        hc_webdav_deassign_library, hc_member_titles, hc_webdav_data,
        nullptr,  // vfparms
        hc_disk_validate_member,
        nullptr,  // preopen
    },
    {},
};

}  // extern "C"
