/* neon's configuration for the sparc64 cross build (tools/build-neon.sh):
   written once from a native configure run with
     --without-ssl --without-zlib --without-gssapi --without-libproxy
     --disable-nls --with-expat --disable-shared --enable-static --with-pic
   and made independent of the target's byte order, so that the cross build
   needs no configure. Both targets are LP64 glibc. */
#ifndef ZYN_NEON_CONFIG_H
#define ZYN_NEON_CONFIG_H
#define HAVE_ARPA_INET_H 1
#define HAVE_DECL_STPCPY 1
#define HAVE_DECL_STRERROR_R 1
#define HAVE_DLFCN_H 1
#define HAVE_ERRNO_H 1
/* Selects expat as the XML parser, as --with-expat does, so its header and library must be there
   for the target too. */
#define HAVE_EXPAT 1
#define HAVE_EXPLICIT_BZERO 1
#define HAVE_FCNTL 1
#define HAVE_FCNTL_H 1
#define HAVE_GAI_STRERROR 1
#define HAVE_GETHOSTNAME 1
#define HAVE_GETNAMEINFO 1
#define HAVE_GETSOCKOPT 1
#define HAVE_GETTIMEOFDAY 1
#define HAVE_ICONV_H 1
#define HAVE_INET_NTOP 1
#define HAVE_INET_PTON 1
#define HAVE_INTTYPES_H 1
#define HAVE_ISATTY 1
#define HAVE_LIMITS_H 1
#define HAVE_LOCALE_H 1
#define HAVE_MEMORY_H 1
#define HAVE_NETDB_H 1
#define HAVE_NETINET_IN_H 1
#define HAVE_NETINET_TCP_H 1
#define HAVE_PIPE 1
#define HAVE_POLL 1
#define HAVE_SENDMSG 1
#define HAVE_SETLOCALE 1
#define HAVE_SETSOCKOPT 1
#define HAVE_SETVBUF 1
#define HAVE_SHUTDOWN 1
#define HAVE_SIGNAL 1
#define HAVE_SIGNAL_H 1
#define HAVE_SNPRINTF 1
#define HAVE_SOCKLEN_T 1
#define HAVE_STDARG_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STPCPY 1
#define HAVE_STRCASECMP 1
#define HAVE_STRERROR_R 1
#define HAVE_STRINGS_H 1
#define HAVE_STRING_H 1
#define HAVE_STRTOLL 1
#define HAVE_STRUCT_TM_TM_GMTOFF 1
#define HAVE_SYS_POLL_H 1
#define HAVE_SYS_SELECT_H 1
#define HAVE_SYS_SOCKET_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TIME_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_SYS_UIO_H 1
#define HAVE_TIMEZONE 1
#define HAVE_UNISTD_H 1
#define HAVE_USLEEP 1
#define HAVE_VSNPRINTF 1
#define NEON_IS_LIBRARY 1
/* The version is repeated in the three NE_VERSION numbers, PACKAGE_STRING and PACKAGE_VERSION;
   change them together. */
#define NEON_VERSION "0.32.5"
/* May name a macro defined only on the next line, since macros are expanded where they are used. */
#define NE_FMT_NE_OFF_T NE_FMT_OFF_T
/* Joined to a "%" by string concatenation, giving "%ld". These formats hold because long is 64
   bits wide under LP64, and must change along with the SIZEOF values below. */
#define NE_FMT_OFF_T "ld"
#define NE_FMT_SIZE_T "lu"
#define NE_FMT_SSIZE_T "ld"
#define NE_FMT_TIME_T "ld"
#define NE_FMT_XML_SIZE "ld"
#define NE_HAVE_DAV 1
#define NE_HAVE_IPV6 1
#define NE_USE_POLL 1
#define NE_VERSION_MAJOR (0)
#define NE_VERSION_MINOR (32)
#define NE_VERSION_PATCH (5)
#define PACKAGE_BUGREPORT ""
#define PACKAGE_NAME "neon"
#define PACKAGE_STRING "neon 0.32.5"
#define PACKAGE_TARNAME "neon"
#define PACKAGE_VERSION "0.32.5"
#define SIZEOF_INT 4
#define SIZEOF_LONG 8
#define SIZEOF_LONG_LONG 8
#define SIZEOF_OFF_T 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_SSIZE_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_XML_SIZE 8
#define STDC_HEADERS 1
/* glibc declares the strerror_r that returns char * only under _GNU_SOURCE, so this line and the
   definition below belong together. */
#define STRERROR_R_CHAR_P 1
#define USE_GAI_ADDRCONFIG 1
#define USE_GETADDRINFO 1
#ifndef _GNU_SOURCE
/* glibc reads this when its first header is included, so this configuration must come before any
   system header. The test avoids a redefinition when the command line already sets it. */
# define _GNU_SOURCE 1
#endif
#if defined __BYTE_ORDER__ && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
/* Taken from the compiler's predefined macros, so one file serves both targets: defined for
   sparc64, left undefined on a little-endian machine. */
# define WORDS_BIGENDIAN 1
#endif
#endif
