// lkmgr.so: the lock manager's library linked whole into one shared object.
// The kernel finds tkextent (from the kernel helpers, with this object's own
// Exported_TKHandle) and the create entry lkmgr by name; kernel clients also
// find tkzumask and tkzsumask. Nothing else is exported.
