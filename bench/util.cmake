# The utility services' formats and informats beside the C and C++
# libraries' conversions and a plain to_chars-and-pack loop.
zyn_bench(util_formats SOURCES number_formats_bench.cpp LIBS zyn_util)
# The message-text decoder beside memcpy of the plain text and zlib's inflate
# of a Huffman-only stream (zlib is used by this benchmark only).
find_package(ZLIB REQUIRED)
zyn_bench(util_huffman SOURCES message_text_decoding_bench.cpp LIBS zyn_util ZLIB::ZLIB)
