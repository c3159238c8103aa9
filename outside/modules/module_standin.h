// What the outside-module stand-ins share: their own anchors (which their
// vector-call stubs read) and the component descriptor through which the
// image manager, or a test, enters them.
#pragma once
#include "boot_gcb.h"
#include "boot_images.h"

#define ZYN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#define ZYN_MODULE_EXPORT_DECL __attribute__((visibility("default")))

extern "C" {
// Sets the module's own anchors (hidden, as the stubs read them) when a
// test opens the module by hand instead of through the image manager.
ZYN_MODULE_EXPORT_DECL void standin_attach(GCB *gcb, void *pidb);
// The image manager's export of a routine vector (reached through a stub).
int32_t hiexprt(int64_t destination, void **vector, PIDB *image);
}
