// lxloc.so: the national-language library linked whole into one shared
// object. The kernel finds its two entries by name: tkextent, which hands
// over the kernel handle (exported by the kernel helpers, with this
// object's own Exported_TKHandle), and the create entry lxloc
// (extension.cpp). Beside them only what kernel clients call by name is
// exported: the calendar routines with their table NLSFMT_Global_Values
// and the date pattern walk extract (include/nls_datetime.h). The kernel
// formatting library linked in for the digit generators keeps its own
// exports (include/fileext_kernel_format.h), so its routines are visible
// here too, with the same behaviour as in fxfil.
