// A loadable library named qkrn.so that lacks the kernel's boot entry.
extern "C" __attribute__((visibility("default"))) int qkrn_stand_in_without_boot_entry(void) { return 0; }
