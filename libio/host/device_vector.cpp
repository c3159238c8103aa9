// The device vector: one row of routines per kind of library. Row 0 is the
// disk back end, row 1 the tape back end, row 2 the pipe back end and row 3
// the WebDAV back end; row 4 is filled by the data-library module
// at run time.
#include "libio_host.h"
#include "tape_block.h"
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
    {
        hc_tape_open_member, hc_tape_change_omode,
        nullptr,  // change_owner
        hc_tape_close_member, hc_tape_read_page, hc_tape_write, hc_tape_flush, hc_tape_truncate,
        hc_tape_delete_member, hc_tape_rename_member, hc_tape_write_uhb, hc_tape_read_uhb,
        nullptr,  // is_library
        hc_tape_open_library, hc_tape_read_library, hc_tape_close_library, hc_tape_assign_library,
        hc_tape_deassign_library, hc_tape_member_titles, hc_tape_member_data, hc_tape_vfparms,
        nullptr,  // validate_member
        nullptr,  // preopen
    },
    {
        hc_pipe_open_member, hc_pipe_change_omode,
        nullptr,  // change_owner
        hc_pipe_close_member, hc_pipe_read_page, hc_pipe_write, hc_pipe_flush, hc_pipe_truncate,
        hc_pipe_delete_member, hc_pipe_rename_member, hc_pipe_write_uhb, hc_pipe_read_uhb,
        nullptr,  // is_library
        hc_pipe_open_library, hc_pipe_read_library, hc_pipe_close_library,
        nullptr,  // assign_library
        nullptr,  // deassign_library
        hc_pipe_member_titles, hc_pipe_member_data, hc_pipe_vfparms,
        nullptr,  // validate_member
        nullptr,  // preopen
    },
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
