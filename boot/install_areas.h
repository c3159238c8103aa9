// The writable install-time patch areas, for putenv (which keeps the pointer).
#pragma once

char *install_tkpath_assignment();
char *default_options_assignment();
